/*
 * Formula's class operations come in three groups: a help catalogue built once, text handling, and
 * one cell evaluator shared by every caller. For text, word-operator arithmetic is rewritten into
 * the evaluator's ASCII syntax and evaluated with no variable list, numbers are read through a
 * formatter that takes ".", and tapped references are joined onto a formula. Each function-local
 * static is built on its first call, and C++ makes that first build thread-safe.
 */
#include "Formula.h"

#include "foundation/NumberFormatter.h"
#include "spreadsheet/ExpressionEvaluator.h"
#include "spreadsheet/FormulaCellEvaluator.h"
#include "spreadsheet/FormulaProgram.h"

namespace {

// Each name maps to one text, its usage line, a newline, then its description; QHash::insert keeps
// the last text should a name repeat.
QHash<QString, QString> makeCatalogue()
{
    const struct
    {
        const char* name;
        const char* usage;
        const char* description;
    } entries[] = {
        {"ACOS", "Usage: ACOS(A1) OR ACOS(25)", "Description: Returns mathematical acos of number."},
        {"ASIN", "Usage: ASIN(A1) OR ASIN(25)", "Description: Returns mathematical asin of number."},
        {"ATAN", "Usage: ATAN(A1) OR ATAN(25)", "Description: Returns mathematical atan of number."},
        {"AVERAGE", "Usage: AVERAGE(A1:A10)",
            "Description: Finds the average for numbers in the given range."},
        {"COS", "Usage: COS(A1) OR COS(25)", "Description: Returns mathematical cos of number."},
        {"COSH", "Usage: COSH(A1) OR COSH(25)", "Description: Returns mathematical cosh of number."},
        {"EXP", "Usage: EXP(A1) OR EXP(25)", "Description: Returns e^x (natural exponent) of x."},
        {"LOG", "Usage: LOG(A1) OR LOG(25)", "Description: Returns the log of number."},
        {"SIN", "Usage: SIN(A1) OR SIN(25)", "Description: Returns the sin of number."},
        {"SINH", "Usage: SINH(A1) OR SINH(25)", "Description: Returns the sinh of number."},
        {"SQR", "Usage: SQR(A1) OR SQR(25)", "Description: Returns the square of number."},
        {"SQRT", "Usage: SQRT(A1) OR SQRT(25)", "Description: Returns the square root of number."},
        {"SUM", "Usage: SUM(A1:A10)", "Description: Sums numbers in the given range."},
        {"TAN", "Usage: TAN(A1) OR TAN(25)", "Description: Returns the tan of number."},
        {"TANH", "Usage: TANH(A1) OR ATAN(25)", "Description: Returns the tanh of number."},
        {"IF", "Usage: IF(A1 > 5, A1 * 1.5, \"too small\") ",
            "Description: Returns either true or false outcome depending on expression condition."},
        {"MAX", "Usage: MAX(A1:A10) ", "Description: Returns maximum value in range."},
        {"MIN", "Usage: MIN(A1:A10) ", "Description: Returns minimum value in range."},
        {"COUNT", "Usage: COUNT(A1:A10) ", "Description: Returns count of non empty cells."},
    };
    QHash<QString, QString> catalogue;
    for (const auto& entry : entries) {
        catalogue.insert(QString::fromLatin1(entry.name),
            QString::fromLatin1(entry.usage) + u'\n' + QString::fromLatin1(entry.description));
    }
    return catalogue;
}

// The slice is cut at the end of the text, so a word that would run past the end is shorter than
// `word` and never matches; case is ignored.
bool isWordAt(const QString& text, qsizetype i, QLatin1StringView word)
{
    return QStringView(text).mid(i, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// The word operators of a piece of arithmetic as the evaluator writes them.
QByteArray rewriteOperators(const QString& text)
{
    // Order matters: "xor" is tried before "or", so "a xor b" gives "a^b"; with "or" first, the
    // "or" inside "xor" would match and give "x||".
    static const struct
    {
        QLatin1StringView word;
        const char* symbol;
    } words[] = {
        {QLatin1StringView("and"), "&&"},
        {QLatin1StringView("xor"), "^"},
        {QLatin1StringView("or"), "||"},
        {QLatin1StringView("not"), "!"},
        {QLatin1StringView("true"), "1"},
        {QLatin1StringView("false"), "0"},
    };
    QByteArray out;
    out.reserve(text.size() + 8);
    // Words match wherever they start, even inside a longer name. As an example, "1 and 2 = 2"
    // becomes "1 && 2 == 2".
    for (qsizetype i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& entry : words) {
            if (isWordAt(text, i, entry.word)) {
                out += entry.symbol;
                i += entry.word.size();
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        const QChar c = text[i];
        if (c == u'=') {
            // A lone "=" compares; "==", "!=", "<=" and ">=" stay as they are.
            const QChar before = i > 0 ? text[i - 1] : QChar();
            const bool paired = before == u'=' || before == u'!' || before == u'<' || before == u'>'
                || (i + 1 < text.size() && text[i + 1] == u'=');
            out += paired ? "=" : "==";
        } else if (c == u',') {
            out += '.';
        } else {
            // Anything outside ASCII is no character of the evaluator.
            out += c.unicode() < 128 ? char(c.unicode()) : '\x01';
        }
        ++i;
    }
    return out;
}

} // namespace

// Listed in the same order as the catalogue's entries.
const QStringList& Formula::formulaNames()
{
    static const QStringList names {QStringLiteral("ACOS"), QStringLiteral("ASIN"), QStringLiteral("ATAN"),
        QStringLiteral("AVERAGE"), QStringLiteral("COS"), QStringLiteral("COSH"), QStringLiteral("EXP"),
        QStringLiteral("LOG"), QStringLiteral("SIN"), QStringLiteral("SINH"), QStringLiteral("SQR"),
        QStringLiteral("SQRT"), QStringLiteral("SUM"), QStringLiteral("TAN"), QStringLiteral("TANH"),
        QStringLiteral("IF"), QStringLiteral("MAX"), QStringLiteral("MIN"), QStringLiteral("COUNT")};
    return names;
}

const QHash<QString, QString>& Formula::formulas()
{
    static const QHash<QString, QString> catalogue = makeCatalogue();
    return catalogue;
}

QString Formula::evaluateExpression(const QString& expression)
{
    // With no variable list each call starts with no variables; any code other than Success,
    // including a division by zero, answers "INVALID".
    const QByteArray ascii = rewriteOperators(expression);
    ExpressionEvaluator::Value value;
    if (ExpressionEvaluator::exprEvaluate(ascii.constData(), &value) != ExpressionEvaluator::Success)
        return QStringLiteral("INVALID");
    return FormulaProgram::resultText(value);
}

double Formula::parseNumber(const QString& text)
{
    static const platform::NumberFormatter formatter(QStringLiteral("."));
    // An unreadable or empty text has no value, and value_or turns that into 0.
    return formatter.number(text).value_or(0);
}

bool Formula::parseBoolean(const QString& text)
{
    QString number = text;
    // Replacement runs over the whole text, ignoring case, so "True" reads as 1 and "false" as 0
    // before the number is parsed.
    number.replace(QLatin1StringView("true"), QLatin1StringView("1"), Qt::CaseInsensitive);
    number.replace(QLatin1StringView("false"), QLatin1StringView("0"), Qt::CaseInsensitive);
    return parseNumber(number) != 0;
}

QString Formula::appendReference(const QString& reference, const QString& formula)
{
    // The scan runs back from the end to the last operator, "(" or ":", and that character decides
    // the join. For example, "=A1+" gives "=A1+B2", "=A1+B1" gives "=A1+B1+B2", and a formula with
    // none of them has the reference appended as it is.
    for (qsizetype i = formula.size() - 1; i >= 0; --i) {
        const QChar c = formula[i];
        const bool last = i == formula.size() - 1;
        switch (c.unicode()) {
        case u'*':
        case u'+':
        case u'-':
        case u'/':
        case u'=':
            return last ? formula + reference : formula + u'+' + reference;
        case u'(':
            // A reference after "(" and another reference makes a range.
            return last ? formula + reference : formula + u':' + reference;
        case u':':
            // Whatever follows the colon is dropped, so "=SUM(A1:B1" gives "=SUM(A1:B2": the
            // tapped cell replaces the range's end.
            return formula.left(i + 1) + reference;
        default:
            break;
        }
    }
    return formula + reference;
}

std::shared_ptr<FormulaEvaluator> Formula::cellEvaluator()
{
    // Made on the first call; every later call gets the same evaluator.
    static const std::shared_ptr<FormulaEvaluator> evaluator = std::make_shared<FormulaCellEvaluator>();
    return evaluator;
}

QChar Formula::decimalSeparator()
{
    // Follows the region as the displays do.
    return QChar::fromLatin1(platform::NumberFormatter::regionDecimalSeparatorChar());
}
