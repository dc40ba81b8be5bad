// Reads any bytes as a sheet, then checks that what the sheet writes reads
// back to the same file.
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
    if (again->csvContents() != written)
        std::abort();
    return 0;
}
