/*
 * Evaluates arithmetic statements in three stages. tokenizeStatement cuts the text up to a
 * semicolon into tokens, resolveNames maps names to slots of a VariableList, and a Reducer then
 * runs an operator-priority reduction over a value stack and a stack of pending entries until one
 * Value is left. exprEvaluate repeats this for each semicolon-separated statement and keeps the
 * last result, while evaluateTokens takes tokens already made and first tries evaluateShort for
 * one value or two values joined by one operator. With the spreadsheet option, failures become
 * error values, and real comparisons and sums are judged at 15 significant digits.
 */
#include "ExpressionEvaluator.h"

#include "spreadsheet/AsciiCharacters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>

namespace {

using Value = ExpressionEvaluator::Value;
using Token = ExpressionEvaluator::Token;
using Operator = ExpressionEvaluator::Operator;
using Function = ExpressionEvaluator::Function;
using Code = ExpressionEvaluator::Code;

// Bytes left unset stay 0 (Invalid), so any unlisted byte, including every byte above 127, ends
// tokenizing with a syntax error.
enum CharClass : uint8_t { Invalid, Letter, NumberStart, Skip, OperatorChar };

constexpr std::array<uint8_t, 256> makeCharClasses()
{
    std::array<uint8_t, 256> classes {};
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] = Letter;
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] = Letter;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = NumberStart;
    // '$' starts a hexadecimal number and '.' a fraction such as ".5"; readNumber tells the cases
    // apart.
    classes['$'] = NumberStart;
    classes['.'] = NumberStart;
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        classes[uint8_t(c)] = Skip;
    for (char c : {'(', ')', '+', '-', '*', '/', '%', '^', '&', '~', '!', '<', '>', '=', ';', '|'})
        classes[uint8_t(c)] = OperatorChar;
    return classes;
}

// Built at compile time, so there is nothing to initialise or lock.
constexpr std::array<uint8_t, 256> kCharClasses = makeCharClasses();

struct FunctionName
{
    const char* name;
    Function function;
};

// functionNamed searches this table linearly and ignores case. The tokenizer passes the whole run
// of letters, so "sqrt" is never taken for "sqr".
constexpr FunctionName kFunctions[] = {
    {"acos", Function::Acos},
    {"asin", Function::Asin},
    {"atan", Function::Atan},
    {"cos", Function::Cos},
    {"cosh", Function::Cosh},
    {"exp", Function::Exp},
    {"ln", Function::Ln},
    {"log", Function::Log},
    {"sin", Function::Sin},
    {"sinh", Function::Sinh},
    {"sqr", Function::Sqr},
    {"sqrt", Function::Sqrt},
    {"tan", Function::Tan},
    {"tanh", Function::Tanh},
};

// reduceWhile pops every entry whose priority is at least the one given. Openers (1) therefore
// stop a reduction started by a close or a comma (2). An assignment (3) is applied only after
// everything to its right. Prefix entries (13) bind tighter than any infix operator except
// implicit multiplication.
constexpr int kOpenPriority = 1;
constexpr int kClosePriority = 2;
constexpr int kAssignPriority = 3;
constexpr int kPrefixPriority = 13;

// Higher binds tighter. Before an infix entry is pushed, entries of equal or higher priority are
// popped, so one level groups left to right: "8-3-2" reduces 8-3 first and gives 3. Power groups
// the same way, so "2**3**2" is 64.
int infixPriority(Operator op)
{
    switch (op) {
    case Operator::ImplicitMultiply:
        return 14;
    case Operator::Power:
        return 12;
    case Operator::Multiply:
    case Operator::Divide:
    case Operator::Remainder:
        return 11;
    case Operator::Add:
    case Operator::Subtract:
        return 10;
    case Operator::ShiftLeft:
    case Operator::ShiftRight:
        return 9;
    case Operator::Less:
    case Operator::Greater:
    case Operator::LessEqual:
    case Operator::GreaterEqual:
        return 8;
    case Operator::Equal:
    case Operator::NotEqual:
        return 7;
    case Operator::BitAnd:
        return 6;
    case Operator::BitXor:
    case Operator::BitOr:
        return 5;
    case Operator::LogicalAnd:
    case Operator::LogicalOr:
        return 4;
    default:
        return kPrefixPriority;
    }
}

// An integer result that left 32 bits goes on as a real.
Value fromWide(int64_t value)
{
    // Callers compute in 64 bits, where a sum, difference or product of two 32-bit values cannot
    // overflow. For example, 2147483647+1 gives 2147483648, which goes on as the real
    // 2147483648.0.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return Value::fromReal(double(value));
    return Value::fromInteger(int32_t(value));
}

Value fromBool(bool value)
{
    return Value::fromInteger(value ? 1 : 0);
}

// Whether a and b (not both integers) are one number at 15 significant
// digits. Numbers further apart than a unit of their 15th digit never are.
bool sameAtSpreadsheetPrecision(double a, double b)
{
    if (a == b)
        return true;
    // This cheap relative test rules out most pairs before the rounding, which calls log10 and
    // pow. Because the test is negated, a NaN also returns false here.
    if (!(std::abs(a - b) <= 1e-14 * std::max(std::abs(a), std::abs(b))))
        return false;
    // Both numbers are rounded to 15 significant digits and then compared exactly. 0.1+0.2
    // (0.30000000000000004) and 0.3 both round to 0.3, so they count as equal.
    return ExpressionEvaluator::toSpreadsheetPrecision(a) == ExpressionEvaluator::toSpreadsheetPrecision(b);
}

// a < b, or a == b with `orEqual`, at 15 significant digits when `rounded`.
bool lessThan(double a, double b, bool orEqual, bool rounded)
{
    // Numbers that agree at 15 digits count as equal. Unrounded, 0.3 < 0.1+0.2 is true; rounded,
    // it is false and <= is true.
    if (rounded && sameAtSpreadsheetPrecision(a, b))
        return orEqual;
    return orEqual ? a <= b : a < b;
}

// A sum of reals; 0 where it cancels at 15 significant digits, when `rounded`.
Value realSum(double a, double b, bool rounded)
{
    const double sum = a + b;
    // Only a nonzero finite sum of two numbers that cancel at 15 digits is snapped. For example,
    // 0.1+0.2-0.3 gives about 5.55e-17 unrounded and 0 here.
    if (rounded && sum != 0 && std::isfinite(sum) && sameAtSpreadsheetPrecision(a, -b))
        return Value::fromReal(0);
    return Value::fromReal(sum);
}

// Returns a Code and writes *out only on success, so a DivisionByZero leaves *out as it was. With
// two integers, +, -, * and the comparisons stay in integer arithmetic. Divide and Power always
// give reals. Remainder, shifts, bitwise and logical operators first take toInteger of each
// operand.
int applyInfix(Operator op, const Value& a, const Value& b, Value* out, bool spreadsheet = false)
{
    const bool integers = !a.isReal() && !b.isReal();
    switch (op) {
    case Operator::Add:
        *out = integers ? fromWide(int64_t(a.integer) + b.integer)
                        : realSum(a.toReal(), b.toReal(), spreadsheet);
        return Code::Success;
    case Operator::Subtract:
        *out = integers ? fromWide(int64_t(a.integer) - b.integer)
                        : realSum(a.toReal(), -b.toReal(), spreadsheet);
        return Code::Success;
    case Operator::Multiply:
    case Operator::ImplicitMultiply:
        *out = integers ? fromWide(int64_t(a.integer) * b.integer) : Value::fromReal(a.toReal() * b.toReal());
        return Code::Success;
    case Operator::Divide:
        // The divisor is tested as a real, so integer 0 and 0.0 both fail instead of giving
        // infinity or NaN.
        if (b.toReal() == 0)
            return Code::DivisionByZero;
        *out = Value::fromReal(a.toReal() / b.toReal());
        return Code::Success;
    case Operator::Power:
        *out = Value::fromReal(std::pow(a.toReal(), b.toReal()));
        return Code::Success;
    case Operator::Remainder: {
        // Reals are truncated first, so 7.9 % 2.5 is 7 % 2, which is 1.
        const int32_t x = a.toInteger();
        const int32_t y = b.toInteger();
        if (y == 0)
            return Code::DivisionByZero;
        // The only overflowing case, INT_MIN % -1, has the remainder 0.
        *out = Value::fromInteger(y == -1 ? 0 : x % y);
        return Code::Success;
    }
    case Operator::ShiftLeft:
    case Operator::ShiftRight: {
        const int32_t x = a.toInteger();
        // Only the low 8 bits of the count are used, so 256 shifts by 0 and -1 by 255. Counts of
        // 32 to 255 give 0 for a left shift and the sign (0 or -1) for a right shift, avoiding
        // shift counts the language leaves undefined. The left shift goes through unsigned so bits
        // may leave the top: 1<<31 is INT_MIN.
        const int count = b.toInteger() & 0xFF;
        if (op == Operator::ShiftLeft)
            *out = Value::fromInteger(count >= 32 ? 0 : int32_t(uint32_t(x) << count));
        else
            *out = Value::fromInteger(count >= 32 ? (x < 0 ? -1 : 0) : (x >> count));
        return Code::Success;
    }
    case Operator::Less:
        *out = fromBool(
            integers ? a.integer < b.integer : lessThan(a.toReal(), b.toReal(), false, spreadsheet));
        return Code::Success;
    // Greater and GreaterEqual reuse lessThan with the operands swapped.
    case Operator::Greater:
        *out = fromBool(
            integers ? a.integer > b.integer : lessThan(b.toReal(), a.toReal(), false, spreadsheet));
        return Code::Success;
    case Operator::LessEqual:
        *out = fromBool(
            integers ? a.integer <= b.integer : lessThan(a.toReal(), b.toReal(), true, spreadsheet));
        return Code::Success;
    case Operator::GreaterEqual:
        *out = fromBool(
            integers ? a.integer >= b.integer : lessThan(b.toReal(), a.toReal(), true, spreadsheet));
        return Code::Success;
    case Operator::Equal:
        *out = fromBool(integers ? a.integer == b.integer
                : spreadsheet    ? sameAtSpreadsheetPrecision(a.toReal(), b.toReal())
                                 : a.toReal() == b.toReal());
        return Code::Success;
    case Operator::NotEqual:
        *out = fromBool(integers ? a.integer != b.integer
                : spreadsheet    ? !sameAtSpreadsheetPrecision(a.toReal(), b.toReal())
                                 : a.toReal() != b.toReal());
        return Code::Success;
    case Operator::BitAnd:
        *out = Value::fromInteger(a.toInteger() & b.toInteger());
        return Code::Success;
    case Operator::BitXor:
        *out = Value::fromInteger(a.toInteger() ^ b.toInteger());
        return Code::Success;
    case Operator::BitOr:
        *out = Value::fromInteger(a.toInteger() | b.toInteger());
        return Code::Success;
    // Both operands are already evaluated, so nothing short-circuits. Reals are truncated first,
    // so 0.5 && 1 is 0.
    case Operator::LogicalAnd:
        *out = fromBool(a.toInteger() != 0 && b.toInteger() != 0);
        return Code::Success;
    case Operator::LogicalOr:
        *out = fromBool(a.toInteger() != 0 || b.toInteger() != 0);
        return Code::Success;
    // Reached for operators with no infix meaning, such as the prefix ones or None.
    default:
        return Code::SyntaxError;
    }
}

Value applyPrefix(Operator op, const Value& v)
{
    switch (op) {
    case Operator::Negate:
        // Negating INT_MIN does not fit in 32 bits, so the 64-bit path turns it into the real
        // 2147483648.
        return v.isReal() ? Value::fromReal(-v.real) : fromWide(-int64_t(v.integer));
    case Operator::Not:
        return fromBool(v.toInteger() == 0);
    // Complement, and any other operator reaching here, works bitwise on toInteger's result, so ~0
    // is -1 and ~2.7 is -3.
    default: // Complement
        return Value::fromInteger(~v.toInteger());
    }
}

// An entry of the operator stack.
struct Pending
{
    // Open is a bracket or the whole statement. IfOpen is a three-part conditional group that
    // counts its commas. Assign is a pending store into `variable`. Function is a function name
    // written without a bracket and applied like a prefix, so "sqrt 4" is the real 2.
    enum class Kind : uint8_t { Open, IfOpen, Infix, Prefix, Function, Assign };

    Kind kind;
    int priority;
    Operator op = Operator::None;
    Function function = Function::Sqrt;
    bool applyFunction = false; // an Open whose group is a function's argument
    int variable = -1;
    // close and comma compare the value count against this base: a plain group must add exactly
    // one value, and a conditional one value per part.
    size_t base = 0; // operand count when an opener was pushed
    int commas = 0;
};

// The stacks of the reduction, kept per thread between calls so that a
// short expression allocates nothing; a reduction never calls out and so
// never nests on one thread.
struct Stacks
{
    std::vector<Value> values;
    std::vector<Pending> pending;
};

// The Reducer's constructor clears these, so values left by a failed run never reach the next one.
thread_local Stacks t_stacks;

class Reducer
{
public:
    Reducer(ExpressionEvaluator::VariableList* variables, const ExpressionEvaluator::Options& options)
        : m_variables(variables)
        , m_options(options)
        , m_values(t_stacks.values)
        , m_pending(t_stacks.pending)
    {
        m_values.clear();
        m_pending.clear();
    }
    ~Reducer()
    {
        // A huge expression does not keep its memory.
        constexpr size_t kKept = 1024;
        // Swapping with an empty vector releases the storage; clear() alone would keep the
        // capacity.
        if (m_values.capacity() > kKept)
            std::vector<Value>().swap(m_values);
        if (m_pending.capacity() > kKept)
            std::vector<Pending>().swap(m_pending);
    }

    int run(const std::vector<Token>& tokens, Value* result);

private:
    // What the previous token left behind. Nothing, after an operator or opener, means an operand
    // must come next; afterOperand() is true for the other three. Value and Name are kept apart so
    // that "2 3" and "a b" fail while "2a" and "a 2" multiply. Close lets "(1)2" and "(1)(2)"
    // multiply.
    enum class Last : uint8_t { Nothing, Value, Name, Close };

    bool afterOperand() const { return m_last != Last::Nothing; }
    int reduceWhile(int priority);
    int apply(const Pending& pending);
    int pushInfix(Operator op);
    int close();
    int comma();
    int pushOperand(const Value& value, Last kind);
    // A failure of an operation whose result goes to `place`: as a
    // spreadsheet computes, an error value there; else the statement's `code`.
    int fail(Value& place, int code = Code::SyntaxError);

    ExpressionEvaluator::VariableList* m_variables;
    ExpressionEvaluator::Options m_options;
    std::vector<Value>& m_values;
    std::vector<Pending>& m_pending;
    Last m_last = Last::Nothing;
};

// Stops at the first lower entry, so an opener (priority 1) shields everything beneath it. On a
// failing application, its code is returned and the remaining entries stay on the stack.
int Reducer::reduceWhile(int priority)
{
    while (!m_pending.empty() && m_pending.back().priority >= priority) {
        const Pending top = m_pending.back();
        m_pending.pop_back();
        if (const int code = apply(top))
            return code;
    }
    return Code::Success;
}

int Reducer::apply(const Pending& pending)
{
    // The right operand is on top. The result overwrites the left operand's slot, so two values
    // become one.
    if (pending.kind == Pending::Kind::Infix) {
        if (m_values.size() < 2)
            return Code::SyntaxError;
        const Value b = m_values.back();
        m_values.pop_back();
        Value& a = m_values.back();
        // A text or error operand makes, in spreadsheet mode, an error result, so one failure
        // spreads through every operation that uses it; otherwise the statement ends with a syntax
        // error.
        if (a.isError() || b.isError() || a.isText() || b.isText())
            return fail(a);
        Value out;
        if (const int code = applyInfix(pending.op, a, b, &out, m_options.spreadsheet))
            return fail(a, code);
        a = out;
        return Code::Success;
    }
    if (m_values.empty())
        return Code::SyntaxError;
    Value& v = m_values.back();
    // An assignment stores the value but leaves it on the stack, so "a = b = 3" sets b, then a,
    // and the statement's value is 3. With no variable list the value still passes through.
    if (pending.kind == Pending::Kind::Assign) {
        if (m_variables)
            m_variables->setValue(pending.variable, v);
        return Code::Success;
    }
    if (v.isText() || v.isError())
        return fail(v);
    if (pending.kind == Pending::Kind::Function)
        v = Value::fromReal(ExpressionEvaluator::applyFunction(pending.function, v.toReal()));
    else
        v = applyPrefix(pending.op, v);
    return Code::Success;
}

int Reducer::fail(Value& place, int code)
{
    if (!m_options.spreadsheet)
        return code;
    place = Value::error();
    return Code::Success;
}

// An operand must come first. Then everything that binds at least as tightly is reduced. In
// "1+2*3" nothing is popped at '*' because Add (10) is below Multiply (11); at the end the close
// applies 2*3 and then 1+6.
int Reducer::pushInfix(Operator op)
{
    if (!afterOperand())
        return Code::SyntaxError;
    const int priority = infixPriority(op);
    if (const int code = reduceWhile(priority))
        return code;
    m_pending.push_back({Pending::Kind::Infix, priority, op});
    // An operand must follow next, which is how a Minus after an infix operator is read as
    // negation.
    m_last = Last::Nothing;
    return Code::Success;
}

int Reducer::pushOperand(const Value& value, Last kind)
{
    if (afterOperand()) {
        // "2(3)" and "2x" multiply; two numbers or two names in a row do not.
        if (m_last == kind)
            return Code::SyntaxError;
        if (const int code = pushInfix(Operator::ImplicitMultiply))
            return code;
    }
    m_values.push_back(value);
    m_last = kind;
    return Code::Success;
}

int Reducer::close()
{
    // A close right after an operator or opener, as in "()" or "(1+)", is a syntax error.
    if (!afterOperand())
        return Code::SyntaxError;
    if (const int code = reduceWhile(kClosePriority))
        return code;
    if (m_pending.empty())
        return Code::SyntaxError;
    // The opener must lie right under the reduced operators. A surplus ")" pops the statement's
    // own Open, and run's final close then finds the stack empty. An unclosed "(" leaves the
    // statement's Open pending at the end.
    const Pending opener = m_pending.back();
    m_pending.pop_back();
    if (opener.kind == Pending::Kind::IfOpen) {
        // The condition and both branches must be present, separated by exactly two commas.
        if (opener.commas != 2 || m_values.size() != opener.base + 3)
            return Code::SyntaxError;
        const Value otherwise = m_values.back();
        m_values.pop_back();
        const Value then = m_values.back();
        m_values.pop_back();
        Value& condition = m_values.back();
        // A non-finite real condition (infinity or NaN) is treated as a failure, not as true.
        if (condition.isText() || condition.isError()
            || (condition.isReal() && !std::isfinite(condition.real))) {
            if (const int code = fail(condition))
                return code;
        } else {
            // Only the branch chosen is passed on, with its failure if it has one.
            const bool holds = condition.isReal() ? condition.real != 0 : condition.integer != 0;
            condition = holds ? then : otherwise;
        }
    } else {
        // A plain group must have added exactly one value above its base.
        if (opener.kind != Pending::Kind::Open || m_values.size() != opener.base + 1)
            return Code::SyntaxError;
        // A function written with a bracket, as in "sin(0)", is applied to the group's value when
        // the group closes, and the real result replaces that value.
        if (opener.applyFunction) {
            Value& v = m_values.back();
            if (v.isText() || v.isError()) {
                if (const int code = fail(v))
                    return code;
            } else {
                v = Value::fromReal(ExpressionEvaluator::applyFunction(opener.function, v.toReal()));
            }
        }
    }
    // Close lets a following value, name, function or bracket multiply implicitly.
    m_last = Last::Close;
    return Code::Success;
}

// Reduces the current part, then requires the innermost opener to be a conditional. After the
// first comma exactly one value must lie above its base, and after the second exactly two.
int Reducer::comma()
{
    if (!afterOperand())
        return Code::SyntaxError;
    if (const int code = reduceWhile(kClosePriority))
        return code;
    if (m_pending.empty() || m_pending.back().kind != Pending::Kind::IfOpen)
        return Code::SyntaxError;
    Pending& opener = m_pending.back();
    ++opener.commas;
    if (opener.commas > 2 || m_values.size() != opener.base + size_t(opener.commas))
        return Code::SyntaxError;
    // The next part's operand must follow.
    m_last = Last::Nothing;
    return Code::Success;
}

// Makes one left-to-right pass over the tokens. Each token pushes an operand or a pending entry,
// and a matching close, or the end of the statement, reduces them.
int Reducer::run(const std::vector<Token>& tokens, Value* result)
{
    // An empty statement, as in an empty text or the part before ";" in ";1", gives integer 0.
    if (tokens.empty()) {
        *result = Value::fromInteger(0);
        return Code::Success;
    }
    // The statement is taken as one group.
    m_pending.push_back({Pending::Kind::Open, kOpenPriority});

    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        int code = Code::Success;
        switch (token.type) {
        case Token::Type::Value:
            // Text values need allowText, and error values need spreadsheet mode, even when they
            // would only be passed through.
            if ((token.value.isText() && !m_options.allowText)
                || (token.value.isError() && !m_options.spreadsheet))
                return Code::SyntaxError;
            code = pushOperand(token.value, Last::Value);
            break;
        case Token::Type::Name:
            // Names carry the slot index set by resolveNames. An index outside the list, or having
            // no list, counts as an undefined name.
            if (!m_variables || token.index < 0 || token.index >= m_variables->count())
                return Code::UndefinedName;
            code = pushOperand(m_variables->value(token.index), Last::Name);
            break;
        case Token::Type::Function: {
            // A function after an operand multiplies, so "2sin(0)" is 2*sin(0).
            if (afterOperand() && (code = pushInfix(Operator::ImplicitMultiply)))
                return code;
            // A bracket right after the name is consumed here and becomes the function's own
            // group, so "sin(x)+1" applies sin to x alone. Without a bracket the function becomes
            // a prefix entry, and "sin x+1" is also sin(x)+1 because '+' pops it.
            const bool group = i + 1 < tokens.size() && tokens[i + 1].type == Token::Type::Open;
            if (group) {
                ++i;
                Pending opener {Pending::Kind::Open, kOpenPriority};
                opener.function = token.function;
                opener.applyFunction = true;
                opener.base = m_values.size();
                m_pending.push_back(opener);
            } else {
                Pending prefix {Pending::Kind::Function, kPrefixPriority};
                prefix.function = token.function;
                m_pending.push_back(prefix);
            }
            m_last = Last::Nothing;
            break;
        }
        // '-' is subtraction after an operand and negation otherwise. In "2*-3" the minus follows
        // '*', so it negates 3.
        case Token::Type::Minus:
            if (afterOperand())
                code = pushInfix(Operator::Subtract);
            else
                m_pending.push_back({Pending::Kind::Prefix, kPrefixPriority, Operator::Negate});
            break;
        // '~' and '!' may only begin an operand, so "2 !" is refused.
        case Token::Type::Prefix:
            if (afterOperand())
                return Code::SyntaxError;
            m_pending.push_back({Pending::Kind::Prefix, kPrefixPriority, token.op});
            break;
        case Token::Type::Infix:
            code = pushInfix(token.op);
            break;
        case Token::Type::Open: {
            if (afterOperand() && (code = pushInfix(Operator::ImplicitMultiply)))
                return code;
            Pending opener {Pending::Kind::Open, kOpenPriority};
            opener.base = m_values.size();
            m_pending.push_back(opener);
            m_last = Last::Nothing;
            break;
        }
        // Unlike a plain bracket, a conditional group cannot follow an operand, so it never
        // multiplies implicitly.
        case Token::Type::IfOpen: {
            if (afterOperand())
                return Code::SyntaxError;
            Pending opener {Pending::Kind::IfOpen, kOpenPriority};
            opener.base = m_values.size();
            m_pending.push_back(opener);
            break;
        }
        case Token::Type::Close:
            code = close();
            break;
        case Token::Type::Comma:
            code = comma();
            break;
        // An assignment target must stand where an operand may begin, and it needs a list and a
        // resolved slot. Its entry (priority 3) waits until the rest of the statement is reduced.
        case Token::Type::AssignTarget: {
            if (afterOperand() || !m_variables || token.index < 0)
                return Code::SyntaxError;
            Pending assign {Pending::Kind::Assign, kAssignPriority};
            assign.variable = token.index;
            m_pending.push_back(assign);
            break;
        }
        }
        if (code)
            return code;
    }
    // This close matches the statement's own Open pushed at the start. Afterwards nothing may be
    // pending and exactly one value must remain.
    if (const int code = close())
        return code;
    if (!m_pending.empty() || m_values.size() != 1)
        return Code::SyntaxError;
    *result = m_values.back();
    return Code::Success;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexDigitValue(char c)
{
    if (c <= '9')
        return c - '0';
    // (c | 0x20) folds 'A'-'F' onto 'a'-'f'; only bytes accepted by isHexDigit are passed in.
    return (c | 0x20) - 'a' + 10;
}

// Reads a number at text[pos]: hexadecimal after "0x", "$x" or "$", else
// decimal with an optional fraction. Integers beyond 32 bits become reals.
int readNumber(const char* text, size_t& pos, Value* value)
{
    size_t start = pos;
    // "$x1F", "$1F" and "0x1F" all read as hexadecimal 31, and the x must be lower case. Reading
    // text[pos + 1] stays within the string because text[pos] is not its terminating null.
    const bool hex = text[pos] == '$' || (text[pos] == '0' && text[pos + 1] == 'x');
    if (hex) {
        start += text[pos] == '$' ? (text[pos + 1] == 'x' ? 2 : 1) : 2;
        size_t end = start;
        double wide = 0;
        // `exact` stops growing once it passes the 32-bit range, which keeps it below 2^36, while
        // `wide` keeps the full value as a real. So "$7FFFFFFF" is the integer 2147483647 and
        // "$80000000" the real 2147483648.
        uint64_t exact = 0;
        while (isHexDigit(text[end])) {
            wide = wide * 16 + hexDigitValue(text[end]);
            if (exact <= std::numeric_limits<uint32_t>::max())
                exact = exact * 16 + uint64_t(hexDigitValue(text[end]));
            ++end;
        }
        if (end == start)
            return Code::SyntaxError;
        pos = end;
        *value = exact <= uint64_t(std::numeric_limits<int32_t>::max()) ? Value::fromInteger(int32_t(exact))
                                                                        : Value::fromReal(wide);
        return Code::Success;
    }
    size_t end = start;
    while (ascii::isDigit(text[end]))
        ++end;
    bool real = false;
    // A point must be followed by a digit: "1." and a lone "." are syntax errors, while ".5" is
    // 0.5.
    if (text[end] == '.') {
        if (!ascii::isDigit(text[end + 1]))
            return Code::SyntaxError;
        ++end;
        while (ascii::isDigit(text[end]))
            ++end;
        real = true;
    }
    if (end == start)
        return Code::SyntaxError;
    double number = 0;
    // Only the digits and point found above are parsed, so from_chars cannot read past them.
    const auto parsed = std::from_chars(text + start, text + end, number);
    if (parsed.ec != std::errc() && parsed.ec != std::errc::result_out_of_range)
        return Code::SyntaxError;
    if (parsed.ec == std::errc::result_out_of_range)
        number = std::numeric_limits<double>::infinity();
    pos = end;
    // Without a point, a number up to 2147483647 is an integer; "2147483648" and beyond, or "5.0",
    // are reals.
    if (!real && number <= double(std::numeric_limits<int32_t>::max()))
        *value = Value::fromInteger(int32_t(number));
    else
        *value = Value::fromReal(number);
    return Code::Success;
}

// Cuts the statement that starts at text[pos] into tokens and moves pos past
// its ";" (or to the end).
int tokenizeStatement(const char* text, size_t& pos, std::vector<Token>& tokens)
{
    auto pushOp = [&](Token::Type type, Operator op, size_t length) {
        Token token;
        token.type = type;
        token.op = op;
        tokens.push_back(std::move(token));
        pos += length;
    };
    // Runs to the terminating null. Each case either consumes its characters or returns, and
    // `next` is read only while `c` is not the null.
    while (text[pos] != '\0') {
        const char c = text[pos];
        const char next = text[pos + 1];
        switch (kCharClasses[uint8_t(c)]) {
        case Skip:
            ++pos;
            continue;
        case Letter: {
            const size_t start = pos;
            // A name is the whole run of letters and digits end it, so "a1" is the name "a"
            // followed by 1, which multiplies.
            while (kCharClasses[uint8_t(text[pos])] == Letter)
                ++pos;
            Token token;
            token.name = QByteArray(text + start, qsizetype(pos - start));
            // A run of letters that matches a function name, in any case, becomes a Function
            // token, so "sin = 3" fails for lack of a preceding Name.
            token.type = ExpressionEvaluator::functionNamed(token.name, &token.function)
                ? Token::Type::Function
                : Token::Type::Name;
            tokens.push_back(std::move(token));
            continue;
        }
        case NumberStart: {
            Token token;
            if (const int code = readNumber(text, pos, &token.value))
                return code;
            tokens.push_back(std::move(token));
            continue;
        }
        case OperatorChar:
            break;
        default:
            return Code::SyntaxError;
        }
        switch (c) {
        case ';':
            ++pos;
            return Code::Success;
        case '(':
            pushOp(Token::Type::Open, Operator::None, 1);
            break;
        case ')':
            pushOp(Token::Type::Close, Operator::None, 1);
            break;
        case '+':
            pushOp(Token::Type::Infix, Operator::Add, 1);
            break;
        case '-':
            // Minus is left for the Reducer to read as subtraction or negation by its position.
            pushOp(Token::Type::Minus, Operator::None, 1);
            break;
        case '*':
            // '**' is power, while '^' below is exclusive or.
            if (next == '*')
                pushOp(Token::Type::Infix, Operator::Power, 2);
            else
                pushOp(Token::Type::Infix, Operator::Multiply, 1);
            break;
        case '/':
            pushOp(Token::Type::Infix, Operator::Divide, 1);
            break;
        case '%':
            pushOp(Token::Type::Infix, Operator::Remainder, 1);
            break;
        case '^':
            pushOp(Token::Type::Infix, Operator::BitXor, 1);
            break;
        case '&':
            if (next == '&')
                pushOp(Token::Type::Infix, Operator::LogicalAnd, 2);
            else
                pushOp(Token::Type::Infix, Operator::BitAnd, 1);
            break;
        case '|':
            if (next == '|')
                pushOp(Token::Type::Infix, Operator::LogicalOr, 2);
            else
                pushOp(Token::Type::Infix, Operator::BitOr, 1);
            break;
        case '~':
            pushOp(Token::Type::Prefix, Operator::Complement, 1);
            break;
        case '!':
            if (next == '=')
                pushOp(Token::Type::Infix, Operator::NotEqual, 2);
            else
                pushOp(Token::Type::Prefix, Operator::Not, 1);
            break;
        case '<':
            if (next == '=')
                pushOp(Token::Type::Infix, Operator::LessEqual, 2);
            else if (next == '<')
                pushOp(Token::Type::Infix, Operator::ShiftLeft, 2);
            else
                pushOp(Token::Type::Infix, Operator::Less, 1);
            break;
        case '>':
            if (next == '=')
                pushOp(Token::Type::Infix, Operator::GreaterEqual, 2);
            else if (next == '>')
                pushOp(Token::Type::Infix, Operator::ShiftRight, 2);
            else
                pushOp(Token::Type::Infix, Operator::Greater, 1);
            break;
        case '=':
            // A single '=' must directly follow a name, so "1 = 2" and "(a) = 2" fail; '=='
            // compares.
            if (next == '=') {
                pushOp(Token::Type::Infix, Operator::Equal, 2);
            } else {
                // "name =" makes the name the target of an assignment.
                if (tokens.empty() || tokens.back().type != Token::Type::Name)
                    return Code::SyntaxError;
                tokens.back().type = Token::Type::AssignTarget;
                ++pos;
            }
            break;
        }
    }
    // The end of the text closes the statement without a ';' and leaves pos on the null, which
    // ends exprEvaluate's loop.
    return Code::Success;
}

// Resolves every name of a statement: targets are made when missing, any
// other unknown name ends the statement.
int resolveNames(std::vector<Token>& tokens, ExpressionEvaluator::VariableList& variables)
{
    for (Token& token : tokens) {
        if (token.type == Token::Type::AssignTarget) {
            token.index = variables.indexOf(token.name);
            // A new target starts at integer 0 before any name is looked up. So in "n = n + 1"
            // with no n yet, the n on the right reads 0 and the result is 1.
            if (token.index < 0)
                token.index = variables.add(token.name, Value::fromInteger(0));
        } else if (token.type == Token::Type::Name) {
            token.index = variables.indexOf(token.name);
            if (token.index < 0)
                return Code::UndefinedName;
        }
    }
    return Code::Success;
}

} // namespace

ExpressionEvaluator::Value ExpressionEvaluator::Value::fromText(const QString& text)
{
    Value v;
    v.kind = Kind::Text;
    v.text = text;
    return v;
}

// Reals are clamped to the 32-bit range and truncated toward zero: 3.9 is 3, -3.9 is -3, 1e12 is
// 2147483647 and NaN is 0.
int32_t ExpressionEvaluator::Value::toInteger() const
{
    if (!isReal())
        return integer;
    if (std::isnan(real))
        return 0;
    if (real >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (real <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(real);
}

// Both sides are lower-cased, so lookup ignores case. The scan is linear and returns the first
// slot whose name matches.
int ExpressionEvaluator::VariableList::indexOf(const QByteArray& name) const
{
    const QByteArray key = name.toLower();
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == key)
            return int(i);
    }
    return -1;
}

int ExpressionEvaluator::VariableList::add(const QByteArray& name, const Value& value)
{
    m_names.push_back(name.toLower());
    m_values.push_back(value);
    return int(m_names.size()) - 1;
}

// An unknown name reads as integer 0, not as an error.
ExpressionEvaluator::Value ExpressionEvaluator::VariableList::valueOf(const QByteArray& name) const
{
    const int index = indexOf(name);
    return index < 0 ? Value::fromInteger(0) : m_values[index];
}

bool ExpressionEvaluator::functionNamed(const QByteArray& name, Function* function)
{
    for (const FunctionName& entry : kFunctions) {
        if (name.compare(entry.name, Qt::CaseInsensitive) == 0) {
            *function = entry.function;
            return true;
        }
    }
    return false;
}

// Rounds to 15 significant digits by moving the leading digit to the 10^14 place and rounding. For
// 123.456789012345678, log10 gives 2, so the shift is 12 and x*1e12 is rounded and divided back.
double ExpressionEvaluator::toSpreadsheetPrecision(double x)
{
    if (x == 0 || !std::isfinite(x))
        return x;
    const int shift = 14 - int(std::floor(std::log10(std::abs(x))));
    // Both scaled paths keep to powers of ten a double can hold. Shifts beyond ±300 fall through
    // to the text round trip below.
    if (shift >= 0 && shift <= 300) {
        const double scale = std::pow(10.0, shift);
        return std::round(x * scale) / scale;
    }
    if (shift < 0 && shift >= -300) {
        const double scale = std::pow(10.0, -shift);
        return std::round(x / scale) * scale;
    }
    // Next to the ends of a double's range: its 15 digits printed and read.
    char text[32];
    // Fourteen digits after the point in scientific form make 15 significant digits. If from_chars
    // fails, `rounded` keeps x.
    const auto printed = std::to_chars(text, text + sizeof(text), x, std::chars_format::scientific, 14);
    double rounded = x;
    std::from_chars(text, printed.ptr, rounded);
    return rounded;
}

double ExpressionEvaluator::applyFunction(Function function, double x)
{
    switch (function) {
    case Function::Acos:
        return std::acos(x);
    case Function::Asin:
        return std::asin(x);
    case Function::Atan:
        return std::atan(x);
    case Function::Cos:
        return std::cos(x);
    case Function::Cosh:
        return std::cosh(x);
    case Function::Exp:
        return std::exp(x);
    case Function::Ln:
        return std::log(x);
    case Function::Log:
        return std::log10(x);
    case Function::Sin:
        return std::sin(x);
    case Function::Sinh:
        return std::sinh(x);
    case Function::Sqr:
        return x * x;
    case Function::Sqrt:
        return std::sqrt(x);
    case Function::Tan:
        return std::tan(x);
    case Function::Tanh:
        return std::tanh(x);
    }
    // A Function value not listed above gives NaN.
    return std::nan("");
}

namespace {

// The commonest statements of formulas, one value ("A1") or two joined by an
// operator ("A1+1"), need none of the reduction's stacks; `false` for any
// other. The result is the reduction's.
bool evaluateShort(
    const std::vector<Token>& tokens, Value* result, const ExpressionEvaluator::Options& options, int* code)
{
    if (tokens.size() == 1 && tokens[0].type == Token::Type::Value) {
        if ((tokens[0].value.isText() && !options.allowText)
            || (tokens[0].value.isError() && !options.spreadsheet)) {
            *code = Code::SyntaxError;
            return true;
        }
        *result = tokens[0].value;
        *code = Code::Success;
        return true;
    }
    // Only literal values qualify, since names need the variable list. A middle Minus is read as
    // subtraction.
    if (tokens.size() != 3 || tokens[0].type != Token::Type::Value || tokens[2].type != Token::Type::Value)
        return false;
    const Token& middle = tokens[1];
    Operator op = Operator::None;
    if (middle.type == Token::Type::Infix)
        op = middle.op;
    else if (middle.type == Token::Type::Minus)
        op = Operator::Subtract;
    else
        return false;
    const Value& a = tokens[0].value;
    const Value& b = tokens[2].value;
    // Texts and failures take part in no operation.
    if (a.isText() || b.isText() || a.isError() || b.isError()) {
        *code = options.spreadsheet ? Code::Success : Code::SyntaxError;
        if (options.spreadsheet)
            *result = Value::error();
        return true;
    }
    Value out;
    *code = applyInfix(op, a, b, &out, options.spreadsheet);
    // As in the Reducer, a failed operation such as division by zero gives an error value with
    // Success in spreadsheet mode, and its own code otherwise.
    if (*code == Code::Success) {
        *result = std::move(out);
    } else if (options.spreadsheet) {
        *result = Value::error();
        *code = Code::Success;
    }
    return true;
}

} // namespace

int ExpressionEvaluator::evaluateTokens(
    const std::vector<Token>& tokens, Value* result, VariableList* variables, const Options& options)
{
    int code = Code::Success;
    // evaluateShort returns true whenever it decided the result, failures included, so its code is
    // final.
    if (evaluateShort(tokens, result, options, &code))
        return code;
    // The Reducer's vectors grow with the expression, and running out of memory is reported as a
    // code instead of escaping as an exception.
    try {
        return Reducer(variables, options).run(tokens, result);
    } catch (const std::bad_alloc&) {
        return Code::OutOfMemory;
    }
}

int ExpressionEvaluator::exprEvaluate(const char* text, Value* result, VariableList* variables)
{
    // A null text or null result pointer is reported with the OutOfMemory code.
    if (!text || !result)
        return Code::OutOfMemory;
    try {
        VariableList privateList;
        // Without a caller's list, a local list holds the variables, so "a=2; a*3" still gives 6
        // and the values are dropped afterwards.
        VariableList& list = variables ? *variables : privateList;
        std::vector<Token> tokens;
        size_t pos = 0;
        Value last = Value::fromInteger(0);
        // Statements run in order and the loop stops at the first failure, leaving *result
        // untouched. Each statement is tokenized, resolved and reduced before the next, so later
        // statements see variables set by earlier ones, and only the last value is returned.
        do {
            tokens.clear();
            if (const int code = tokenizeStatement(text, pos, tokens))
                return code;
            if (const int code = resolveNames(tokens, list))
                return code;
            if (const int code = Reducer(&list, Options()).run(tokens, &last))
                return code;
        } while (text[pos] != '\0');
        *result = last;
        return Code::Success;
    } catch (const std::bad_alloc&) {
        return Code::OutOfMemory;
    }
}
