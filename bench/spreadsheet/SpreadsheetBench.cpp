// Opens a generated CSV sheet of ROWS x 26 cells (about 20 MB at 100,000
// rows) with its formatting sidecar, reads every display value and saves it;
// LibreOffice headless converts the same CSV to CSV. The two take turns for
// RUNS runs (the peer first in odd runs); prints each run, the medians and
// ranges of both times and of their ratio, and our heap bytes per cell.
// Goal: ours at most 0.25 of LibreOffice's time (the median of the runs'
// ratios); exits 1 when missed.
//
//   bench_spreadsheet [--rows N] [--runs N] [--folder PATH] [--no-peer]
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchSupport.h"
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

// Opens the sheet, reads every display value and saves it; prints the
// steps (and with `details`, the memory and the CSV steps alone) and answers
// the seconds.
double timeOurs(const QString& csvPath, int rows, bool details)
{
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

    std::printf("ours: %.2f s (open %.2f, read every display value %.2f, save %.2f); %lld characters shown\n",
        ours, openSeconds, readSeconds, ours - openSeconds - readSeconds, static_cast<long long>(characters));
    if (!details)
        return ours;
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
    return ours;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rows = 100000;
    QString folder;
    bool peer = true;
    int runs = 3;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rows") && i + 1 < arguments.size())
            rows = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--folder") && i + 1 < arguments.size())
            folder = arguments[++i];
        else if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size())
            runs = std::max(1, arguments[++i].toInt());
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

    std::printf("sheet: %d x %d cells, CSV %.1f MB, sidecar %.1f MB\n", rows, Columns, csv.size() / 1e6,
        sidecarSize / 1e6);
    if (peer) {
        bench::printPeerVersion(QStringLiteral("soffice"), {QStringLiteral("--version")});
        std::printf(
            "peer: soffice --headless --convert-to csv of the same file, a profile of its own set up by "
            "an untimed conversion first; %d runs, taking turns; %s\n",
            runs, bench::cpusAndLoad().constData());
    }
    std::fflush(stdout);
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        const bool peerFirst = peer && run % 2 == 1;
        if (peerFirst)
            theirs.push_back(bench::timeLibreOfficeCsvConversion(folder, csvPath));
        ours.push_back(timeOurs(csvPath, rows, run == 0));
        if (peer && !peerFirst)
            theirs.push_back(bench::timeLibreOfficeCsvConversion(folder, csvPath));
        if (peer) {
            ratios.push_back(ours.back() / theirs.back());
            std::printf("run %d: ours %.2f s, LibreOffice headless CSV to CSV %.2f s, ratio %.3f\n", run + 1,
                ours.back(), theirs.back(), ratios.back());
            std::fflush(stdout);
        }
    }
    std::printf("medians (ranges) of %d runs; %s\n", runs, bench::cpusAndLoad().constData());
    std::printf("ours: %s s\n", bench::medianRange(bench::spread(ours), 2).constData());
    if (!peer) {
        std::printf("peer not run (--no-peer): goal of 0.25 or less not checked\n");
        return 0;
    }
    std::printf("LibreOffice: %s s\n", bench::medianRange(bench::spread(theirs), 2).constData());
    std::printf("ratio ours / LibreOffice: %s\n", bench::medianRange(bench::spread(ratios), 3).constData());
    return bench::meetsGoal("ours / LibreOffice (median of the runs)", bench::spread(ratios).median, 0.25)
        ? 0
        : 1;
}
