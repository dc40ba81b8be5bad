// Formula benchmarks, each against its peer in one run:
//
//   bench_formula chain [--rows N] [--runs N] [--no-peer]
//     N rows x 5 columns: row 1 numbers, every later cell "=<column to the
//     left><row above>+1" (A wraps to E). Opens the sheet, reads every display
//     value, changes A1 and reads the last cell; HyperFormula (node, from
//     bench/formula/hyperformula after `npm install` there) does the same.
//     Both start from the same CSV file on disk: each reads and parses it
//     inside its own timing. Goal: ours at most 0.07 of HyperFormula's time.
//
//   bench_formula running [--rows N] [--runs N] [--no-peer]
//     N rows x 2 columns: amounts in A, their running total
//     "=SUM(A$1:A<r>)" in B, the usual balance column. Opens the sheet and
//     reads every display value (evaluate), then changes A1 and reads every
//     display value again (change and read); HyperFormula does the same
//     from the same file, and LibreOffice headless converts it to CSV with
//     its formulas evaluated (a figure only). Goals: evaluate at most 0.5
//     and change and read at most 1 of HyperFormula's times.
//
//   bench_formula ledger [--rows N] [--runs N] [--no-peer]
//     N rows (default 50,000) x 12 columns of a household ledger: amounts,
//     quantities, prices, line totals, tax rates and taxes, IFs, a running
//     total by range and a running balance by chain, a division guarded by
//     IF. Opens the sheet and reads every display value, then changes A1 as
//     the grid stores a typed value and reads every display value again;
//     HyperFormula does the same from the same file. Default 5 runs. Goal:
//     change and read at most 0.1 of HyperFormula's time. The index of which
//     formulas read which cells is made on another thread from the end of
//     the open on: what of it overlaps the first read counts in evaluate,
//     what is left when A1 changes counts in change and read.
//
//   bench_formula grid [--rows N] [--runs N] [--no-peer]
//     N rows x 26 columns: 24 numbers, "=A<r>+B<r>*2" and "=SUM(A<r>:X<r>)"
//     per row. Opens, reads every display value and saves; then inserts one
//     row at the top; then runs sheet_display on the file. LibreOffice
//     headless converts the same CSV to CSV with its formulas evaluated.
//     Goal: ours at most 0.12 of LibreOffice's time.
//
// With --runs N (default 3, for ledger 5), ours and the peer take turns N times (ours
// first in even runs); prints each run, then the medians and ranges of both
// and of the runs' ratios; the goal applies to the median ratio. Exits 1 when
// a goal is missed.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include "BenchSupport.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

QByteArray letter(int column)
{
    return QByteArray(1, char('A' + column));
}

std::shared_ptr<Spreadsheet> openSheet(const QString& path)
{
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    if (!sheet->open())
        qFatal("cannot open %s", qPrintable(path));
    return sheet;
}

// Every cell of the sheet's content, as the peers read theirs.
__attribute__((noinline)) qint64 readEveryDisplayValue(Spreadsheet& sheet)
{
    qint64 characters = 0;
    const Pair box = sheet.contentBox();
    for (int r = 0; r <= box.y(); ++r) {
        for (int c = 0; c <= box.x(); ++c) {
            if (Cell* cell = sheet.cellWithinSheet(r, c))
                characters += cell->displayValue(&sheet).size();
        }
    }
    return characters;
}

// Apart, so that a profiler can tell this reading from the others.
__attribute__((noinline)) QString displayValueAt(Spreadsheet& sheet, int row, int column)
{
    return sheet.cellWithinSheet(row, column)->displayValue(&sheet);
}

double seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// Times opening the sheet and reading every display value (seconds since
// `timer` started, which goes on running).
std::shared_ptr<Spreadsheet> openAndRead(
    const QString& path, QElapsedTimer& timer, double* opened, double* read)
{
    timer.start();
    auto sheet = openSheet(path);
    *opened = seconds(timer);
    readEveryDisplayValue(*sheet);
    *read = seconds(timer);
    return sheet;
}

constexpr double kChainGoal = 0.07;
constexpr double kGridGoal = 0.12;
constexpr double kRunningEvaluateGoal = 0.5;
constexpr double kRunningChangeGoal = 1.0;
constexpr double kLedgerChangeGoal = 0.1;

// One run's totals: ours and the peer's seconds (0 when the peer did not run).
// The running totals case times two phases: evaluate here, change and read
// in `oursChange` and `peerChange`.
struct Round
{
    double ours = 0;
    double peer = 0;
    bool peerRan = false;
    double oursChange = 0;
    double peerChange = 0;
};

// HyperFormula's figures for the file, from chain.mjs (which reads any file
// of numbers and formulas without quotes); none when it did not run.
std::optional<QJsonObject> runHyperFormula(const QString& path, const QStringList& options = {})
{
    QProcess node;
    node.setWorkingDirectory(QStringLiteral(FOLIVANT_HYPERFORMULA_DIR));
    node.start(QStringLiteral("node"), QStringList {QStringLiteral("chain.mjs"), path} + options);
    if (!node.waitForFinished(-1) || node.exitCode() != 0) {
        std::printf("HyperFormula: not run (%s)\n", node.readAllStandardError().left(300).constData());
        return std::nullopt;
    }
    return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}

Round chain(int rows, bool peer, const QString& folder, bool peerFirst)
{
    const int columns = 5;
    QByteArray csv;
    for (int c = 0; c < columns; ++c)
        csv += QByteArray::number(c + 1) + (c + 1 < columns ? "," : "\n");
    for (int r = 2; r <= rows; ++r) {
        for (int c = 0; c < columns; ++c)
            csv += "=" + letter((c + columns - 1) % columns) + QByteArray::number(r - 1) + "+1"
                + (c + 1 < columns ? "," : "\n");
    }
    const QString path = QDir(folder).filePath(QStringLiteral("chain.csv"));
    bench::writeFile(path, csv);
    std::optional<QJsonObject> result;
    const auto runPeer = [&] { result = runHyperFormula(path); };
    if (peer && peerFirst)
        runPeer();
    QElapsedTimer timer;
    double opened = 0;
    double loaded = 0;
    const double cpuStart = bench::ownProcessorSeconds();
    auto sheet = openAndRead(path, timer, &opened, &loaded);
    const double cpuLoaded = bench::ownProcessorSeconds();
    timer.restart();
    sheet->cellWithinSheet(0, 0)->setValue(QStringLiteral("10"));
    sheet->refresh();
    const double refreshed = seconds(timer);
    const QString last = displayValueAt(*sheet, rows - 1, columns - 1);
    const double changed = seconds(timer);
    const double cpuChanged = bench::ownProcessorSeconds();
    sheet.reset();
    if (peer && !peerFirst)
        runPeer();
    std::printf("chain %d x %d (%d formulas)%s\n", rows, columns, (rows - 1) * columns,
        peer ? (peerFirst ? ", HyperFormula first" : ", ours first") : "");
    std::printf(
        "ours: load and evaluate %.3f s (open %.3f), change A1 and read the last cell %.3f s (refresh "
        "%.3f; %s)\n",
        loaded, opened, changed, refreshed, qPrintable(last));
    std::printf("ours, processor time (user and system, every thread): load %.3f s, change %.3f s\n",
        cpuLoaded - cpuStart, cpuChanged - cpuLoaded);
    if (!result)
        return {loaded + changed};
    const double peerLoad = result->value(QStringLiteral("load")).toDouble();
    const double peerChange = result->value(QStringLiteral("change")).toDouble();
    std::printf("HyperFormula (from the same file): load and evaluate %.3f s, change A1 and read the last "
                "cell %.3f s (%g)\n",
        peerLoad, peerChange, result->value(QStringLiteral("last")).toDouble());
    std::printf(
        "ratio ours / HyperFormula: load %.3f, change %.3f\n", loaded / peerLoad, changed / peerChange);
    const double peerLoadCpu = result->value(QStringLiteral("loadCpu")).toDouble();
    const double peerChangeCpu = result->value(QStringLiteral("changeCpu")).toDouble();
    std::printf("HyperFormula, processor time: load %.3f s, change %.3f s; ratio ours / HyperFormula in all "
                "%.3f\n",
        peerLoadCpu, peerChangeCpu, (cpuChanged - cpuStart) / (peerLoadCpu + peerChangeCpu));
    std::printf("ratio ours / HyperFormula in all: %.3f\n", (loaded + changed) / (peerLoad + peerChange));
    std::fflush(stdout);
    return {loaded + changed, peerLoad + peerChange, true};
}

// Opens the sheet at `path` and reads every display value (evaluate), then
// changes A1 as the grid stores a typed value and reads every display value
// again (change and read); HyperFormula does the same from the same file,
// and with `libreOffice` LibreOffice headless converts it (a figure only).
Round evaluateThenChange(const char* name, const QString& path, int rows, int column, bool peer,
    const QString& folder, bool peerFirst, bool libreOffice)
{
    std::optional<QJsonObject> result;
    double libreOfficeTime = 0;
    const auto runPeer = [&] {
        result = runHyperFormula(path, {QStringLiteral("--read-all")});
        if (libreOffice)
            libreOfficeTime = bench::timeLibreOfficeCsvConversion(
                folder, path, QStringLiteral("CSV:44,34,76,1,,1033,false,true,false,false,false,-1,true"));
    };
    if (peer && peerFirst)
        runPeer();
    QElapsedTimer timer;
    double opened = 0;
    double evaluated = 0;
    auto sheet = openAndRead(path, timer, &opened, &evaluated);
    timer.restart();
    sheet->cellWithinSheet(0, 0)->setValue(QStringLiteral("10"));
    sheet->cellChanged(0, 0);
    const double marked = seconds(timer);
    readEveryDisplayValue(*sheet);
    const double changed = seconds(timer);
    const QString last = displayValueAt(*sheet, rows - 1, column);
    // A second change: what reads which cell is known by now.
    timer.restart();
    sheet->cellWithinSheet(1, 0)->setValue(QStringLiteral("20"));
    sheet->cellChanged(1, 0);
    readEveryDisplayValue(*sheet);
    const double changedAgain = seconds(timer);
    sheet.reset();
    if (peer && !peerFirst)
        runPeer();
    std::printf("%s%s\n", name, peer ? (peerFirst ? ", peers first" : ", ours first") : "");
    std::printf("ours: load and evaluate %.3f s (open %.3f), change A1 and read every cell %.3f s (marking "
                "what reads A1 %.3f; %s); then A2 and every cell %.3f s\n",
        evaluated, opened, changed, marked, qPrintable(last), changedAgain);
    if (!result)
        return {evaluated, 0, false, changed};
    const double peerLoad = result->value(QStringLiteral("load")).toDouble();
    const double peerChange = result->value(QStringLiteral("change")).toDouble();
    std::printf("HyperFormula (from the same file): load and evaluate %.3f s, change A1 and read every cell "
                "%.3f s (%g)\n",
        peerLoad, peerChange, result->value(QStringLiteral("last")).toDouble());
    if (libreOffice)
        std::printf("LibreOffice headless CSV to CSV with formulas: %.3f s; ratio ours / LibreOffice "
                    "(evaluate) %.3f\n",
            libreOfficeTime, libreOfficeTime > 0 ? evaluated / libreOfficeTime : 0.0);
    std::printf("ratio ours / HyperFormula: evaluate %.3f, change and read %.3f\n", evaluated / peerLoad,
        changed / peerChange);
    std::fflush(stdout);
    return {evaluated, peerLoad, true, changed, peerChange};
}

Round running(int rows, bool peer, const QString& folder, bool peerFirst)
{
    QRandomGenerator random(11);
    QByteArray csv;
    csv.reserve(qsizetype(rows) * 32);
    for (int r = 1; r <= rows; ++r) {
        csv += QByteArray::number((random.bounded(200000) - 100000) / 100.0, 'f', 2) + ",=SUM(A$1:A"
            + QByteArray::number(r) + ")\n";
    }
    const QString path = QDir(folder).filePath(QStringLiteral("running.csv"));
    bench::writeFile(path, csv);
    const QByteArray name
        = "running totals " + QByteArray::number(rows) + " rows (" + QByteArray::number(rows) + " formulas)";
    return evaluateThenChange(name.constData(), path, rows, 1, peer, folder, peerFirst, true);
}

// A household ledger of `rows` rows by 12 columns: an amount, a quantity, a
// price, their line total, a tax rate, the tax, the gross, the amount as
// income or as expense (IFs), the running total of the amounts, the running
// balance of the gross (a chain) and the tax's share of that balance (a
// division guarded by IF).
Round ledger(int rows, bool peer, const QString& folder, bool peerFirst)
{
    QRandomGenerator random(69);
    const double rates[] = {0.05, 0.075, 0.2};
    QByteArray csv;
    csv.reserve(qsizetype(rows) * 200);
    for (int r = 1; r <= rows; ++r) {
        const QByteArray n = QByteArray::number(r);
        csv += QByteArray::number((random.bounded(400000) - 200000) / 100.0, 'f', 2) + ','
            + QByteArray::number(1 + random.bounded(20)) + ','
            + QByteArray::number(random.bounded(100000) / 100.0, 'f', 2) + ",=B" + n + "*C" + n + ','
            + QByteArray::number(rates[random.bounded(3)]) + ",=D" + n + "*E" + n + ",=D" + n + "+F" + n
            + ",\"=IF(A" + n + ">0,A" + n + ",0)\",\"=IF(A" + n + "<0,0-A" + n + ",0)\",=SUM(A$1:A" + n + "),"
            + (r == 1 ? QByteArray("=G1") : "=K" + QByteArray::number(r - 1) + "+G" + n) + ",\"=IF(K" + n
            + ">0,F" + n + "/K" + n + "*100,0)\"\n";
    }
    const QString path = QDir(folder).filePath(QStringLiteral("ledger.csv"));
    bench::writeFile(path, csv);
    const QByteArray name
        = "ledger " + QByteArray::number(rows) + " x 12 (" + QByteArray::number(rows * 8) + " formulas)";
    return evaluateThenChange(name.constData(), path, rows, 11, peer, folder, peerFirst, false);
}

Round grid(int rows, bool peer, const QString& folder, bool peerFirst)
{
    QRandomGenerator random(7);
    QByteArray csv;
    csv.reserve(qsizetype(rows) * 160);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < 24; ++c)
            csv += QByteArray::number(random.bounded(100000) / 100.0, 'f', 2) + ',';
        const QByteArray n = QByteArray::number(r);
        csv += "=A" + n + "+B" + n + "*2,\"=SUM(A" + n + ":X" + n + ")\"\n";
    }
    const QString path = QDir(folder).filePath(QStringLiteral("grid.csv"));
    // Both start from the file as made here, alone (ours saves over it and
    // writes its formatting beside it, hundreds of MB that a later open would
    // read), with nothing of the other's still being written to the disk.
    const auto startFromTheFile = [&] {
        for (const QString& companion :
            QDir(folder).entryList({QStringLiteral(".grid.csv*")}, QDir::Files | QDir::Hidden))
            QFile::remove(QDir(folder).filePath(companion));
        bench::writeFile(path, csv);
        ::sync();
    };
    double libreOffice = 0;
    double libreOfficeProcessor = 0;
    const auto runPeer = [&] {
        startFromTheFile();
        // Import option 13 evaluates the formulas of the CSV file.
        libreOffice = bench::timeLibreOfficeCsvConversion(folder, path,
            QStringLiteral("CSV:44,34,76,1,,1033,false,true,false,false,false,-1,true"),
            &libreOfficeProcessor);
    };
    if (peer && peerFirst)
        runPeer();
    QElapsedTimer timer;
    double opened = 0;
    double evaluated = 0;
    startFromTheFile();
    const double processorBefore = bench::ownProcessorSeconds();
    auto sheet = openAndRead(path, timer, &opened, &evaluated);
    sheet->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    if (!sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting))
        qFatal("cannot save the sheet");
    const double ours = seconds(timer);
    const double oursProcessor = bench::ownProcessorSeconds() - processorBefore;
    timer.restart();
    sheet->insertRowAt(0);
    const double inserted = seconds(timer);
    timer.restart();
    const QString moved = sheet->cellWithinSheet(rows, 25)->displayValue(sheet.get());
    const double reread = seconds(timer);
    sheet.reset();

    std::printf("grid %d x 26 (%d formulas), CSV %.1f MB%s\n", rows, rows * 2, csv.size() / 1e6,
        peer ? (peerFirst ? ", LibreOffice first" : ", ours first") : "");
    std::printf("ours: %.3f s (open %.3f, evaluate every cell %.3f, save %.3f); processor time %.3f s\n",
        ours, opened, evaluated - opened, ours - evaluated, oursProcessor);
    std::printf("insert one row at the top: %.3f s; then reading the last SUM: %.3f s (%s)\n", inserted,
        reread, qPrintable(moved));
    // The whole round as a separate program, as the peer runs: start, open,
    // compute and write every display value.
    timer.restart();
    QProcess display;
    display.setStandardOutputFile(QProcess::nullDevice());
    display.start(QStringLiteral(FOLIVANT_SHEET_DISPLAY), {path});
    if (!display.waitForFinished(-1) || display.exitCode() != 0)
        qFatal("sheet_display failed");
    const double tool = seconds(timer);
    std::printf("sheet_display (start, open, write every display value as CSV): %.3f s\n", tool);
    if (peer && !peerFirst)
        runPeer();
    if (!peer)
        return {ours};
    std::printf("LibreOffice headless CSV to CSV with formulas: %.3f s; processor time %.3f s\n", libreOffice,
        libreOfficeProcessor);
    std::printf("sheet_display / LibreOffice: %.3f\n", tool / libreOffice);
    std::printf("processor time, ours / LibreOffice: %.3f\n", oursProcessor / libreOfficeProcessor);
    std::printf("ratio ours / LibreOffice: %.3f\n", ours / libreOffice);
    std::fflush(stdout);
    return {ours, libreOffice, true};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.size() >= 2 ? arguments[1] : QString();
    const bool isChain = mode == QLatin1String("chain");
    const bool isRunning = mode == QLatin1String("running");
    const bool isLedger = mode == QLatin1String("ledger");
    if (!isChain && !isRunning && !isLedger && mode != QLatin1String("grid")) {
        std::fprintf(stderr,
            "usage: bench_formula chain|running|ledger|grid [--rows N] [--runs N] [--no-peer] [--folder "
            "PATH]\n");
        return 2;
    }
    // Modes timing an evaluation, then a change and a read of every value.
    const bool twoPhases = isRunning || isLedger;
    int rows = isRunning ? 20000 : isLedger ? 50000 : 100000;
    int runs = isLedger ? 5 : 3;
    bool peer = true;
    QString folder;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rows") && i + 1 < arguments.size())
            rows = arguments[++i].toInt();
        else if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size())
            runs = std::max(1, arguments[++i].toInt());
        else if (arguments[i] == QLatin1String("--no-peer"))
            peer = false;
        else if (arguments[i] == QLatin1String("--folder") && i + 1 < arguments.size())
            folder = arguments[++i];
    }
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);
    const bool hyperFormula = isChain || twoPhases;
    if (peer && hyperFormula)
        bench::printPeerVersion(QStringLiteral("node"),
            {QStringLiteral("-p"),
                QStringLiteral(
                    "'HyperFormula ' + require('" FOLIVANT_HYPERFORMULA_DIR
                    "/node_modules/hyperformula/package.json').version + ' on node ' + process.version")});
    if (peer && !isChain && !isLedger)
        bench::printPeerVersion(QStringLiteral("soffice"), {QStringLiteral("--version")});
    if (peer)
        std::printf("peer: %s; %d runs, taking turns (ours first in even runs); %s\n",
            isChain
                ? "HyperFormula (chain.mjs on node) reads and parses the same CSV file inside its timing, "
                  "builds the sheet, changes A1 and reads the last cell"
                : isRunning
                ? "HyperFormula (chain.mjs --read-all on node) reads and parses the same CSV file inside its "
                  "timing, builds the sheet, reads every value, changes A1 and reads every value again; "
                  "LibreOffice headless converts the file with its formulas evaluated"
                : isLedger
                ? "HyperFormula (chain.mjs --read-all on node) reads and parses the same CSV file inside its "
                  "timing, builds the sheet, reads every value, changes A1 and reads every value again"
                : "soffice --headless --convert-to csv with the formulas evaluated (import option 13) of "
                  "the same generated file, a profile of its own set up by an untimed conversion first",
            runs, bench::cpusAndLoad().constData());
    std::fflush(stdout);
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    std::vector<double> oursChange;
    std::vector<double> theirsChange;
    std::vector<double> changeRatios;
    for (int run = 0; run < runs; ++run) {
        const Round round = isChain ? chain(std::max(rows, 2), peer, folder, run % 2 == 1)
            : isRunning             ? running(std::max(rows, 1), peer, folder, run % 2 == 1)
            : isLedger              ? ledger(std::max(rows, 1), peer, folder, run % 2 == 1)
                                    : grid(std::max(rows, 1), peer, folder, run % 2 == 1);
        ours.push_back(round.ours);
        oursChange.push_back(round.oursChange);
        if (round.peerRan) {
            theirs.push_back(round.peer);
            ratios.push_back(round.ours / round.peer);
            theirsChange.push_back(round.peerChange);
            changeRatios.push_back(round.oursChange / round.peerChange);
        }
    }
    const char* peerName = hyperFormula ? "HyperFormula" : "LibreOffice";
    std::printf(
        "%s, medians (ranges) of %d runs; %s\n", qPrintable(mode), runs, bench::cpusAndLoad().constData());
    std::printf("ours%s: %s s\n", twoPhases ? ", evaluate" : "",
        bench::medianRange(bench::spread(ours), 3).constData());
    if (twoPhases)
        std::printf(
            "ours, change and read: %s s\n", bench::medianRange(bench::spread(oursChange), 3).constData());
    bool met = true;
    if (!peer) {
        if (isRunning)
            std::printf(
                "peer not run (--no-peer): goals of %.2f (evaluate) and %.2f (change and read) or less "
                "not checked\n",
                kRunningEvaluateGoal, kRunningChangeGoal);
        else if (isLedger)
            std::printf("peer not run (--no-peer): goal of %.2f (change and read) or less not checked\n",
                kLedgerChangeGoal);
        else
            std::printf("peer not run (--no-peer): goal of %.2f or less not checked\n",
                isChain ? kChainGoal : kGridGoal);
    } else if (int(ratios.size()) < runs) {
        std::printf("%s did not run in every run: goal not checked\n", peerName);
        met = false;
    } else if (twoPhases) {
        std::printf(
            "HyperFormula, evaluate: %s s\n", bench::medianRange(bench::spread(theirs), 3).constData());
        std::printf("HyperFormula, change and read: %s s\n",
            bench::medianRange(bench::spread(theirsChange), 3).constData());
        std::printf("ratio ours / HyperFormula, evaluate: %s; change and read: %s\n",
            bench::medianRange(bench::spread(ratios), 3).constData(),
            bench::medianRange(bench::spread(changeRatios), 3).constData());
        if (isRunning)
            met = bench::meetsGoal("running totals, evaluate, ours / HyperFormula (median of the runs)",
                bench::spread(ratios).median, kRunningEvaluateGoal);
        met = bench::meetsGoal(isRunning
                      ? "running totals, change and read, ours / HyperFormula (median of the runs)"
                      : "ledger, change and read, ours / HyperFormula (median of the runs)",
                  bench::spread(changeRatios).median, isRunning ? kRunningChangeGoal : kLedgerChangeGoal)
            && met;
    } else {
        std::printf("%s: %s s\n", peerName, bench::medianRange(bench::spread(theirs), 3).constData());
        std::printf(
            "ratio ours / %s: %s\n", peerName, bench::medianRange(bench::spread(ratios), 3).constData());
        met = bench::meetsGoal(isChain ? "chain, ours / HyperFormula (median of the runs)"
                                       : "grid, ours / LibreOffice (median of the runs)",
            bench::spread(ratios).median, isChain ? kChainGoal : kGridGoal);
    }
    return met ? 0 : 1;
}
