#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringView>

#include "spreadsheet/ExpressionEvaluator.h"
#include "spreadsheet/Pair.h"

// One formula (the text after "="), read once into the evaluator's tokens.
// Cell references and range functions are inputs whose values are read from
// the sheet when the formula is evaluated; nothing inside quoted text is ever
// taken for a reference. A formula that cannot be read evaluates to "INVALID".
class FormulaProgram
{
public:
    enum class RangeFunction : uint8_t { Sum, Max, Min, Count, Average };

    // A reference ("B2") or a range function ("SUM(A1:B3)") of the formula.
    struct Input
    {
        size_t token = 0; // the value token the input fills
        bool isRange = false;
        RangeFunction function = RangeFunction::Sum;
        Pair from;
        Pair to; // the same as `from` for a reference
    };

    // Reads the cells of the sheet a formula is evaluated against. Reading
    // never grows the sheet: cells past its rows or a row's cells are empty.
    class CellReader
    {
    public:
        virtual ~CellReader() = default;
        virtual int rowCount() = 0;
        virtual int columnCount(int row) = 0;
        // The cell's display value as formulas read it (Cell::numericDisplayValue);
        // empty for a cell the sheet does not hold.
        virtual std::optional<QString> numericDisplayValue(int row, int column) = 0;
    };

    // `decimalSeparator` is the region's: numbers in the formula may use it
    // as well as ".".
    static FormulaProgram compile(QStringView formula, QChar decimalSeparator);

    bool isValid() const { return m_valid; }
    const std::vector<Input>& inputs() const { return m_inputs; }

    // The result: an integer ("%i"), a real with six decimals ("%f"), a text
    // between quotation marks, "INVALID" or "FORMULA" (an AVERAGE range holding
    // a cell without any numeric reading).
    QString evaluate(CellReader& reader);

    // The value a referenced cell's numeric display gives a formula: empty is
    // 0, a number is an integer or a real (with "." or ","), a quoted text is
    // itself; anything else has no value.
    static std::optional<ExpressionEvaluator::Value> referenceValue(const std::optional<QString>& text);
    // A formula result as text.
    static QString resultText(const ExpressionEvaluator::Value& value);

private:
    std::vector<ExpressionEvaluator::Token> m_tokens;
    std::vector<Input> m_inputs;
    bool m_valid = false;
};
