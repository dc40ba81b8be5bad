// Runs the browser's download manager without a screen, on the environment's
// settings and documents folder: queues each address given (none: the stored
// unfinished downloads are restarted, as the manager does when it starts) and
// prints one line as each ends:
//   finished<TAB><path><TAB><bytes>
//   failed<TAB><source address><TAB><error>
// It exits when no download is new or running: 0 when every one finished.
// --measure-timer also prints the main thread's timer lateness and the
// resident memory (MainThreadMeasure's lines); --idle-timeout-ms N fails a
// transfer after N ms without a byte (default: the session's 60 s).
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include "core/Directory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/MemoryPolicy.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "web/DownloadManager.h"

#include "MainThreadMeasure.h"

namespace {

void printLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    platform::MemoryPolicy::keepFreedMemoryForReuse(); // as the application does at its start
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool measureTimer = arguments.removeAll(QStringLiteral("--measure-timer")) > 0;
    int idleTimeoutMs = 0;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--idle-timeout-ms")); at >= 0) {
        idleTimeoutMs = arguments.value(at + 1).toInt();
        arguments.remove(at, qMin<qsizetype>(2, arguments.size() - at));
    }
    MainThreadMeasure measurement;

    DownloadManager& manager = DownloadManager::shared();
    if (idleTimeoutMs > 0)
        manager.setIdleTimeout(idleTimeoutMs);
    const qsizetype finishedBefore = manager.downloadedList().size();
    QSet<QString> reportedFailures;
    bool anyFailed = false;
    qsizetype reportedFinished = finishedBefore;

    auto check = [&] {
        // One consistent state: a download that finishes between two reads
        // would otherwise be in neither list.
        const DownloadManager::State state = manager.state();
        for (; reportedFinished < state.downloadedList.size(); ++reportedFinished) {
            const DownloadItem& item = state.downloadedList.at(reportedFinished);
            const QString path = platform::Paths::join(Directory::downloadsDirectory(), item.filename());
            printLine(QStringLiteral("finished\t%1\t%2").arg(path).arg(QFileInfo(path).size()));
        }
        bool busy = false;
        for (const DownloadItem& item : state.downloadList) {
            const int status = item.downloadItemStatus();
            if (status == DownloadItem::New || status == DownloadItem::Running) {
                busy = true;
            } else if (status == DownloadItem::Failed && !reportedFailures.contains(item.sourceUrlString())) {
                reportedFailures.insert(item.sourceUrlString());
                anyFailed = true;
                printLine(QStringLiteral("failed\t%1\t%2").arg(item.sourceUrlString(), item.errorMessage()));
            }
        }
        if (!busy && state.runningTasks == 0)
            app.quit();
    };
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(&context,
        DownloadManager::downloadsUpdatedNotification(), &manager, [&](const platform::Notification&) {
            QMetaObject::invokeMethod(&context, check, Qt::QueuedConnection);
        });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, check);
    poll.start(200);

    for (const QString& address : std::as_const(arguments)) {
        // Asked, not read from the list: downloads queued before may finish and
        // leave it meanwhile.
        if (!manager.queue(address)) {
            anyFailed = true;
            printLine(
                QStringLiteral("failed\t%1\t%2")
                    .arg(address, QStringLiteral("Only web addresses (http and https) can be downloaded.")));
        }
    }
    QMetaObject::invokeMethod(&context, check, Qt::QueuedConnection);
    if (measureTimer) {
        // Measured from here: while the downloads run, not while the process starts.
        measurement.start();
    }
    app.exec();

    if (measureTimer) {
        for (const QString& line : measurement.lines())
            printLine(line);
    }
    DownloadManager::resetShared();
    platform::UserDefaults::standard().synchronize();
    return anyFailed ? 1 : 0;
}
