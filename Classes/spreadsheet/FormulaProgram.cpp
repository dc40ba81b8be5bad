/*
 * Compiles a formula's text into tokens for ExpressionEvaluator, plus inputs: the value tokens
 * that stand for a referenced cell or a range function. Formulas of one or two operands joined by
 * one operator go through compileShort, which writes them into the previous program's token
 * storage; all others go through Lexer. evaluateValue fills each input's token from a CellReader,
 * ranges first through evaluateRange and addRow, which let the reader keep running totals row by
 * row. It then hands the tokens to the evaluator, and resultText turns the value into the text a
 * cell shows. A program is compiled before it is evaluated, and each evaluation writes its inputs
 * afresh.
 */
#include "FormulaProgram.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "spreadsheet/AsciiCharacters.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/ReferenceScanner.h"

namespace {

using Token = ExpressionEvaluator::Token;
using Value = ExpressionEvaluator::Value;
using Operator = ExpressionEvaluator::Operator;
using Function = ExpressionEvaluator::Function;
using Input = FormulaProgram::Input;
using RangeFunction = FormulaProgram::RangeFunction;

// Longer formulas are not read at all; no cell entry needs more.
constexpr qsizetype kMaximumFormulaLength = 64 * 1024;

// The result text of a formula that has a range with an unreadable cell, returned by
// evaluateValue.
const QString kFormula = QStringLiteral("FORMULA");
constexpr QStringView kDeletedReference = FormulaProgram::deletedReference;

// The functions a formula may name; "ln" is the evaluator's alone.
constexpr struct
{
    const char16_t* name;
    Function function;
} kFormulaFunctions[] = {
    {u"acos", Function::Acos},
    {u"asin", Function::Asin},
    {u"atan", Function::Atan},
    {u"cos", Function::Cos},
    {u"cosh", Function::Cosh},
    {u"exp", Function::Exp},
    {u"log", Function::Log},
    {u"sin", Function::Sin},
    {u"sinh", Function::Sinh},
    {u"sqr", Function::Sqr},
    {u"sqrt", Function::Sqrt},
    {u"tan", Function::Tan},
    {u"tanh", Function::Tanh},
};

// Range functions, tried before every other word: each takes exactly one from:to range in
// parentheses.
constexpr struct
{
    const char16_t* name;
    RangeFunction function;
} kRangeFunctions[] = {
    {u"sum", RangeFunction::Sum},
    {u"max", RangeFunction::Max},
    {u"min", RangeFunction::Min},
    {u"count", RangeFunction::Count},
    {u"average", RangeFunction::Average},
};

// Ignores letter case, so SUM, Sum and sum all match.
bool sameWord(QStringView word, const char16_t* name)
{
    return word.compare(QStringView(name), Qt::CaseInsensitive) == 0;
}

int charCode(QChar c)
{
    return c.unicode();
}

// A char is read as unsigned, so bytes above 127 never come out negative; together with the QChar
// overload this lets readNumber treat both text kinds alike.
int charCode(char c)
{
    return static_cast<unsigned char>(c);
}

// Reads the number at text[start] ("-" not included): digits with at most
// one decimal point ("." or `separator`) followed by digits, as an integer
// when it has no point and fits 32 bits, else as a real. Answers its length,
// 0 when there is none. `Text` is QStringView or std::string_view.
template <class Text> qsizetype readNumber(Text text, qsizetype start, int separator, Value* value)
{
    const auto size = qsizetype(text.size());
    // True only for an ASCII digit inside the text, so reading stops at the end.
    auto digitAt = [&](qsizetype i) {
        return i < size && charCode(text[size_t(i)]) >= '0' && charCode(text[size_t(i)]) <= '9';
    };
    // Up to 15 significant digits the value is the digits as an integer
    // divided by an exact power of ten: one correctly rounded division.
    uint64_t mantissa = 0;
    int significant = 0;
    int fractionDigits = -1; // -1: no decimal point
    // Leading zeros add nothing to mantissa and are not counted. After the 16th significant digit,
    // further digits are skipped here, leaving significant at 16, and the number is read again in
    // full below. For example, 0.0025 gives mantissa 25, 2 significant digits and 4 fraction
    // digits.
    auto take = [&](qsizetype i) {
        if (significant > 15)
            return; // read the long way below
        mantissa = mantissa * 10 + uint64_t(charCode(text[size_t(i)]) - '0');
        if (mantissa != 0)
            ++significant;
        if (fractionDigits >= 0)
            ++fractionDigits;
    };
    qsizetype i = start;
    while (digitAt(i))
        take(i++);
    // A point counts only when a digit follows it, so "5." reads as "5", of length 1.
    const int point = i < size ? charCode(text[size_t(i)]) : 0;
    if ((point == '.' || point == separator) && digitAt(i + 1)) {
        fractionDigits = 0;
        for (++i; digitAt(i); ++i)
            take(i);
    }
    const qsizetype length = i - start;
    if (length == 0)
        return 0;
    static constexpr double kPowersOfTen[]
        = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // An integer only when there is no point and the value fits int32; 2147483648 becomes a real.
    if (significant <= 15 && fractionDigits < 0) {
        *value = mantissa <= uint64_t(std::numeric_limits<int32_t>::max())
            ? Value::fromInteger(int32_t(mantissa))
            : Value::fromReal(double(mantissa));
        return length;
    }
    // Exact for up to 15 digits: 12.5 is 125 / 1e1, and 0.0025 is 25 / 1e4.
    if (significant <= 15 && fractionDigits <= 15) {
        *value = Value::fromReal(double(mantissa) / kPowersOfTen[fractionDigits]);
        return length;
    }
    // The long way: the digits, with the point written as '.', read by from_chars, which rounds
    // correctly however many digits there are.
    std::string ascii;
    ascii.reserve(size_t(length));
    for (qsizetype k = start; k < i; ++k) {
        const int code = charCode(text[size_t(k)]);
        ascii += code >= '0' && code <= '9' ? char(code) : '.';
    }
    double number = 0;
    const auto parsed = std::from_chars(ascii.data(), ascii.data() + ascii.size(), number);
    if (parsed.ec == std::errc::result_out_of_range)
        number = std::numeric_limits<double>::infinity();
    *value = Value::fromReal(number);
    return length;
}

// A whole text that is an optional "-" and a number with "." or ",".
template <class Text> std::optional<Value> signedNumber(Text t)
{
    // ',' is passed as the separator, so both '.' and ',' act as points. An empty text, a lone
    // "-", "--1" or trailing text all give nothing, and "-1,5" gives -1.5.
    if (t.empty())
        return std::nullopt;
    const qsizetype sign = charCode(t[0]) == '-' ? 1 : 0;
    Value value;
    const qsizetype length = readNumber(t, sign, ',', &value);
    if (length == 0 || sign + length != qsizetype(t.size()))
        return std::nullopt;
    if (sign) {
        if (value.isReal())
            value.real = -value.real;
        else
            value.integer = -value.integer; // at most 2147483647 in size, so no overflow
    }
    return value;
}

// Turns formula text into evaluator tokens in one left-to-right pass. Each cell reference and
// range function is recorded as an Input pointing at the placeholder value token pushed for it.
// Only single tokens and range-function syntax are checked here; how tokens follow each other is
// not.
class Lexer
{
public:
    Lexer(QStringView text, QChar separator, std::vector<Token>& tokens, std::vector<Input>& inputs)
        : m_text(text)
        , m_separator(separator)
        , m_tokens(tokens)
        , m_inputs(inputs)
    {
    }

    bool run();

private:
    // Returns a null QChar past the end, so lookahead needs no bounds check.
    QChar at(qsizetype i) const { return i < m_text.size() ? m_text[i] : QChar(); }
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    // Skips blanks, then consumes c only if it comes next.
    bool expect(QChar c)
    {
        skipBlanks();
        if (at(m_pos) != c)
            return false;
        ++m_pos;
        return true;
    }
    // length is how many characters the token took: 0 for a token whose text was consumed already,
    // such as a word.
    void push(Token::Type type, Operator op = Operator::None, qsizetype length = 1)
    {
        Token token;
        token.type = type;
        token.op = op;
        m_tokens.push_back(std::move(token));
        m_pos += length;
    }
    // Value tokens leave m_pos alone; callers advance it by the length they read.
    void pushValue(const Value& value)
    {
        Token token;
        token.value = value;
        m_tokens.push_back(std::move(token));
    }
    bool readReference(Pair* pair);
    bool readWord();
    bool readOperator();
    // The decimal separator here: directly inside IF's parentheses its own
    // commas separate its arguments, so only "." is a decimal point there.
    QChar separatorHere() const
    {
        return !m_openIsIf.empty() && m_openIsIf.back() ? QChar(u'.') : m_separator;
    }

    QStringView m_text;
    QChar m_separator;
    // One entry per '(' still open, pushed on every open and popped on ')'; true for IF's.
    std::vector<bool> m_openIsIf; // of each parenthesis still open
    std::vector<Token>& m_tokens;
    std::vector<Input>& m_inputs;
    qsizetype m_pos = 0;
};

// Blanks before the reference are skipped even when no reference follows them.
bool Lexer::readReference(Pair* pair)
{
    skipBlanks();
    const auto reference = ReferenceScanner::referenceAt(m_text, m_pos);
    if (!reference)
        return false;
    *pair = reference->pair;
    m_pos += reference->length;
    return true;
}

// The whole run of letters is one word, so a name followed by more letters matches nothing and
// fails.
bool Lexer::readWord()
{
    const qsizetype start = m_pos;
    while (m_pos < m_text.size() && ascii::isLetter(m_text[m_pos]))
        ++m_pos;
    const QStringView word = m_text.mid(start, m_pos - start);

    for (const auto& entry : kRangeFunctions) {
        if (!sameWord(word, entry.name))
            continue;
        // A range function becomes one value token, which evaluateValue fills; its Input holds the
        // range's corners and the function.
        Input input;
        input.isRange = true;
        input.function = entry.function;
        if (!expect(u'('))
            return false;
        skipBlanks();
        if (m_text.mid(m_pos).startsWith(kDeletedReference)) {
            // A range wholly deleted.
            m_pos += kDeletedReference.size();
            if (!expect(u')'))
                return false;
            pushValue(Value::error());
            return true;
        }
        if (!readReference(&input.from) || !expect(u':') || !readReference(&input.to) || !expect(u')'))
            return false;
        // The index the placeholder is about to take, read before pushValue adds it.
        input.token = uint32_t(m_tokens.size());
        m_inputs.push_back(input);
        pushValue(Value::fromReal(0));
        return true;
    }
    for (const auto& entry : kFormulaFunctions) {
        if (!sameWord(word, entry.name))
            continue;
        if (!expect(u'('))
            return false;
        Token token;
        token.type = Token::Type::Function;
        token.function = entry.function;
        m_tokens.push_back(std::move(token));
        // expect has already consumed the '(', so the Open token takes no length; this parenthesis
        // is not an IF's.
        push(Token::Type::Open, Operator::None, 0);
        m_openIsIf.push_back(false);
        return true;
    }
    // IF opens with its own token type, and its parenthesis is flagged so that separatorHere
    // treats the commas directly inside it as argument separators.
    if (sameWord(word, u"if")) {
        if (!expect(u'('))
            return false;
        push(Token::Type::IfOpen, Operator::None, 0);
        m_openIsIf.push_back(true);
    } else if (sameWord(word, u"and")) {
        push(Token::Type::Infix, Operator::LogicalAnd, 0);
    } else if (sameWord(word, u"or")) {
        push(Token::Type::Infix, Operator::LogicalOr, 0);
    } else if (sameWord(word, u"xor")) {
        push(Token::Type::Infix, Operator::BitXor, 0);
    } else if (sameWord(word, u"not")) {
        push(Token::Type::Prefix, Operator::Not, 0);
    } else if (sameWord(word, u"true")) {
        pushValue(Value::fromInteger(1));
    } else if (sameWord(word, u"false")) {
        pushValue(Value::fromInteger(0));
    } else {
        // Any other word, such as an unknown function name, makes the whole formula unreadable.
        return false;
    }
    return true;
}

bool Lexer::readOperator()
{
    // Called from run only with m_pos inside the text.
    const QChar c = m_text[m_pos];
    const QChar next = at(m_pos + 1);
    switch (c.unicode()) {
    case u'(':
        push(Token::Type::Open);
        m_openIsIf.push_back(false);
        return true;
    case u')':
        push(Token::Type::Close);
        if (!m_openIsIf.empty())
            m_openIsIf.pop_back();
        return true;
    case u',':
        push(Token::Type::Comma);
        return true;
    case u'+':
        push(Token::Type::Infix, Operator::Add);
        return true;
    case u'-':
        // '-' is not pushed as an Infix: it keeps the Minus type, which compileShort also uses for
        // subtraction.
        push(Token::Type::Minus);
        return true;
    case u'*':
        // "**" is read as power and a single '*' as multiply.
        if (next == u'*')
            push(Token::Type::Infix, Operator::Power, 2);
        else
            push(Token::Type::Infix, Operator::Multiply);
        return true;
    case u'/':
        push(Token::Type::Infix, Operator::Divide);
        return true;
    case u'^': // power in formulas
        push(Token::Type::Infix, Operator::Power);
        return true;
    // A single '|' or '&' is no operator and fails the formula.
    case u'|':
        if (next != u'|')
            return false;
        push(Token::Type::Infix, Operator::LogicalOr, 2);
        return true;
    case u'&':
        if (next != u'&')
            return false;
        push(Token::Type::Infix, Operator::LogicalAnd, 2);
        return true;
    case u'=':
        // Both "=" and "==" compare for equality.
        push(Token::Type::Infix, Operator::Equal, next == u'=' ? 2 : 1);
        return true;
    case u'!':
        if (next == u'=')
            push(Token::Type::Infix, Operator::NotEqual, 2);
        else
            push(Token::Type::Prefix, Operator::Not);
        return true;
    case u'<':
        if (next == u'=')
            push(Token::Type::Infix, Operator::LessEqual, 2);
        else
            push(Token::Type::Infix, Operator::Less);
        return true;
    case u'>':
        if (next == u'=')
            push(Token::Type::Infix, Operator::GreaterEqual, 2);
        else
            push(Token::Type::Infix, Operator::Greater);
        return true;
    default:
        return false;
    }
}

// Returns false at the first unreadable character, and the caller then drops every token.
bool Lexer::run()
{
    while (true) {
        skipBlanks();
        if (m_pos >= m_text.size())
            return true;
        const QChar c = m_text[m_pos];
        // Checked before any other reading, so the marker is taken whole, whichever character it
        // starts with.
        if (m_text.mid(m_pos).startsWith(kDeletedReference)) {
            // A reference to a cell since deleted: a failure where it is read.
            pushValue(Value::error());
            m_pos += kDeletedReference.size();
        } else if (c == u'"') {
            // A text runs to the next quotation mark, with no escape for one inside it; an
            // unclosed text fails. The token's text keeps both marks.
            const qsizetype close = m_text.indexOf(u'"', m_pos + 1);
            if (close < 0)
                return false;
            pushValue(Value::fromText(m_text.mid(m_pos, close - m_pos + 1).toString()));
            m_pos = close + 1;
        } else if (ascii::isDigit(c)
            || ((c == u'.' || c == separatorHere()) && ascii::isDigit(at(m_pos + 1)))) {
            // A number starts at a digit or at a point followed by a digit, so ".5" is read.
            // Inside IF only '.' is a point, so there "1,5" is 1 followed by a comma.
            Value value;
            const qsizetype length = readNumber(m_text, m_pos, separatorHere().unicode(), &value);
            if (length == 0)
                return false;
            pushValue(value);
            m_pos += length;
            // "5." and "1.2.3" are no numbers.
            if (at(m_pos) == u'.' || ascii::isDigit(at(m_pos)))
                return false;
        } else if (c == u'$' || ascii::isLetter(c)) {
            // A reference at a letter or '$' is tried before any word; its placeholder is an
            // integer 0 until evaluateValue fills it.
            if (const auto reference = ReferenceScanner::referenceAt(m_text, m_pos)) {
                Input input;
                input.token = uint32_t(m_tokens.size());
                input.from = input.to = reference->pair;
                m_inputs.push_back(input);
                pushValue(Value::fromInteger(0));
                m_pos += reference->length;
            } else if (c == u'$' || !readWord()) {
                // A '$' that starts no reference, or a word that is neither a function nor a
                // keyword.
                return false;
            }
        } else if (!readOperator()) {
            return false;
        }
    }
}

// formulaError turns the whole formula into "FORMULA", failed makes the range's token an error,
// and value is used otherwise.
struct RangeResult
{
    bool formulaError = false;
    bool failed = false; // a cell of the range failed
    double value = 0;
};

// Adds the cells of the range's row `y` the sheet holds to `totals`.
void addRow(
    const Input& input, int y, FormulaProgram::CellReader& reader, FormulaProgram::RangeTotals& totals)
{
    // Columns past those that row y holds are not visited; evaluateRange counts them as empty.
    const int lastColumn = std::min(input.to.x(), reader.columnCount(y) - 1);
    for (int x = input.from.x(); x <= lastColumn; ++x) {
        ++totals.visited;
        // A text cell is read through its numeric display: no display means unreadable, an empty
        // display means empty, and anything else is parsed as a number with ',' read as '.'.
        Cell::Reading cell = reader.reading(y, x);
        double reading = 0;
        if (cell.kind == Cell::Reading::Kind::Text) {
            const std::optional<QString> text = reader.numericDisplayValue(y, x);
            cell.kind = !text     ? Cell::Reading::Kind::None
                : text->isEmpty() ? Cell::Reading::Kind::Empty
                                  : Cell::Reading::Kind::Text;
            if (text)
                reading = Formula::parseNumber(QString(*text).replace(u',', u'.'));
        } else if (cell.kind == Cell::Reading::Kind::Number) {
            reading = cell.real;
        }
        // Text, number and error cells are counted and empty ones are not; an unreadable cell sets
        // unreadable, which only AVERAGE checks.
        if (cell.kind == Cell::Reading::Kind::None)
            totals.unreadable = true;
        else if (cell.kind != Cell::Reading::Kind::Empty)
            ++totals.count;
        if (cell.kind == Cell::Reading::Kind::Error)
            totals.failed = true;
        // Every visited cell adds its reading, which is 0 for an empty, error or unreadable cell,
        // and so it also takes part in the largest and smallest.
        totals.sum += reading;
        totals.largest = std::max(totals.largest, reading);
        totals.smallest = std::min(totals.smallest, reading);
    }
}

// Aggregates one range's cells row by row, letting the reader supply totals it kept for rows
// already added.
RangeResult evaluateRange(const Input& input, FormulaProgram::CellReader& reader)
{
    const int x1 = input.from.x();
    const int y1 = input.from.y();
    const int x2 = input.to.x();
    const int y2 = input.to.y();
    // Computed in doubles so a huge range's area cannot overflow int; a reversed range has size 0.
    // Columns 0 to 1 and rows 0 to 2 give 2 * 3 = 6.
    const double size = (x2 < x1 || y2 < y1) ? 0 : (double(x2) - x1 + 1) * (double(y2) - y1 + 1);

    FormulaProgram::RangeTotals totals;
    if (size > 0) {
        // Rows past those the reader holds are not visited.
        const int lastRow = std::min(y2, reader.rowCount() - 1);
        // keptTotals fills totals up to some row and returns that row, and adding resumes after
        // it; keepTotals is offered the totals after each added row.
        for (int y = reader.keptTotals(input, lastRow, totals) + 1; y <= lastRow; ++y) {
            addRow(input, y, reader, totals);
            reader.keepTotals(input, y, totals);
        }
    }
    // Cells the sheet does not hold yet are empty: they read as 0.
    double largest = totals.largest;
    double smallest = totals.smallest;
    // For example, MAX over ten rows whose five held cells are all -3 gives 0, because the rest
    // read as 0.
    if (totals.visited < size) {
        largest = std::max(largest, 0.0);
        smallest = std::min(smallest, 0.0);
    }
    // A failed cell fails every function but COUNT, which counts it.
    const bool failed = totals.failed;
    switch (input.function) {
    case RangeFunction::Sum:
        return {false, failed, totals.sum};
    case RangeFunction::Max:
        return {false, failed, size > 0 ? largest : 0};
    case RangeFunction::Min:
        return {false, failed, size > 0 ? smallest : 0};
    case RangeFunction::Count:
        return {false, false, totals.count};
    // AVERAGE divides by the whole area, empty cells included: 8 in a four-cell range with the
    // rest empty averages 2. An unreadable cell makes the formula "FORMULA", and a reversed range
    // gives NaN.
    case RangeFunction::Average:
        if (totals.unreadable)
            return {true, false, 0};
        return {false, failed, size > 0 ? totals.sum / size : std::nan("")};
    }
    return {};
}

// A token rewritten in place, keeping its storage.
void setToken(Token& token, Token::Type type, Operator op, const Value& value)
{
    // Every field is reset, so a reused token keeps nothing from its last use; the name is cleared
    // only when it is set.
    token.type = type;
    token.op = op;
    token.function = Function::Sqrt;
    token.index = -1;
    if (!token.name.isNull())
        token.name = QByteArray();
    if (value.isReal())
        token.value.setReal(value.real);
    else
        token.value.setInteger(value.integer);
}

} // namespace

bool FormulaProgram::compileShort(QStringView formula, QChar separator)
{
    // Most formulas are a reference or a number, or two of them joined by
    // one operator, without blanks ("B7+1", "$A$1*C2"). Those are read here
    // into the tokens and inputs the general reading gives them, in the
    // storage of the last formula; anything else is left to it.
    struct Operand
    {
        bool reference = false;
        Pair pair;
        Value value;
    };
    // The tokens are written only after the whole text has been read, so a refusal leaves the last
    // program untouched for recompile to replace.
    Operand operands[2];
    Token::Type middleType = Token::Type::Infix;
    Operator middleOp = Operator::None;
    const qsizetype size = formula.size();
    // Past the end, a null QChar fails every test below, so a text ending after an operator, such
    // as "5+", is refused.
    auto at = [&](qsizetype i) { return i < size ? formula[i] : QChar(); };
    qsizetype pos = 0;
    size_t count = 0;
    while (true) {
        Operand& operand = operands[count++];
        const QChar c = at(pos);
        // A reference operand keeps a default value, and evaluateValue writes the cell's reading
        // into its token.
        if (c == u'$' || ascii::isLetter(c)) {
            const auto reference = ReferenceScanner::referenceAt(formula, pos);
            if (!reference)
                return false;
            operand.reference = true; // its value, 0 until evaluated
            operand.pair = reference->pair;
            pos += reference->length;
        } else if (ascii::isDigit(c) || ((c == u'.' || c == separator) && ascii::isDigit(at(pos + 1)))) {
            // A number followed by '.' or a digit is refused, as the lexer refuses it.
            const qsizetype length = readNumber(formula, pos, separator.unicode(), &operand.value);
            pos += length;
            if (length == 0 || at(pos) == u'.' || ascii::isDigit(at(pos)))
                return false;
        } else {
            return false;
        }
        // One operand filling the whole text ends the reading. Otherwise an operator must follow,
        // and a third operand is refused: "A1+B1+C1" fails at the second '+'.
        if (pos == size)
            break;
        if (count == 2)
            return false;
        switch (formula[pos].unicode()) {
        case u'+':
            middleOp = Operator::Add;
            break;
        case u'-':
            // Subtraction uses the Minus type, as the lexer does, with no operator.
            middleType = Token::Type::Minus;
            break;
        case u'*':
            // "**" is left to the general reading.
            if (at(pos + 1) == u'*')
                return false;
            middleOp = Operator::Multiply;
            break;
        case u'/':
            middleOp = Operator::Divide;
            break;
        case u'^':
            middleOp = Operator::Power;
            break;
        default:
            return false;
        }
        ++pos;
    }
    // resize keeps the earlier tokens and their storage. Tokens 0 and 2 are the operands and token
    // 1 the operator: "B7+1" gives B7's placeholder, Add and 1, with one input at token 0.
    m_tokens.resize(count == 2 ? 3 : 1);
    m_inputs.clear();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t token = uint32_t(2 * i);
        setToken(m_tokens[token], Token::Type::Value, Operator::None, operands[i].value);
        if (operands[i].reference) {
            Input input;
            input.token = token;
            input.from = input.to = operands[i].pair;
            m_inputs.push_back(input);
        }
    }
    if (count == 2)
        setToken(m_tokens[1], middleType, middleOp, Value());
    m_valid = true;
    return true;
}

FormulaProgram FormulaProgram::compile(QStringView formula, QChar decimalSeparator)
{
    FormulaProgram program;
    program.recompile(formula, decimalSeparator);
    return program;
}

// The short reading is tried first on short texts; if it refuses, the lexer rebuilds the program
// from empty tokens.
void FormulaProgram::recompile(QStringView formula, QChar decimalSeparator)
{
    if (formula.size() <= kShortFormulaLength && compileShort(formula, decimalSeparator))
        return;
    m_tokens.clear();
    m_inputs.clear();
    m_valid = false;
    // A text longer than kMaximumFormulaLength stays invalid without being read.
    if (formula.size() > kMaximumFormulaLength)
        return;
    m_tokens.reserve(size_t(std::min<qsizetype>(formula.size(), 16)));
    m_inputs.reserve(4);
    m_valid = Lexer(formula, decimalSeparator, m_tokens, m_inputs).run();
    // A failed reading keeps no partial tokens, so evaluation sees an invalid, empty program.
    if (!m_valid) {
        m_tokens.clear();
        m_inputs.clear();
    }
}

QString FormulaProgram::evaluate(CellReader& reader)
{
    return resultText(evaluateValue(reader));
}

// Fills every input's token and then evaluates. The tokens keep the filled values, and the next
// evaluation writes them all again, so one program serves many evaluations.
ExpressionEvaluator::Value FormulaProgram::evaluateValue(CellReader& reader)
{
    if (!m_valid || m_tokens.empty())
        return Value::fromText(FormulaProgram::invalidText);
    // Ranges first: a range that makes the formula "FORMULA" wins over any
    // unreadable reference.
    for (const Input& input : m_inputs) {
        if (!input.isRange)
            continue;
        const RangeResult result = evaluateRange(input, reader);
        if (result.formulaError)
            return Value::fromText(kFormula);
        if (result.failed)
            m_tokens[input.token].value = Value::error();
        else
            m_tokens[input.token].value.setReal(result.value);
    }
    for (const Input& input : m_inputs) {
        if (input.isRange)
            continue;
        const int row = input.from.y();
        const int column = input.from.x();
        const Cell::Reading reading = reader.reading(row, column);
        Value& value = m_tokens[input.token].value;
        switch (reading.kind) {
        case Cell::Reading::Kind::None: // a percentage display without a number
        case Cell::Reading::Kind::Empty:
            value.setInteger(0);
            break;
        case Cell::Reading::Kind::Error:
            value = Value::error();
            break;
        case Cell::Reading::Kind::Number:
            if (reading.isInteger)
                value.setInteger(reading.integer);
            else
                value.setReal(reading.real);
            break;
        case Cell::Reading::Kind::Text:
            // A text cell is read through its numeric display: no display reads as 0, a number or
            // a quoted text as that value, and anything else as an error.
            const std::optional<QString> shown = reader.numericDisplayValue(row, column);
            if (!shown) {
                value.setInteger(0); // read as the empty text
                break;
            }
            const std::optional<Value> text = referenceValue(shown);
            value = text ? *text : Value::error();
            break;
        }
    }
    // Evaluated with text values allowed and the spreadsheet option set; a failed evaluation or an
    // error result gives invalidText.
    ExpressionEvaluator::Options options;
    options.allowText = true;
    options.spreadsheet = true;
    Value result;
    if (ExpressionEvaluator::evaluateTokens(m_tokens, &result, nullptr, options)
            != ExpressionEvaluator::Success
        || result.isError())
        return Value::fromText(FormulaProgram::invalidText);
    return result;
}

// No display gives nothing and an empty display reads as 0. A text wrapped in quotation marks with
// none inside reads as that text, marks kept; anything else must be a signed number, such as
// "-1,5" for -1.5.
std::optional<ExpressionEvaluator::Value> FormulaProgram::referenceValue(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString& t = *text;
    if (t.isEmpty())
        return Value::fromInteger(0);
    if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"' && t.indexOf(u'"', 1) == t.size() - 1)
        return Value::fromText(t);
    // Displays use the region's separator; a display with a comma can only
    // hold a decimal comma, so both are read whatever the region is now.
    return signedNumber(QStringView(t));
}

// Reads a whole byte text as a cell reading: a signed number gives a Number, and anything else
// gives None. For example, "7" reads as the integer 7 with real 7.0, and "2.5" as the real 2.5.
Cell::Reading FormulaProgram::numberReading(std::string_view text)
{
    Cell::Reading reading;
    const std::optional<Value> value = signedNumber(text);
    if (!value) {
        reading.kind = Cell::Reading::Kind::None;
        return reading;
    }
    // From here on the text is not empty, because signedNumber refuses an empty text, so the check
    // below may read its first byte.
    reading.kind = Cell::Reading::Kind::Number;
    reading.isInteger = !value->isReal();
    reading.integer = value->integer;
    reading.real = value->isReal() ? value->real : double(value->integer);
    // Ranges read "-0" as minus zero, as a double does.
    if (reading.real == 0 && text.front() == '-')
        reading.real = -0.0;
    return reading;
}

// Default reading: every cell is Text, so evaluateValue and addRow read it through
// numericDisplayValue.
Cell::Reading FormulaProgram::CellReader::reading(int, int)
{
    Cell::Reading reading;
    reading.kind = Cell::Reading::Kind::Text;
    return reading;
}

// Default: no totals are kept, so evaluateRange starts at the range's first row.
int FormulaProgram::CellReader::keptTotals(const Input& input, int, RangeTotals&)
{
    return input.from.y() - 1;
}

// Default: keeps nothing.
void FormulaProgram::CellReader::keepTotals(const Input&, int, const RangeTotals&) { }

// A text is returned as it is, quotation marks included, and a number is printed; a value
// numberText cannot print gives invalidText.
QString FormulaProgram::resultText(const Value& value)
{
    if (value.isText())
        return value.text;
    char buffer[kNumberTextSize];
    const size_t size = numberText(value, buffer);
    return size ? QString::fromLatin1(buffer, qsizetype(size)) : FormulaProgram::invalidText;
}

// Writes a number into buffer and returns its length: 0 for a non-finite real, a text or an error.
size_t FormulaProgram::numberText(const Value& value, char* buffer)
{
    char* const end = buffer + kNumberTextSize;
    switch (value.kind) {
    case Value::Kind::Integer:
        return size_t(std::to_chars(buffer, end, value.integer).ptr - buffer);
    case Value::Kind::Real: {
        if (!std::isfinite(value.real))
            return 0;
        // Six decimals, as "%f" prints them. A whole number needs no
        // rounding: its digits and six zeros.
        if (value.real == std::trunc(value.real) && std::abs(value.real) < 1e18
            && !(value.real == 0 && std::signbit(value.real))) {
            // A whole value below 1e18 fits a long long: 42.0 prints "42" followed by ".000000".
            // Minus zero takes the general path, which prints "-0.000000".
            char* digits = std::to_chars(buffer, end, static_cast<long long>(value.real)).ptr;
            std::memcpy(digits, ".000000", 7);
            return size_t(digits + 7 - buffer);
        }
        // Other values are rounded to six decimals: 2.5 prints as "2.500000".
        return size_t(std::to_chars(buffer, end, value.real, std::chars_format::fixed, 6).ptr - buffer);
    }
    case Value::Kind::Text:
    case Value::Kind::Error:
        break;
    }
    return 0;
}
