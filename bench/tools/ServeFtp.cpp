// Serves a folder over FTP until stopped (SIGINT, SIGTERM, or the end of
// standard input with --stdin). Prints "listening on <port>" once it listens.
// Like the application, it has no user table: every login is anonymous.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>

#include "ServeTool.h"
#include "ftp/BISFtpServer.h"

// Builds the FTP server from the options, starts it, prints the port, then serves inside the event
// loop until quitOnSignals or quitWhenInputCloses ends it, and finally stops the server and prints
// the timer's lateness. Exit status is 2 for a missing --root or an unparseable address, 1 when
// the server cannot start, otherwise the event loop's status.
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
    parser.addOption({QStringLiteral("idle-timeout-ms"),
        QStringLiteral("Close a session idle this long (default: the application's)."),
        QStringLiteral("ms")});
    parser.addOption({QStringLiteral("data-connect-timeout-ms"),
        QStringLiteral("Drop a data connection not opened this long (default: the application's)."),
        QStringLiteral("ms")});
    parser.addOption({QStringLiteral("stall-timeout-ms"),
        QStringLiteral("Close a session whose transfer makes no progress this long (default: the "
                       "application's)."),
        QStringLiteral("ms")});
    parser.addOption({QStringLiteral("measure-timer"),
        QStringLiteral("Run a 10 ms timer on the serving thread and print how late it ran at most.")});
    // QCommandLineParser has no required options, so --root is checked by hand after this call; a
    // missing --root shows the help and exits with 2.
    parser.process(app);
    if (!parser.isSet(QStringLiteral("root")))
        parser.showHelp(2);

    // QHostAddress only parses literal addresses and does no name lookup, so "localhost" gives a
    // null address and exits with 2.
    const QHostAddress address(parser.value(QStringLiteral("address")));
    if (address.isNull()) {
        std::fprintf(stderr, "invalid address\n");
        return 2;
    }
    BISFtpServer server;
    server.setInterfaceAddress(address);
    // This lets --port 0 mean any free port, as the help text says; the port printed later comes
    // from listenPort() after start.
    server.setSystemChoosesPortForZero(true);
    // Starts from the server's own deadlines, so each timeout not given on the command line keeps
    // the application's value.
    FtpDeadlines deadlines = server.deadlines();
    if (parser.isSet(QStringLiteral("idle-timeout-ms")))
        deadlines.idleMs = parser.value(QStringLiteral("idle-timeout-ms")).toInt();
    if (parser.isSet(QStringLiteral("data-connect-timeout-ms")))
        deadlines.dataConnectMs = parser.value(QStringLiteral("data-connect-timeout-ms")).toInt();
    if (parser.isSet(QStringLiteral("stall-timeout-ms")))
        deadlines.stallMs = parser.value(QStringLiteral("stall-timeout-ms")).toInt();
    server.setDeadlines(deadlines);
    platform::Error error;
    // A relative --root is resolved against the current directory.
    const QString root = QDir(parser.value(QStringLiteral("root"))).absolutePath();
    if (!server.start(quint16(parser.value(QStringLiteral("port")).toUInt()), root, std::nullopt, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description));
        return 1;
    }
    // Flushed because standard output is fully buffered when piped, and a reader waits for this
    // line before connecting.
    std::printf("listening on %u\n", unsigned(server.listenPort()));
    std::fflush(stdout);

    // Installed only after the server listens; a SIGINT or SIGTERM before this point takes its
    // default action.
    quitOnSignals(app);
    if (parser.isSet(QStringLiteral("stdin")))
        quitWhenInputCloses(app);
    // Started just before exec, so the 10 ms timer runs on the same thread and in the same loop as
    // the serving.
    TimerLateness lateness(parser.isSet(QStringLiteral("measure-timer")));
    const int status = app.exec();
    server.stop();
    lateness.print();
    return status;
}
