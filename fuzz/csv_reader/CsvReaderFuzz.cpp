// Reads any bytes as a sheet, then checks that what the sheet writes reads
// back as the same sheet: the same values, and the same file when written
// again (so with the same separator wherever one is written).
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QUrl>

#include "spreadsheet/Spreadsheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/nonexistent/fuzz.csv"));
    auto sheet = std::make_shared<Spreadsheet>(url);
    sheet->loadFromContents(bytes, QStringLiteral("csv"), nullptr);
    for (int r = 0; r < std::min(sheet->rowCount(), 64); ++r) {
        for (int c = 0; c < std::min(sheet->cellCount(r), 64); ++c) {
            if (Cell* cell = sheet->existingCell(r, c)) // the cells the text made, no empty ones
                cell->displayValue(sheet.get());
        }
    }
    const QByteArray written = sheet->csvContents();
    auto again = std::make_shared<Spreadsheet>(url);
    again->loadFromContents(written, QStringLiteral("csv"), nullptr);
    for (int r = 0; r < std::min(std::max(sheet->rowCount(), again->rowCount()), 256); ++r) {
        for (int c = 0; c < 64; ++c) {
            const Cell* before = sheet->existingCell(r, c);
            const Cell* after = again->existingCell(r, c);
            if ((before ? before->valueUtf8() : std::string())
                != (after ? after->valueUtf8() : std::string()))
                std::abort();
        }
    }
    if (again->csvContents() != written)
        std::abort();
    return 0;
}
