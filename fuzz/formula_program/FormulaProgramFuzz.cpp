// Feeds arbitrary formula text to the formula reader and evaluates it against
// a small made-up sheet, under both decimal separators; also the typing help
// and the word-operator rewriting. Any crash, hang or sanitizer report is a
// fault.
#include <cstdint>
#include <optional>

#include <QString>

#include "spreadsheet/Formula.h"
#include "spreadsheet/FormulaProgram.h"

namespace {

// 40 rows by 30 columns whose display values cycle through the kinds a
// formula can meet.
class MadeUpSheet : public FormulaProgram::CellReader
{
public:
    int rowCount() override { return 40; }
    int columnCount(int row) override { return row % 7 == 3 ? 5 : 30; }
    std::optional<QString> numericDisplayValue(int row, int column) override
    {
        if (row >= rowCount() || column >= columnCount(row))
            return QString();
        switch ((row * 31 + column) % 7) {
        case 0:
            return QString();
        case 1:
            return QStringLiteral("1.50");
        case 2:
            return QStringLiteral("-2,25");
        case 3:
            return QStringLiteral("\"text, quoted\"");
        case 4:
            return QStringLiteral("INVALID");
        case 5:
            return std::nullopt;
        default:
            return QStringLiteral("123456789");
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    MadeUpSheet sheet;
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
        FormulaProgram program = FormulaProgram::compile(text, separator);
        program.evaluate(sheet);
    }
    Formula::evaluateExpression(text);
    Formula::appendReference(QStringLiteral("B2"), text);
    Formula::parseBoolean(text);
    return 0;
}
