// Opens a CSV sheet with its formatting sidecar as the application does and
// writes every cell's display value, formulas computed, as CSV to standard
// output: one line per row up to the last row holding a value.
//
//   sheet_display FILE.csv
#include <cstdio>

#include <QCoreApplication>
#include <QUrl>

#include "spreadsheet/Spreadsheet.h"

namespace {

void appendField(QByteArray& out, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')) {
        QByteArray quoted = bytes;
        quoted.replace("\"", "\"\"");
        out += '"' + quoted + '"';
    } else {
        out += bytes;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: sheet_display FILE.csv\n");
        return 2;
    }
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (!sheet->open()) {
        std::fprintf(stderr, "sheet_display: cannot open %s\n", argv[1]);
        return 1;
    }
    const Pair box = sheet->contentBox();
    QByteArray out;
    for (int row = 0; row <= box.y(); ++row) {
        for (int column = 0; column <= box.x(); ++column) {
            if (column > 0)
                out += ',';
            if (Cell* cell = sheet->cellWithinSheet(row, column))
                appendField(out, cell->displayValue(sheet.get()));
        }
        out += '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}
