// Applies any bytes as a formatting sidecar to a small sheet, then writes the
// sidecar again.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QUrl>

#include "spreadsheet/Spreadsheet.h"
#include "spreadsheet/SpreadsheetMetadata.h"

// A fresh sheet each run, filled from the same fixed two-row CSV text, so every input meets the
// same cells, among them a formula.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(QStringLiteral("/nonexistent/fuzz.csv")));
    sheet->loadFromContents("a,1,2%\n$3,=A1,x\n", QStringLiteral("csv"), nullptr);
    SpreadsheetMetadata::load(bytes, *sheet);
    // Whatever the sidecar says, no column definition may end with a negative width.
    for (int c = 0; c < sheet->columnDefinitionCount(); ++c) {
        if (sheet->columnDefinition(c).width() < 0)
            std::abort();
    }
    const QByteArray written = SpreadsheetMetadata::contents(*sheet);
    // The written sidecar must open with the Tabulon element even when the input was not one.
    if (!written.startsWith("<Tabulon>"))
        std::abort();
    return 0;
}
