// Sheets read on several threads while they change.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "spreadsheet/SheetContext.h"
#include "spreadsheet/Spreadsheet.h"
#include "tests/spreadsheet/SheetTestSupport.h"

namespace {

struct CurrentSheet
{
    explicit CurrentSheet(const std::shared_ptr<Spreadsheet>& sheet)
    {
        SheetContext::current()->setCurrentSheet(sheet);
    }
    ~CurrentSheet() { SheetContext::current()->setCurrentSheet(nullptr); }
};

} // namespace

TEST(SheetThreads, ARefreshDuringAComputationIsNotLost)
{
    // A1 reads B1, which reads C1 and then sums a long column (ranges are
    // read in order): the refresh comes at times spread over the computation.
    QByteArray csv = "=B1,=SUM(C1:C1)+SUM(D1:D40000),1,1\n";
    for (int r = 1; r < 40000; ++r)
        csv += ",,,1\n";
    auto sheet = sheettest::sheetFrom(csv);
    CurrentSheet current(sheet);
    Cell* a1 = sheet->cellWithinSheet(0, 0);
    Cell* b1 = sheet->cellWithinSheet(0, 1);
    Cell* c1 = sheet->cellWithinSheet(0, 2);
    for (int round = 0; round < 48; ++round) {
        sheet->refresh();
        std::thread reader([a1] { a1->displayValue(); });
        std::this_thread::sleep_for(std::chrono::microseconds(125 * round));
        c1->setValue(QString::number(round + 2));
        sheet->refresh();
        reader.join();
        // Whatever the reader computed, the refresh left B1 to be computed again.
        const QString seen = b1->displayValue();
        sheet->refresh();
        ASSERT_EQ(seen, b1->displayValue()) << "round " << round;
        ASSERT_EQ(a1->displayValue(), seen);
    }
}
