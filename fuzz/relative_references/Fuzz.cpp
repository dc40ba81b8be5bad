// Feeds arbitrary formulas to the R1C1 rewriter at a cell chosen by the first
// two bytes; any crash or sanitizer report is a fault, and so is a change to
// a formula that holds no relative reference at all.
#include <cstdint>

#include <QString>

#include "cloud_google/RelativeReferences.h"
#include "spreadsheet/Pair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 64 * 1024)
        return 0;
    const Pair cell(data[0], data[1] * 97);
    const QString formula = QString::fromUtf8(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    const QString rewritten = RelativeReferences::toA1(formula, cell);
    if (!formula.contains(QLatin1String("R[")) && !formula.contains(QLatin1String("RC["))
        && rewritten != formula)
        __builtin_trap();
    return 0;
}
