// Serves a folder over FTP until stopped (SIGINT, SIGTERM, or the end of
// standard input with --stdin). Prints "listening on <port>" once it listens.
// Like the application, it has no user table: every login is anonymous.
#include <algorithm>
#include <csignal>
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include "sharing/BISFtpServer.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves a folder over FTP."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("root"), QStringLiteral("The folder to serve."), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("address"), QStringLiteral("Address to listen on."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
        QStringLiteral("port"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("stdin"), QStringLiteral("Stop when standard input closes.")});
    parser.addOption({QStringLiteral("measure-timer"),
        QStringLiteral("Run a 10 ms timer on the serving thread and print how late it ran at most.")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("root")))
        parser.showHelp(2);

    const QHostAddress address(parser.value(QStringLiteral("address")));
    if (address.isNull()) {
        std::fprintf(stderr, "invalid address\n");
        return 2;
    }
    BISFtpServer server;
    server.setInterfaceAddress(address);
    server.setSystemChoosesPortForZero(true);
    platform::Error error;
    const QString root = QDir(parser.value(QStringLiteral("root"))).absolutePath();
    if (!server.start(quint16(parser.value(QStringLiteral("port")).toUInt()), root, std::nullopt, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description));
        return 1;
    }
    std::printf("listening on %u\n", unsigned(server.listenPort()));
    std::fflush(stdout);

    // Signals reach the event loop through a pipe.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    if (parser.isSet(QStringLiteral("stdin"))) {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, &app, [] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                QCoreApplication::quit();
        });
    }
    // How far a 10 ms timer on the serving thread falls behind while it serves.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worstLateness = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    const bool measure = parser.isSet(QStringLiteral("measure-timer"));
    if (measure) {
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worstLateness = std::max(worstLateness, now - last - 10'000'000);
            last = now;
        });
        clock.start();
        timer.start(10);
    }
    const int status = app.exec();
    server.stop();
    if (measure)
        std::printf("timer max late %.1f ms\n", double(worstLateness) / 1e6);
    return status;
}
