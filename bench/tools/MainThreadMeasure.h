#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

// A "kB" field of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when unreadable.
qint64 processStatusKb(const char* field);

// What the transfer tools print with --measure: the worst lateness of a 10 ms
// timer on the main thread, how much of that the thread spent waiting for a
// processor (other programs' load, not ours), and the process's resident
// memory at the start and at most.
class MainThreadMeasure
{
public:
    MainThreadMeasure(); // notes the starting memory
    void start(); // starts the timer
    // "timer-late-max-ms N", "timer-late-max-waiting-ms N", "rss-start-kb N", "rss-max-kb N"
    QStringList lines() const;
    qint64 lateMaxMs() const { return m_lateMaxMs; }
    // Of the worst lateness, the time the thread waited for a processor.
    qint64 lateMaxWaitingMs() const { return m_lateMaxWaitingMs; }

private:
    static constexpr qint64 kTimerMs = 10;
    qint64 m_rssStartKb = 0;
    qint64 m_lateMaxMs = 0;
    qint64 m_lateMaxWaitingMs = 0;
    qint64 m_waitedNs = 0;
    QElapsedTimer m_sinceTick;
    QTimer m_ticker;
};
