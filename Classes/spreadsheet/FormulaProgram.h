#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringView>

#include "spreadsheet/Cell.h"
#include "spreadsheet/ExpressionEvaluator.h"
#include "spreadsheet/Pair.h"

// One formula (the text after "="), read once into the evaluator's tokens.
// Cell references and range functions are inputs whose values are read from
// the sheet when the formula is evaluated; nothing inside quoted text is ever
// taken for a reference. A formula that cannot be read evaluates to "INVALID".
class FormulaProgram
{
public:
    // What a formula that cannot be worked out shows.
    static inline const QString invalidText = QStringLiteral("INVALID");
    // What a reference to a deleted cell, or a range wholly deleted, becomes
    // in the formula: a failure wherever it is read, kept as it is written.
    static constexpr QStringView deletedReference = u"#REF!";

    enum class RangeFunction : uint8_t { Sum, Max, Min, Count, Average };

    // A reference ("B2") or a range function ("SUM(A1:B3)") of the formula.
    struct Input
    {
        uint32_t token = 0; // the value token the input fills
        bool isRange = false;
        RangeFunction function = RangeFunction::Sum;
        Pair from;
        Pair to; // the same as `from` for a reference
    };

    // What the range functions read of a range's cells, gathered row by
    // row in reading order: each function's result follows from it.
    struct RangeTotals
    {
        double sum = 0;
        double count = 0; // non-empty cells
        double visited = 0; // cells the sheet holds
        double largest = -std::numeric_limits<double>::infinity();
        double smallest = std::numeric_limits<double>::infinity();
        bool unreadable = false; // a cell without any numeric reading
        bool failed = false; // a formula that failed
    };

    // Reads the cells of the sheet a formula is evaluated against. Reading
    // never grows the sheet: cells past its rows or a row's cells are empty.
    class CellReader
    {
    public:
        virtual ~CellReader() = default;
        virtual int rowCount() = 0;
        virtual int columnCount(int row) = 0;
        // The cell's display value without its marks (Cell::numericDisplayValue),
        // which formulas read for texts; empty for a cell the sheet does not hold.
        virtual std::optional<QString> numericDisplayValue(int row, int column) = 0;
        // What formulas read of the cell without text (Cell::formulaReading):
        // a number is the one held; Text sends the formula to the text above.
        // A reader without it reads every cell as its text.
        virtual Cell::Reading reading(int row, int column);
        // A reader may keep the totals of a range's first rows from one
        // formula to the next, so that ranges growing a row at a time (a
        // running total) cost what they add. The totals of the range from
        // its first row through the last row kept, at most `lastRow`, into
        // `totals`; that row, or the range's first row - 1 when none is kept.
        virtual int keptTotals(const Input& input, int lastRow, RangeTotals& totals);
        // The totals of the range from its first row through `row`, read.
        virtual void keepTotals(const Input& input, int row, const RangeTotals& totals);
    };

    // `decimalSeparator` is the region's: numbers in the formula may use it
    // as well as ".".
    static FormulaProgram compile(QStringView formula, QChar decimalSeparator);
    // The same into an existing program, whose storage is reused.
    void recompile(QStringView formula, QChar decimalSeparator);

    bool isValid() const { return m_valid; }
    const std::vector<Input>& inputs() const { return m_inputs; }

    // A compiled formula without text as plain words: a word a token (its
    // kind and an integer value), and one more for a real value. Many
    // compiled formulas kept at once take little room in this form.
    using PackedWord = uint64_t;
    // Hands `put` each word, in order; false, having handed none, when a
    // token holds a text (a quoted one), which no word keeps.
    template <class Put> bool pack(Put put) const
    {
        for (const ExpressionEvaluator::Token& token : m_tokens) {
            if (token.value.isText() || token.value.isError() || token.index != -1 || !token.name.isEmpty())
                return false;
        }
        for (const ExpressionEvaluator::Token& token : m_tokens) {
            put(PackedWord(token.type) | PackedWord(token.op) << 8 | PackedWord(token.function) << 16
                | PackedWord(token.value.kind) << 24 | PackedWord(uint32_t(token.value.integer)) << 32);
            if (token.value.isReal())
                put(std::bit_cast<PackedWord>(token.value.real));
        }
        return true;
    }
    // The program as compiled again from what pack() handed (`count` words,
    // `word(i)` the i-th) and its inputs, without the formula's text.
    template <class WordAt, class InputAt>
    void unpack(bool valid, size_t count, WordAt word, size_t inputCount, InputAt input)
    {
        using Token = ExpressionEvaluator::Token;
        using Value = ExpressionEvaluator::Value;
        m_valid = valid;
        size_t tokens = 0;
        for (size_t i = 0; i < count; ++i, ++tokens) {
            if (tokens == m_tokens.size())
                m_tokens.emplace_back();
            const PackedWord packed = word(i);
            Token& out = m_tokens[tokens];
            out.type = Token::Type(packed & 0xFF);
            out.op = ExpressionEvaluator::Operator((packed >> 8) & 0xFF);
            out.function = ExpressionEvaluator::Function((packed >> 16) & 0xFF);
            out.index = -1;
            if (!out.name.isNull())
                out.name = QByteArray();
            if (Value::Kind((packed >> 24) & 0xFF) == Value::Kind::Real)
                out.value.setReal(std::bit_cast<double>(word(++i)));
            else
                out.value.setInteger(int32_t(uint32_t(packed >> 32)));
        }
        m_tokens.resize(tokens);
        m_inputs.resize(inputCount);
        for (size_t i = 0; i < inputCount; ++i)
            m_inputs[i] = input(i);
    }

    // The result: an integer ("%i"), a real with six decimals ("%f"), a text
    // between quotation marks, "INVALID" or "FORMULA" (an AVERAGE range holding
    // a cell without any numeric reading).
    QString evaluate(CellReader& reader);
    // The same as a value: a number, or a text holding a quoted text,
    // "INVALID" or "FORMULA". A failure inside the formula (a division by
    // zero, a failed cell read, a range holding one) fails it, unless it
    // lies in a branch of IF that is not chosen.
    ExpressionEvaluator::Value evaluateValue(CellReader& reader);

    // The value a referenced cell's numeric display gives a formula: empty is
    // 0, a number is an integer or a real (with "." or ","), a quoted text is
    // itself; anything else has no value.
    static std::optional<ExpressionEvaluator::Value> referenceValue(const std::optional<QString>& text);
    // A displayed number ("-12", "0.50", "1,5": an optional "-", digits and
    // at most one "." or ","): its reading; None for any other text.
    static Cell::Reading numberReading(std::string_view text);
    // A formula result as text.
    static QString resultText(const ExpressionEvaluator::Value& value);
    // A number result as text ("%i" or "%f") into `buffer`, which holds
    // kNumberTextSize characters; its length, 0 for a text or a real that
    // is not finite (those are no numbers).
    static constexpr size_t kNumberTextSize = 330; // the largest double takes 316
    static size_t numberText(const ExpressionEvaluator::Value& value, char* buffer);

private:
    static constexpr qsizetype kShortFormulaLength = 40;
    bool compileShort(QStringView formula, QChar decimalSeparator);

    std::vector<ExpressionEvaluator::Token> m_tokens;
    std::vector<Input> m_inputs;
    bool m_valid = false;
};
