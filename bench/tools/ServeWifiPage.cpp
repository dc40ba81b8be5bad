// Serves a folder through the Wi-Fi page until stopped (a signal, or the end of
// standard input with --stdin). Prints "listening on <port>" once
// it listens. Never announces itself on the network.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>

#include "ServeTool.h"
#include "net/ConnectionLimiter.h"
#include "net/HTTPServer.h"
#include "sharing/MyHTTPConnection.h"
#include "support/NullBonjourPublisher.h"

// Builds the HTTP server for the Wi-Fi page from the options, starts it, prints the port, and
// serves inside the event loop. Exit status is 2 for a wrong folder count or an unparseable
// address, 1 when the server cannot start, otherwise the event loop's status.
int main(int argc, char** argv)
{
    // As the application starts.
    platform::ConnectionLimiter::raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves a folder through the Wi-Fi page."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("address"), QStringLiteral("Address to listen on."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
        QStringLiteral("port"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("stdin"), QStringLiteral("Stop when standard input closes.")});
    parser.addOption({QStringLiteral("head-timeout-ms"),
        QStringLiteral("Close a connection whose request head takes this long (default: the application's)."),
        QStringLiteral("ms")});
    parser.addOption({QStringLiteral("transfer-timeout-ms"),
        QStringLiteral("Close a connection whose body or answer makes no progress this long (default: the "
                       "application's)."),
        QStringLiteral("ms")});
    parser.addOption({QStringLiteral("measure-timer"),
        QStringLiteral("Run a 10 ms timer on the serving thread and print how late it ran at most.")});
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The folder to serve."));
    parser.process(app);
    // Exactly one folder must be given; otherwise the help is shown and the program exits with 2.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    // As in the FTP tool, only literal addresses parse; anything else exits with 2.
    const QHostAddress address(parser.value(QStringLiteral("address")));
    if (address.isNull()) {
        std::fprintf(stderr, "invalid address\n");
        return 2;
    }
    platform::HTTPServer server;
    server.setPublisher(std::make_unique<platform::NullBonjourPublisher>());
    server.setType(QStringLiteral("_http._tcp."));
    server.setConnectionClass<MyHTTPConnection>();
    // A relative folder is resolved against the current directory.
    server.setDocumentRoot(QDir(parser.positionalArguments().first()).absolutePath());
    server.setInterfaceAddress(address);
    // A non-numeric --port turns into 0, which the help text describes as any free port.
    server.setPort(quint16(parser.value(QStringLiteral("port")).toUInt()));
    // Each timeout not given keeps the server's own value; toInt turns a non-numeric value into 0.
    if (parser.isSet(QStringLiteral("head-timeout-ms")))
        server.setRequestHeadTimeout(parser.value(QStringLiteral("head-timeout-ms")).toInt());
    if (parser.isSet(QStringLiteral("transfer-timeout-ms")))
        server.setTransferTimeout(parser.value(QStringLiteral("transfer-timeout-ms")).toInt());
    platform::Error error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description));
        return 1;
    }
    // listeningPort() is read after start, so with --port 0 it reports the port actually bound.
    std::printf("listening on %u\n", unsigned(server.listeningPort()));
    std::fflush(stdout);

    // No signal handler is installed here, so SIGINT or SIGTERM end the process by their default
    // action, and the lines after exec run only when a quit ends the loop, such as standard input
    // closing under --stdin.
    if (parser.isSet(QStringLiteral("stdin")))
        quitWhenInputCloses(app);
    TimerLateness lateness(parser.isSet(QStringLiteral("measure-timer")));
    const int status = app.exec();
    // Prints only with --measure-timer; the server is never stopped explicitly and goes away when
    // main returns.
    lateness.print();
    return status;
}
