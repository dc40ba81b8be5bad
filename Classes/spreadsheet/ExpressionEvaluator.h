#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

// A small evaluator of infix arithmetic and logic: 32-bit integers and
// doubles, implicit multiplication, one-argument mathematical functions,
// variables with assignment and statements separated by ";".
// It never recurses: expressions are reduced with explicit stacks, and every
// operation has a defined result (integers that leave 32 bits become reals).
class ExpressionEvaluator
{
public:
    enum Code {
        Success = 0,
        SyntaxError = 2,
        UndefinedName = 3,
        OutOfMemory = 8,
        DivisionByZero = 9,
    };

    // An integer, a real or (only in formulas) a quoted text or a failure.
    struct Value
    {
        enum class Kind : uint8_t { Integer, Real, Text, Error };

        Kind kind = Kind::Integer;
        int32_t integer = 0;
        double real = 0;
        QString text; // with its quotation marks

        static Value fromInteger(int32_t value)
        {
            Value v;
            v.integer = value;
            return v;
        }
        static Value fromReal(double value)
        {
            Value v;
            v.kind = Kind::Real;
            v.real = value;
            return v;
        }
        static Value fromText(const QString& text);
        static Value error()
        {
            Value v;
            v.kind = Kind::Error;
            return v;
        }
        bool isReal() const { return kind == Kind::Real; }
        bool isText() const { return kind == Kind::Text; }
        bool isError() const { return kind == Kind::Error; }
        // A real truncated toward zero, clamped to 32 bits, NaN as 0.
        int32_t toInteger() const;
        double toReal() const { return isReal() ? real : double(integer); }
        // Becomes the integer or the real, dropping any text, in place.
        void setInteger(int32_t value)
        {
            kind = Kind::Integer;
            integer = value;
            real = 0;
            if (!text.isNull())
                text = QString();
        }
        void setReal(double value)
        {
            kind = Kind::Real;
            integer = 0;
            real = value;
            if (!text.isNull())
                text = QString();
        }
    };

    // Named values, compared without regard to case. A caller may keep one
    // across calls; without one each call uses a private list.
    class VariableList
    {
    public:
        int indexOf(const QByteArray& name) const; // -1 when absent
        int add(const QByteArray& name, const Value& value);
        const Value& value(int index) const { return m_values[index]; }
        void setValue(int index, const Value& value) { m_values[index] = value; }
        bool contains(const QByteArray& name) const { return indexOf(name) >= 0; }
        Value valueOf(const QByteArray& name) const; // integer 0 when absent
        int count() const { return int(m_names.size()); }

    private:
        std::vector<QByteArray> m_names; // lower case
        std::vector<Value> m_values;
    };

    enum class Operator : uint8_t {
        None,
        // infix
        Add,
        Subtract,
        Multiply,
        Divide,
        Remainder,
        Power,
        ShiftLeft,
        ShiftRight,
        Less,
        Greater,
        LessEqual,
        GreaterEqual,
        Equal,
        NotEqual,
        BitAnd,
        BitXor,
        BitOr,
        LogicalAnd,
        LogicalOr,
        ImplicitMultiply,
        // prefix
        Negate,
        Not,
        Complement,
    };

    enum class Function : uint8_t {
        Acos,
        Asin,
        Atan,
        Cos,
        Cosh,
        Exp,
        Ln,
        Log,
        Sin,
        Sinh,
        Sqr,
        Sqrt,
        Tan,
        Tanh
    };

    // One token of a statement. `Minus` is decided between negation and
    // subtraction by what precedes it; a function directly followed by
    // `Open` applies to that group, otherwise to the operand after it.
    struct Token
    {
        enum class Type : uint8_t {
            Value,
            Name, // index: variable (set when the statement is prepared)
            Function,
            Minus,
            Prefix, // "!" or "~"
            Infix,
            Open,
            Close,
            IfOpen, // a three-argument choice: condition, then, else
            Comma,
            AssignTarget, // index: variable
        };

        Type type = Type::Value;
        Operator op = Operator::None;
        Function function = Function::Sqrt;
        int index = -1;
        QByteArray name;
        Value value;
    };

    struct Options
    {
        // Text values may be chosen by IF and be the result, but take part in
        // no operation.
        bool allowText = false;
        // As a spreadsheet computes: what fails inside the statement (a
        // division by zero, a text in arithmetic, an error value given) is
        // an error value that fails whatever takes it, so that IF passes on
        // the failure of the branch it chooses only. Numbers compare at 15
        // significant digits, and a sum or difference that is 0 at that
        // precision is 0.
        bool spreadsheet = false;
    };

    // Evaluates the statements of `text` (ASCII); on Success `result` holds the
    // value of the last one. Variables: the caller's list, or none.
    static int exprEvaluate(const char* text, Value* result, VariableList* variables = nullptr);

    // Evaluates one statement already cut into tokens; names must already be
    // resolved (Token::index) against `variables`.
    static int evaluateTokens(
        const std::vector<Token>& tokens, Value* result, VariableList* variables, const Options& options);

    // The function named `name` (any case, whole name), if there is one.
    static bool functionNamed(const QByteArray& name, Function* function);
    static double applyFunction(Function function, double x);

    // `x` rounded to 15 significant digits, as a spreadsheet compares numbers.
    static double toSpreadsheetPrecision(double x);
};
