// Lists 200 photos in the folder browser and scrolls through them, so that
// every row asks for its thumbnail, and measures how long making all of them
// takes while a 10 ms timer on the main thread records how late it fires. The list must stay
// responsive: no tick may be more than 20 ms late (the goal; exits 1 when missed). No outside
// program makes these thumbnails in a list: the goal is absolute, over one pass.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.h"
#include "app/DirectoryViewController.h"
#include "core/Configuration.h"
#include "core_ui/DirectoryTableModel.h"
#include "ui/Animation.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/photos");
    QDir().mkpath(folder);
    const int photos = 200;
    QImage photo(2048, 1536, QImage::Format_RGB32);
    for (int i = 0; i < photos; ++i) {
        photo.fill(QColor::fromHsv((i * 7) % 360, 200, 220));
        QPainter painter(&photo);
        painter.setPen(QPen(Qt::black, 12));
        painter.drawEllipse(QRect(200 + i, 200, 1200, 900));
        painter.end();
        photo.save(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')), "JPEG", 90);
    }
    Configuration::current().setTutorialShown(true);

    platform::Window window;
    window.resize(1024, 768);
    auto* browser = new DirectoryViewController;
    browser->setDirectoryPath(folder);
    window.setRootViewController(new platform::NavigationController(browser));
    window.makeKeyAndVisible();
    DirectoryTableModel* model = browser->tableModel();
    // Lets the window show and draw its first screen before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 worstLate = 0;
    qint64 worstAt = 0;
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - lastTick - 10 > worstLate) {
            worstLate = now - lastTick - 10;
            worstAt = now;
        }
        lastTick = now;
        ++ticks;
    });

    // Scrolls through the list a screenful at a time, once per 16 ms frame,
    // drawing the rows in view; each row drawn asks for its thumbnail.
    platform::TableView* table = browser->directoryTableView();
    QTimer frames;
    frames.setInterval(16);
    QObject::connect(&frames, &QTimer::timeout, [&] {
        QScrollBar* bar = table->verticalScrollBar();
        bar->setValue(bar->value() + table->viewport()->height());
        table->viewport()->repaint();
        if (bar->value() >= bar->maximum())
            frames.stop();
    });
    clock.start();
    timer.start();
    frames.start();
    const auto done = [&] {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (!model->data(model->index(row), DirectoryTableModel::HasThumbnailRole).toBool())
                return false;
        }
        return true;
    };
    while (!done() && clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 total = clock.elapsed();
    timer.stop();

    int made = 0;
    for (const QString& name : QDir(folder).entryList(QDir::Hidden | QDir::Files)) {
        if (name.endsWith(QLatin1String(".thumbnail")))
            ++made;
    }
    std::printf("peer: none (no outside program makes these thumbnails in a list); one pass; %s\n",
        bench::cpusAndLoad().constData());
    std::printf("thumbnails made: %d of %d in %lld ms (%.1f ms each)\n", made, photos,
        static_cast<long long>(total), double(total) / photos);
    std::printf("main-thread 10 ms timer: %d ticks, worst lateness %lld ms at %lld ms (limit 20 ms): %s\n",
        ticks, static_cast<long long>(worstLate), static_cast<long long>(worstAt),
        worstLate <= 20 ? "ok" : "TOO LATE");
    return worstLate <= 20 ? 0 : 1;
}
