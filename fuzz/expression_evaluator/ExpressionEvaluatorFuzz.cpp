// Feeds arbitrary text to the expression evaluator, with and without a
// variable list; any crash, hang or sanitizer report is a fault.
#include <cstdint>
#include <string>

#include "spreadsheet/ExpressionEvaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ExpressionEvaluator::Value result;
    ExpressionEvaluator::exprEvaluate(text.c_str(), &result);
    ExpressionEvaluator::VariableList variables;
    ExpressionEvaluator::exprEvaluate(text.c_str(), &result, &variables);
    ExpressionEvaluator::exprEvaluate(text.c_str(), &result, &variables);
    return 0;
}
