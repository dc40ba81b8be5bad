// Sheets read on several threads while they change.
#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "SheetTestSupport.h"
#include "spreadsheet/CellLifetime.h"
#include "spreadsheet/Spreadsheet.h"

TEST(SheetThreads, ARefreshDuringAComputationIsNotLost)
{
    // A1 reads B1, which reads C1 and then sums a long column (ranges are
    // read in order): the refresh comes at times spread over the computation.
    QByteArray csv = "=B1,=SUM(C1:C1)+SUM(D1:D40000),1,1\n";
    for (int r = 1; r < 40000; ++r)
        csv += ",,,1\n";
    auto sheet = sheettest::sheetFrom(csv);
    Cell* a1 = sheet->cellWithinSheet(0, 0);
    Cell* b1 = sheet->cellWithinSheet(0, 1);
    Cell* c1 = sheet->cellWithinSheet(0, 2);
    for (int round = 0; round < 48; ++round) {
        sheet->refresh();
        std::thread reader([a1, sheet] { a1->displayValue(sheet.get()); });
        std::this_thread::sleep_for(std::chrono::microseconds(125 * round));
        c1->setValue(QString::number(round + 2));
        sheet->refresh();
        reader.join();
        // Whatever the reader computed, the refresh left B1 to be computed again.
        const QString seen = b1->displayValue(sheet.get());
        sheet->refresh();
        ASSERT_EQ(seen, b1->displayValue(sheet.get())) << "round " << round;
        ASSERT_EQ(a1->displayValue(sheet.get()), seen);
    }
}

TEST(SheetThreads, DisplaysAreReadWhileTheMainThreadEdits)
{
    QByteArray csv;
    for (int r = 1; r <= 40; ++r) {
        const QByteArray n = QByteArray::number(r);
        csv += n + ",=A" + n + "*2,=SUM(A1:B" + n + "),text " + n + ",=D" + n + "&C" + n + "\n";
    }
    auto sheet = sheettest::sheetFrom(csv);

    std::atomic<bool> stop {false};
    std::atomic<int> passes {0};
    std::thread reader([&] {
        while (!stop) {
            // Cells looked up under the guard stay valid until it ends.
            const CellLifetime::Guard guard;
            const int rows = sheet->rowCount();
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < 6; ++c) {
                    if (Cell* cell = sheet->cellWithinSheet(r, c))
                        cell->displayValue(sheet.get());
                }
            }
            // A save takes the cells under the sheet's lock and writes them
            // outside it, while the edits go on.
            if (passes++ % 4 == 0)
                EXPECT_FALSE(sheet->csvContents().isEmpty());
        }
    });
    for (int round = 0; round < 120; ++round) {
        switch (round % 7) {
        case 0:
            sheet->insertRowAt(round % 30);
            break;
        case 1:
            sheet->deleteRowAt(round % 30);
            break;
        case 2:
            sheet->insertColumnAt(1);
            break;
        case 3:
            sheet->deleteColumnAt(1);
            break;
        case 4:
            // Copies of rows 2 and 3, then of columns 1 and 2.
            sheet->pasteRowAt(round % 30, 2, 2);
            sheet->pasteColumnAt(4, 1, 2);
            break;
        case 5:
            sheet->loadFromContents(csv, QStringLiteral("csv"), nullptr);
            break;
        case 6: {
            // A revert on the document queue; its old cells go on the main thread.
            std::thread queue([&] { sheet->loadFromContents(csv, QStringLiteral("csv"), nullptr); });
            queue.join();
            QCoreApplication::processEvents();
            break;
        }
        }
        sheet->cellAtRow(round % 30, 0)->setValue(QString::number(round));
        sheet->refresh();
        // Let the reader make some way through the sheet before the next edit.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // On a busy machine the reader may not have been given a processor yet:
    // it reads at least once before it is stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (passes.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    reader.join();
    EXPECT_GT(passes.load(), 0);
    EXPECT_EQ(CellLifetime::waitingCount(), size_t(0));
}

TEST(SheetThreads, RoomMadeOnAnotherThreadAddsNoRowAndLosesNone)
{
    QByteArray csv;
    for (int r = 1; r <= 300; ++r)
        csv += QByteArray::number(r) + ",text " + QByteArray::number(r) + "\n";
    auto sheet = sheettest::sheetFrom(csv);
    auto same = sheettest::sheetFrom(csv); // gets the same edits, without room made

    sheet->reserveRows(5000);
    EXPECT_GE(sheet->rowCapacity(), 5000);
    EXPECT_EQ(sheet->rowCount(), 300);
    EXPECT_EQ(sheet->rowDefinitionCount(), 300);
    EXPECT_EQ(sheet->csvContents(), same->csvContents());

    std::atomic<bool> stop {false};
    std::thread roomMaker([&] {
        for (int rows = 5000; !stop && rows < 60000; rows += 50)
            sheet->reserveRows(rows);
    });
    for (int round = 0; round < 400; ++round) {
        for (Spreadsheet* edited : {sheet.get(), same.get()}) {
            switch (round % 5) {
            case 0:
                edited->insertRowAt(round % 250);
                break;
            case 1:
                edited->deleteRowAt(round % 200);
                break;
            case 2:
                // Reading past the end grows the sheet.
                edited->cellAtRow(edited->rowCount() + 3, 1)->setValue(QString::number(round));
                break;
            case 3:
                edited->resizeWithX(26, edited->rowCount() + 40);
                break;
            case 4:
                if (round % 100 == 4)
                    edited->loadFromContents(csv, QStringLiteral("csv"), nullptr);
                break;
            }
            edited->cellAtRow(round % 280, 0)->setValue(QString::number(round));
        }
        if (round % 40 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    roomMaker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->rowCount(), same->rowCount());
    EXPECT_EQ(sheet->rowDefinitionCount(), same->rowDefinitionCount());
    EXPECT_EQ(sheet->csvContents(), same->csvContents());
}
