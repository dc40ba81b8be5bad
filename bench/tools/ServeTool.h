#pragma once

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

// What the serving tools share: they serve until SIGINT or SIGTERM or, with
// --stdin, the end of standard input, and with --measure-timer time a 10 ms
// timer on the serving thread.

inline int g_quitSignalPipe[2] = {-1, -1};

// Quits the application on SIGINT and SIGTERM; the signals reach the event
// loop through a pipe.
inline void quitOnSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_quitSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_quitSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    const auto onSignal = [](int) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_quitSignalPipe[1], &byte, 1);
    };
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

// Quits the application once standard input closes.
inline void quitWhenInputCloses(QCoreApplication& app)
{
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QObject::connect(input, &QSocketNotifier::activated, &app, [input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input->setEnabled(false);
            QCoreApplication::quit();
        }
    });
}

// How far a 10 ms timer on the serving thread falls behind while it serves;
// timed only when `measure`.
class TimerLateness
{
public:
    explicit TimerLateness(bool measure)
        : m_measure(measure)
    {
        if (!measure)
            return;
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worstNs = std::max(m_worstNs, now - m_lastNs - 10'000'000);
            m_lastNs = now;
        });
        m_clock.start();
        m_timer.start(10);
    }
    // "timer max late <ms> ms", when measured.
    void print() const
    {
        if (m_measure)
            std::printf("timer max late %.1f ms\n", double(m_worstNs) / 1e6);
    }

private:
    const bool m_measure;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastNs = 0;
    qint64 m_worstNs = 0;
};
