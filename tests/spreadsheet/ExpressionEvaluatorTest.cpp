/*
 * Runs ExpressionEvaluator::exprEvaluate over tables of input text, each with an expected return
 * code and, when that code is 0, the kind and value of the result. Further tests cover comparisons
 * with NaN, variables and ';'-separated statements, a caller-owned variable list that lasts across
 * calls, null text, and inputs 200000 levels deep. Every table goes through the same loop. The
 * loop checks the code first and compares the result only when both the actual and the expected
 * code are 0, so a failing case's result is never inspected.
 */
#include <climits>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "spreadsheet/ExpressionEvaluator.h"

namespace {

using Value = ExpressionEvaluator::Value;

// One table row: the input text, the code exprEvaluate must return, whether the result must be
// real, and the expected value. The value is compared as a double for both kinds.
struct Case
{
    const char* text;
    int code;
    bool isReal;
    double value;
};

constexpr bool I = false; // an integer result
constexpr bool R = true; // a real result

std::string describe(const Case& c)
{
    // Quotes the text so a failure message shows exactly which row failed, including the empty and
    // all-blank inputs.
    return std::string("\"") + c.text + "\"";
}

} // namespace

TEST(ExpressionEvaluator, EvaluatesTheTable)
{
    const Case cases[] = {
        // kinds and precedence
        {"1+2", 0, I, 3},
        {"7/2", 0, R, 3.5},
        {"7%3", 0, I, 1},
        {"-7%3", 0, I, -1},
        {"2**10", 0, R, 1024},
        {"1 + 2 * 3", 0, I, 7},
        {"(1 + 2) * 3", 0, I, 9},
        {"2**3**2", 0, R, 64},
        {"-2**2", 0, R, 4},
        {"2 - -3", 0, I, 5},
        {"-(2 + 3) * 2", 0, I, -10},
        {"10 - 4 - 3", 0, I, 3},
        {"1 + 2 == 3 && 4 > 3", 0, I, 1},
        // implicit multiplication
        {"2(3)", 0, I, 6},
        {"(1)(2)", 0, I, 2},
        {"2 sqrt(4)", 0, R, 4},
        {"2 3", 2, I, 0},
        // numbers
        {"0x1F + $10", 0, I, 47},
        {"$x1f", 0, I, 31},
        {"$FF", 0, I, 255},
        {".5 + .5", 0, R, 1},
        {"12", 0, I, 12},
        {"1.25", 0, R, 1.25},
        {"5.", 2, I, 0},
        {".", 2, I, 0},
        {"0x", 2, I, 0},
        {"$", 2, I, 0},
        {"1.5.3", 2, I, 0},
        // division by zero
        {"1/0", 9, I, 0},
        {"1%0", 9, I, 0},
        {"1/0.0", 9, I, 0},
        {"0/0", 9, I, 0},
        // functions
        {"sqrt(16)", 0, R, 4},
        {"SQRT(16)", 0, R, 4},
        {"sqr(3)", 0, R, 9},
        {"log(1000)", 0, R, 3},
        {"ln(1)", 0, R, 0},
        {"exp(0)", 0, R, 1},
        {"cos(0) + sin(0)", 0, R, 1},
        {"sqrt(4)+5", 0, R, 7}, // a function takes its own group only
        {"sqrt(4)**2", 0, R, 4},
        {"sqrt(9)(2)", 0, R, 6},
        {"-sqrt(4)", 0, R, -2},
        {"sqrt 16 + 9", 0, R, 13},
        {"sqrt", 2, I, 0},
        {"sqrtx", 3, I, 0},
        // comparisons and logic
        {"1 < 2", 0, I, 1},
        {"2 != 2", 0, I, 0},
        {"1.5 == 1.5", 0, I, 1},
        {"2 >= 2", 0, I, 1},
        {"1 <= 0.5", 0, I, 0},
        {"!0", 0, I, 1},
        {"!2.5", 0, I, 0},
        {"~0", 0, I, -1},
        {"1 << 4", 0, I, 16},
        {"-16 >> 2", 0, I, -4},
        {"3 && 0", 0, I, 0},
        {"0 || 2", 0, I, 1},
        {"5 & 3", 0, I, 1},
        {"5 ^ 3", 0, I, 6},
        {"5 | 3", 0, I, 7},
        // syntax
        {"1 #", 2, I, 0},
        {"(1", 2, I, 0},
        {"1)", 2, I, 0},
        {"()", 2, I, 0},
        {"1 +", 2, I, 0},
        {"* 2", 2, I, 0},
        {"1 ! 2", 2, I, 0},
        {"", 0, I, 0},
        {"   ", 0, I, 0},
        {"x + 1", 3, I, 0},
        {"5 = 3", 2, I, 0},
    };
    for (const Case& c : cases) {
        // Seeded with -12345 so that a successful call that never writes the result is caught. ""
        // must still come back as integer 0, not as the seed.
        Value result = Value::fromInteger(-12345);
        const int code = ExpressionEvaluator::exprEvaluate(c.text, &result);
        EXPECT_EQ(code, c.code) << describe(c);
        // Skipping on either nonzero code avoids judging an unspecified result. It also avoids a
        // second, misleading failure when the codes already differ.
        if (code != 0 || c.code != 0)
            continue;
        EXPECT_EQ(result.isReal(), c.isReal) << describe(c);
        // toReal lets integer and real results share one comparison. EXPECT_DOUBLE_EQ tolerates a
        // few units in the last place, which matters for "log(1000)" and similar.
        EXPECT_DOUBLE_EQ(result.toReal(), c.value) << describe(c);
    }
}

// Every operation has a defined result: no wrap-around, no undefined shifts,
// no trap on INT_MIN % -1, clamped conversions of reals to integers.
TEST(ExpressionEvaluator, IntegerEdgesHaveDefinedResults)
{
    // Integer results that leave the 32-bit range turn real instead of wrapping: "2147483647 + 1"
    // gives real 2147483648. A literal above INT_MAX is read as real, while "2147483647" stays
    // integer. For "1 << 300", 300 mod 256 is 44, and a shift of 44 bits gives 0.
    const Case cases[] = {
        {"2147483647 + 1", 0, R, 2147483648.0},
        {"-2147483647 - 2", 0, R, -2147483649.0},
        {"65536 * 65536", 0, R, 4294967296.0},
        {"4294967296", 0, R, 4294967296.0},
        {"2147483647", 0, I, 2147483647},
        {"2147483648", 0, R, 2147483648.0},
        {"99999999999999999999", 0, R, 1e20},
        {"0xFFFFFFFF", 0, R, 4294967295.0},
        {"-(-2147483647 - 1)", 0, R, 2147483648.0},
        {"(-2147483647 - 1) % -1", 0, I, 0},
        {"(-2147483647 - 1) % 7", 0, I, -2},
        {"1 << 31", 0, I, double(INT_MIN)},
        {"1 << 32", 0, I, 0},
        {"1 << 300", 0, I, 0}, // only the low 8 bits count: 44
        {"-8 >> 40", 0, I, -1},
        {"8 >> 40", 0, I, 0},
        {"1 << -1", 0, I, 0},
        {"5e", 3, I, 0},
        {"sqrt(-1) % 2", 0, I, 0}, // NaN taken as an integer is 0
        {"1e300", 3, I, 0},
        {"10.0 ** 300 & 1", 0, I, 1}, // clamped to 2147483647
        {"-(10.0 ** 300) | 0", 0, I, double(INT_MIN)},
        {"~(10.0 ** 20)", 0, I, double(INT_MIN)},
    };
    for (const Case& c : cases) {
        // Default-constructed here, unlike the seeded value in the first table.
        Value result;
        const int code = ExpressionEvaluator::exprEvaluate(c.text, &result);
        EXPECT_EQ(code, c.code) << describe(c);
        if (code != 0 || c.code != 0)
            continue;
        EXPECT_EQ(result.isReal(), c.isReal) << describe(c);
        EXPECT_DOUBLE_EQ(result.toReal(), c.value) << describe(c);
    }
}

TEST(ExpressionEvaluator, ComparisonsWithNotANumber)
{
    Value result;
    // NaN is unequal to itself, so "==" gives 0 and "!=" gives 1. An ordered comparison such as
    // "<" with NaN gives 0.
    ASSERT_EQ(ExpressionEvaluator::exprEvaluate("sqrt(-1) == sqrt(-1)", &result), 0);
    EXPECT_EQ(result.integer, 0);
    ASSERT_EQ(ExpressionEvaluator::exprEvaluate("sqrt(-1) != sqrt(-1)", &result), 0);
    EXPECT_EQ(result.integer, 1);
    ASSERT_EQ(ExpressionEvaluator::exprEvaluate("sqrt(-1) < 1", &result), 0);
    EXPECT_EQ(result.integer, 0);
    // log(0) succeeds with code 0 and yields negative infinity rather than an error code.
    ASSERT_EQ(ExpressionEvaluator::exprEvaluate("log(0)", &result), 0);
    EXPECT_TRUE(std::isinf(result.real) && result.real < 0);
}

TEST(ExpressionEvaluator, VariablesAndStatements)
{
    Value result;
    // The value of the last statement becomes the result: x is 4, so x * x is 16.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("x = 4; x * x", &result), 0);
    EXPECT_EQ(result.integer, 16);
    // Names are matched without regard to case, so "X" and "x" are the same variable.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("X = 4; x", &result), 0);
    EXPECT_EQ(result.integer, 4);
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("x = 1 + 2; x", &result), 0);
    EXPECT_EQ(result.integer, 3);
    // With trailing empty statements the result is 0, not the 1 of the first statement.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("1; ; ", &result), 0);
    EXPECT_EQ(result.integer, 0);
    // The first failing statement ends the call.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("1/0; 2", &result), 9);
    // Only a name may stand left of '='. A number there is a syntax error, code 2.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("1 = 2", &result), 2);

    // A caller's list keeps its values across calls.
    ExpressionEvaluator::VariableList list;
    // Passing the list as a third argument keeps rate and base in it after the call returns.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("rate = 0.5; base = 10", &result, &list), 0);
    // An unknown name y fails with code 3 even when a list is given.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("base * rate + y", &result, &list), 3);
    // A chained assignment sets both a and b to 2, so the result is 10 * 0.5 * 2 * 2 = 20.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("a = b = 2; base * rate * a * b", &result, &list), 0);
    EXPECT_DOUBLE_EQ(result.toReal(), 20);
    // Four entries are expected: rate, base, a and b. The failed lookup of y added nothing.
    EXPECT_EQ(list.count(), 4);
    // valueOf matches names without regard to case: "RATE" finds rate, stored as real 0.5.
    EXPECT_EQ(list.valueOf("RATE").real, 0.5);
    // A private list does not leak into the next call.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("q = 1", &result), 0);
    // Without a list each call starts with no variables, so q is unknown here and the code is 3.
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate("q", &result), 3);
}

TEST(ExpressionEvaluator, NoTextIsOutOfMemory)
{
    Value result;
    EXPECT_EQ(ExpressionEvaluator::exprEvaluate(nullptr, &result), 8);
}

// Deep nesting and long chains are reduced without recursion.
TEST(ExpressionEvaluator, DeepNestingAndLongInput)
{
    // Depth of the nesting, the run of negations and the length of the sum chain below.
    const int depth = 200000;
    std::string nested(depth, '(');
    nested += "1";
    nested += std::string(depth, ')');
    Value result;
    ASSERT_EQ(ExpressionEvaluator::exprEvaluate(nested.c_str(), &result), 0);
    EXPECT_EQ(result.integer, 1);

    // An even count of minus signs, 200000, cancels out, so the value is 1.
    std::string negations(depth, '-');
    negations += "1";
    ASSERT_EQ(ExpressionEvaluator::exprEvaluate(negations.c_str(), &result), 0);
    EXPECT_EQ(result.integer, 1);

    std::string sum = "0";
    for (int i = 0; i < depth; ++i)
        sum += "+1";
    ASSERT_EQ(ExpressionEvaluator::exprEvaluate(sum.c_str(), &result), 0);
    // Each of the 200000 "+1" terms adds one to the leading 0, giving exactly depth.
    EXPECT_EQ(result.integer, depth);
}
