// The photo viewer with 24-megapixel JPEGs (6000 x 4000, made here):
//  - "open+push": the document read and decoded, the screen pushed, the
//    first picture painted; "push": the same for a document already open (as
//    the browser hands it over); both against `vipsthumbnail -s 1920` (the
//    peer reads, decodes and scales the file and writes the result), in the
//    same run, taking turns. Goal: each at most the peer's time.
//  - "step": a move to a neighbour whose picture is read, until it is
//    painted. Goal: within one 60 Hz frame (16.7 ms).
//  - "quick steps": ten presses of Right 50 ms apart through a folder of
//    pictures, then the time the screen stays blank from the last press
//    until the picture stopped at is painted. Goal: at most one open+push
//    (the pictures stepped past are not read first).
// Prints the medians and ranges of several runs, the ratios and the load
// average; exits 1 when a goal is missed.
//
//   bench_photo [RUNS]
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "BenchSupport.h"
#include "core/Context.h"
#include "core/PhotoDocument.h"
#include "foundation/DispatchQueue.h"
#include "ui/Animation.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"
#include "viewers/PhotoEditorViewController.h"

namespace {

QImage makePicture(int hue)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 6000, 4000);
    gradient.setColorAt(0, QColor::fromHsv(hue, 200, 250));
    gradient.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 180, 60));
    painter.fillRect(image.rect(), gradient);
    // Detail, so that the JPEG is not mostly flat.
    for (int i = 0; i < 4000; ++i) {
        painter.setPen(QColor::fromHsv((hue + i * 7) % 360, 255, 255));
        painter.drawEllipse(QPoint((i * 7919) % 6000, (i * 104729) % 4000), 20 + i % 60, 20 + i % 40);
    }
    return image;
}

double elapsedMs(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

void settle()
{
    Context::iCloudQueue().waitUntilIdle();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// One screen showing `path` in a navigation controller of a shown window;
// answers the milliseconds until the window was painted with the picture.
double showPhoto(platform::Window& window, platform::NavigationController& navigation, const QString& path,
    bool openFirst, PhotoEditorViewController** shown = nullptr)
{
    auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(path));
    if (!openFirst && !document->open())
        qFatal("cannot open %s", qPrintable(path));
    QElapsedTimer timer;
    timer.start();
    if (openFirst && !document->open())
        qFatal("cannot open %s", qPrintable(path));
    auto* screen = new PhotoEditorViewController(document);
    navigation.pushViewController(screen, false);
    window.repaint();
    const double ms = elapsedMs(timer);
    // The picture was painted at its size on the screen, not at a first guess.
    const QWidget* picture = screen->imageView();
    if (!picture->isVisible() || picture->width() < window.width() * 0.9)
        qFatal("the picture was not shown at full size");
    if (shown)
        *shown = screen;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QStringList names {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
    for (int i = 0; i < names.size(); ++i) {
        if (!makePicture(i * 100).save(dir.filePath(names.at(i)), "JPEG", 90))
            qFatal("cannot write the pictures");
    }
    const QString first = dir.filePath(names.first());

    // The peer, the same file.
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty())
        qFatal("vipsthumbnail is missing (libvips-tools)");
    const auto timePeer = [&] {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.start(vips,
            {QStringLiteral("-s"), QStringLiteral("1920"), first, QStringLiteral("-o"),
                dir.filePath(QStringLiteral("thumb-%s.jpg"))});
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            qFatal("vipsthumbnail failed: %s", process.readAllStandardError().constData());
        return elapsedMs(timer);
    };
    std::vector<double> peer;

    platform::Window window;
    window.resize(1920, 1080);
    auto* root = new platform::ViewController;
    auto* navigation = new platform::NavigationController(root);
    window.setRootViewController(navigation);
    window.show();
    settle();

    std::vector<double> openPush;
    std::vector<double> push;
    std::vector<double> step;
    // Ours and the peer take turns, the peer first in even runs; the first
    // run of each warms the caches and is not counted.
    for (int run = 0; run <= runs; ++run) {
        if (run % 2 == 0) {
            const double ms = timePeer();
            if (run > 0)
                peer.push_back(ms);
        }
        const double full = showPhoto(window, *navigation, first, true);
        navigation->popViewController(false);
        settle();
        PhotoEditorViewController* screen = nullptr;
        const double pushed = showPhoto(window, *navigation, first, false, &screen);
        settle(); // the neighbour b.jpg is read
        QElapsedTimer timer;
        timer.start();
        screen->forwardClicked();
        window.repaint();
        const double stepped = elapsedMs(timer);
        if (screen->title() != names.at(1))
            qFatal("the step did not reach the neighbour");
        navigation->popViewController(false);
        settle();
        if (run % 2 == 1)
            peer.push_back(timePeer());
        if (run > 0) {
            openPush.push_back(full);
            push.push_back(pushed);
            step.push_back(stepped);
        }
    }

    // Quick steps through pictures none of which is read yet.
    QStringList many;
    for (int i = 0; i < 12; ++i) {
        many.append(QStringLiteral("q%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        if (!makePicture(i * 30).save(dir.filePath(many.last()), "JPEG", 90))
            qFatal("cannot write the pictures");
    }
    std::vector<double> blank;
    for (int run = 0; run < std::max(1, runs / 2); ++run) {
        PhotoEditorViewController* screen = nullptr;
        showPhoto(window, *navigation, dir.filePath(many.first()), true, &screen);
        settle();
        for (int press = 0; press < 10; ++press) {
            QTest::keyClick(screen->scrollView(), Qt::Key_Right);
            QElapsedTimer gap;
            gap.start();
            while (gap.elapsed() < 50)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (screen->title() != many.at(10))
            qFatal("the steps did not reach the tenth picture");
        QElapsedTimer timer;
        timer.start();
        while (screen->imageView()->image().isNull())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window.repaint();
        blank.push_back(elapsedMs(timer));
        navigation->popViewController(false);
        settle();
        for (const QString& name : many)
            QFile::remove(dir.filePath(QLatin1Char('.') + name + QStringLiteral(".thumbnail")));
    }

    const bench::Spread peerMs = bench::spread(peer);
    const bench::Spread openPushMs = bench::spread(openPush);
    const bench::Spread pushMs = bench::spread(push);
    const bench::Spread stepMs = bench::spread(step);
    const bench::Spread blankMs = bench::spread(blank);
    bench::printPeerVersion(QStringLiteral("vipsthumbnail"), {QStringLiteral("--version")});
    std::printf(
        "peer: vipsthumbnail -s 1920 FILE -o thumb-%%s.jpg (reads, decodes, scales and writes the same "
        "JPEG), taking turns with ours\n");
    std::printf("photo 6000x4000 JPEG, medians (ranges) of %d runs (quick steps: %d), %s\n", runs,
        int(blank.size()), bench::cpusAndLoad().constData());
    std::printf("vipsthumbnail -s 1920  %s ms\n", bench::medianRange(peerMs).constData());
    std::printf("open+push to paint     %s ms\n", bench::medianRange(openPushMs).constData());
    std::printf("push to paint          %s ms\n", bench::medianRange(pushMs).constData());
    std::printf("step to neighbour      %s ms\n", bench::medianRange(stepMs).constData());
    std::printf("ten quick steps, blank %s ms\n", bench::medianRange(blankMs).constData());
    bool met = bench::meetsGoal("open+push, ours / vipsthumbnail", openPushMs.median / peerMs.median, 1);
    met = bench::meetsGoal("push, ours / vipsthumbnail", pushMs.median / peerMs.median, 1) && met;
    met = bench::meetsGoal("step to neighbour", stepMs.median, 16.7, "ms") && met;
    met = bench::meetsGoal("ten quick steps, blank against open+push", blankMs.median / openPushMs.median, 1)
        && met;
    return met ? 0 : 1;
}
