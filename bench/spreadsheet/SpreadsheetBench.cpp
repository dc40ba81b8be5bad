// Opens a generated CSV sheet of ROWS x 26 cells (about 20 MB at 100,000
// rows) with its formatting sidecar, reads every display value and saves it;
// then has LibreOffice headless convert the same CSV to CSV, in one run, and
// prints both times, their ratio and our heap bytes per cell. Goal: ours at
// most 0.25 of LibreOffice's time; exits 1 when missed.
//
//   bench_spreadsheet [--rows N] [--folder PATH] [--no-peer]
#include <cstdio>
#include <malloc.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "spreadsheet/SheetContext.h"
#include "spreadsheet/SmallObjectPool.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

constexpr int Columns = 26;

// The allocator's heap and the blocks cells are made in.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + SmallObjectPool::bytesHeld();
}

// Numbers, amounts, percentages, words and a few quoted texts, as a ledger
// exported from elsewhere would hold.
QByteArray generateCsv(int rows)
{
    static const char* const words[] = {"north", "south", "budget", "travel", "invoice", "total", "Grüße",
        "paid", "open", "meeting", "rent", "office", "cell", "q3", "n/a"};
    QRandomGenerator random(42);
    QByteArray csv;
    csv.reserve(qsizetype(rows) * 210);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < Columns; ++c) {
            switch ((c + r) % 6) {
            case 0:
                csv += QByteArray::number(random.bounded(100000));
                break;
            case 1:
                csv += QByteArray::number(random.bounded(1000000) / 100.0, 'f', 2);
                break;
            case 2:
                csv += words[random.bounded(int(std::size(words)))];
                break;
            case 3:
                csv += QByteArray::number(random.bounded(-5000, 5000));
                break;
            case 4:
                csv += "\"" + QByteArray(words[random.bounded(int(std::size(words)))]) + ", "
                    + QByteArray::number(random.bounded(100)) + "\"";
                break;
            default:
                csv += QByteArray::number(random.bounded(1000)) + "."
                    + QByteArray::number(random.bounded(10));
                break;
            }
            csv += ',';
        }
        csv += '\n';
    }
    return csv;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rows = 100000;
    QString folder;
    bool peer = true;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rows") && i + 1 < arguments.size())
            rows = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--folder") && i + 1 < arguments.size())
            folder = arguments[++i];
        else if (arguments[i] == QLatin1String("--no-peer"))
            peer = false;
    }
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);
    const QString csvPath = QDir(folder).filePath(QStringLiteral("ledger.csv"));
    const QByteArray csv = generateCsv(rows);
    bench::writeFile(csvPath, csv);
    {
        // The sidecar as the editor leaves it: widths and some styled cells.
        auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(csvPath));
        if (!sheet->open())
            qFatal("cannot open the sheet");
        sheet->setColumnWidth(2, 140);
        for (int r = 0; r < rows; r += 7) {
            sheet->cellAtRow(r, 1)->setBoldFont(true);
            sheet->cellAtRow(r, 5)->setBackground(3);
        }
        if (!sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting))
            qFatal("cannot save the sheet");
    }
    const qint64 sidecarSize
        = QFileInfo(QDir(folder).filePath(QStringLiteral(".ledger.csv.metadata"))).size();

    const size_t heapBefore = heapInUse();
    QElapsedTimer timer;
    timer.start();
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(csvPath));
    if (!sheet->open())
        qFatal("cannot open the sheet");
    const double openSeconds = timer.nsecsElapsed() / 1e9;
    const size_t heapOpen = heapInUse();
    qint64 characters = 0;
    for (int r = 0; r < sheet->rowCount(); ++r) {
        for (int c = 0; c < sheet->cellCount(r); ++c) {
            if (Cell* cell = sheet->cellWithinSheet(r, c))
                characters += cell->displayValue(sheet.get()).size();
        }
    }
    const double readSeconds = timer.nsecsElapsed() / 1e9 - openSeconds;
    const size_t heapRead = heapInUse();
    sheet->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    if (!sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting))
        qFatal("cannot save the sheet");
    const double ours = timer.nsecsElapsed() / 1e9;
    const double cells = double(rows) * Columns;

    std::printf("sheet: %d x %d cells, CSV %.1f MB, sidecar %.1f MB\n", rows, Columns, csv.size() / 1e6,
        sidecarSize / 1e6);
    std::printf("ours: %.2f s (open %.2f, read every display value %.2f, save %.2f); %lld characters shown\n",
        ours, openSeconds, readSeconds, ours - openSeconds - readSeconds, static_cast<long long>(characters));
    std::printf("memory: %.1f bytes per cell after open, %.1f after reading every display value\n",
        (heapOpen - heapBefore) / cells, (heapRead - heapBefore) / cells);
    {
        // The CSV steps alone, on the file just used.
        QFile file(csvPath);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QElapsedTimer step;
        step.start();
        sheet->loadFromContents(bytes, QStringLiteral("csv"), nullptr);
        const double csvRead = step.nsecsElapsed() / 1e9;
        step.restart();
        const QByteArray written = sheet->csvContents();
        std::printf("CSV alone: read %.2f s, write %.2f s\n", csvRead, step.nsecsElapsed() / 1e9);
    }
    if (!peer) {
        std::printf("peer not run (--no-peer): goal of 0.25 or less not checked\n");
        return 0;
    }
    bench::printPeerVersion(QStringLiteral("soffice"), {QStringLiteral("--version")});
    const double libreOffice = bench::timeLibreOfficeCsvConversion(folder, csvPath);
    std::printf("LibreOffice headless CSV to CSV: %.2f s\n", libreOffice);
    return bench::meetsGoal("ours / LibreOffice", ours / libreOffice, 0.25) ? 0 : 1;
}
