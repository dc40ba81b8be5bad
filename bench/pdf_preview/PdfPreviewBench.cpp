// The preview's web view with a three-page PDF (made here) on a 2048x1536
// screen, at one pixel a point and at two (QT_SCALE_FACTOR=2), each in a
// process of its own: the milliseconds from the load to the window painted
// with the first page, against `pdftoppm` drawing that page at the same
// pixels into a PNG file (the peer reads, renders and writes), in the same
// run. Goals: two pixels a point as fast as one (it draws four times the
// pixels); each at most the peer's time at its pixels; exits 1 when one is
// missed. Ours and the peer take turns; prints the medians and ranges of
// several runs, the ratios and the load average.
//
//   bench_pdf_preview [RUNS]
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "BenchSupport.h"
#include "ui/WebView.h"

namespace {

void makePdf(const QString& path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int page = 1; page <= 3; ++page) {
        if (page > 1)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("Sans"), 11));
        for (int line = 0; line < 50; ++line)
            painter.drawText(QPointF(0, (line + 1) * writer.height() / 52.0),
                QStringLiteral("Page %1, line %2: a line of text as a letter has it.")
                    .arg(page)
                    .arg(line + 1));
    }
}

// Dark pixels in the picture: the first page's text once it is painted.
int darkPixels(const QImage& shot)
{
    const QImage grey = shot.convertToFormat(QImage::Format_Grayscale8);
    int count = 0;
    for (int y = 0; y < grey.height(); y += 2) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); x += 2)
            count += line[x] < 64;
    }
    return count;
}

// In the child: the milliseconds of each run from the load to the first page
// painted, on one line.
int measure(const QString& pdf, int runs)
{
    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) {
        QWidget window;
        window.resize(1024, 710);
        auto* view = new platform::WebView(&window);
        view->setGeometry(window.rect());
        window.show();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        view->loadRequest(QUrl::fromLocalFile(pdf));
        // The first lines of the page: a whole window grabbed each time would
        // cost four times as much at two pixels a point.
        while (darkPixels(window.grab(QRect(0, 0, 1024, 160)).toImage()) < 500) {
            if (timer.elapsed() > 120000)
                qFatal("the first page was not painted within two minutes");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (run > 0) // the first run starts the engines
            times.push_back(timer.nsecsElapsed() / 1e6);
    }
    for (double time : times)
        std::printf("%.1f ", time);
    std::printf("\n");
    return 0;
}

std::vector<double> child(const QString& program, const QString& pdf, int runs, const char* scale)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
        QStringLiteral(
            "offscreen:configfile=" FOLIVANT_SOURCE_DIR "/tests/app_scaled/screen-2048x1536.json"));
    process.setProcessEnvironment(environment);
    process.start(program, {QStringLiteral("--measure"), pdf, QString::number(runs)});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("the measuring run failed: %s", process.readAllStandardError().constData());
    std::vector<double> times;
    for (const QByteArray& time : process.readAllStandardOutput().simplified().split(' '))
        times.push_back(time.toDouble());
    return times;
}

// The milliseconds pdftoppm takes to draw the first page at `dpi`.
double peer(const QString& pdf, int dpi, const QString& folder)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        qFatal("pdftoppm is missing (poppler-utils)");
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(pdftoppm,
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
            QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), pdf,
            folder + QStringLiteral("/peer")});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("pdftoppm failed: %s", process.readAllStandardError().constData());
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--measure") == 0) {
        QApplication app(argc, argv);
        return measure(QString::fromLocal8Bit(argv[2]), std::max(1, atoi(argv[3])));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("letter.pdf"));
    makePdf(pdf);

    // The A4 page (8.27 inches) fills the 1024-point window's width less its
    // margins: about 1000 pixels at one pixel a point, 121 dots an inch.
    bench::printPeerVersion(QStringLiteral("pdftoppm"), {QStringLiteral("-v")});
    std::printf("peer: pdftoppm -f 1 -l 1 -r 121|242 -png FILE OUT (reads, renders and writes page 1 at the "
                "pixels ours paints); ours: a process a run and scale, its first load (the engines' start) "
                "not counted\n");
    std::fflush(stdout);
    peer(pdf, 121, folder.path()); // the caches, not counted
    const QString program = QCoreApplication::applicationFilePath();
    std::vector<double> peer1, peer2, ours1, ours2;
    // Ours and the peer take turns, the peer first in even runs.
    for (int run = 0; run < runs; ++run) {
        const auto peers = [&] {
            peer1.push_back(peer(pdf, 121, folder.path()));
            peer2.push_back(peer(pdf, 242, folder.path()));
        };
        if (run % 2 == 0)
            peers();
        ours1.push_back(child(program, pdf, 1, "1").front());
        ours2.push_back(child(program, pdf, 1, "2").front());
        if (run % 2 == 1)
            peers();
    }
    const bench::Spread peer1Ms = bench::spread(peer1);
    const bench::Spread peer2Ms = bench::spread(peer2);
    const bench::Spread ours1Ms = bench::spread(ours1);
    const bench::Spread ours2Ms = bench::spread(ours2);
    std::printf("PDF preview, first page, medians (ranges) of %d runs, taking turns; %s\n", runs,
        bench::cpusAndLoad().constData());
    std::printf("pdftoppm -r 121         %s ms\n", bench::medianRange(peer1Ms).constData());
    std::printf("pdftoppm -r 242         %s ms\n", bench::medianRange(peer2Ms).constData());
    std::printf("load to paint, scale 1  %s ms\n", bench::medianRange(ours1Ms).constData());
    std::printf("load to paint, scale 2  %s ms\n", bench::medianRange(ours2Ms).constData());
    bool met = bench::meetsGoal("scale 1, ours / pdftoppm -r 121", ours1Ms.median / peer1Ms.median, 1);
    met = bench::meetsGoal("scale 2, ours / pdftoppm -r 242", ours2Ms.median / peer2Ms.median, 1) && met;
    met = bench::meetsGoal("ours, scale 2 / scale 1", ours2Ms.median / ours1Ms.median, 1) && met;
    return met ? 0 : 1;
}
