/*
 * Measures how late a precise 10 ms timer fires on the thread that owns it, and how much of the
 * worst lateness that thread spent runnable but waiting for a processor, read from the Linux
 * schedstat file. It also reads resident memory from /proc/self/status. The constructor notes the
 * starting VmRSS. start sets the baseline clock and wait counter before the ticks begin. lines
 * reports the maxima and the peak VmHWM as read at call time.
 */
#include "MainThreadMeasure.h"

#include <QFile>

namespace {

// Nanoseconds this thread has spent runnable but waiting for a processor.
qint64 runQueueWaitNs()
{
    QFile schedstat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    // The second space-separated field is the run-queue wait in nanoseconds; a missing or
    // unparsable field gives 0.
    return schedstat.readAll().split(' ').value(1).toLongLong();
}

} // namespace

qint64 processStatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

MainThreadMeasure::MainThreadMeasure()
    : m_rssStartKb(processStatusKb("VmRSS:"))
{
    m_ticker.setTimerType(Qt::PreciseTimer);
    m_ticker.setInterval(int(kTimerMs));
    QObject::connect(&m_ticker, &QTimer::timeout, [this] {
        // restart both returns the interval and begins the next one, so a tick 27 ms after the
        // previous one gives a lateness of 17.
        const qint64 late = m_sinceTick.restart() - kTimerMs;
        const qint64 waited = runQueueWaitNs();
        if (late > m_lateMaxMs) {
            m_lateMaxMs = late;
            // Only the wait that built up since the previous tick counts, because m_waitedNs is
            // advanced on every tick.
            m_lateMaxWaitingMs = (waited - m_waitedNs) / 1'000'000;
        }
        m_waitedNs = waited;
    });
}

void MainThreadMeasure::start()
{
    m_sinceTick.start();
    m_waitedNs = runQueueWaitNs();
    m_ticker.start();
}

QStringList MainThreadMeasure::lines() const
{
    return {QStringLiteral("timer-late-max-ms %1").arg(m_lateMaxMs),
        QStringLiteral("timer-late-max-waiting-ms %1").arg(m_lateMaxWaitingMs),
        QStringLiteral("rss-start-kb %1").arg(m_rssStartKb),
        QStringLiteral("rss-max-kb %1").arg(processStatusKb("VmHWM:"))};
}
