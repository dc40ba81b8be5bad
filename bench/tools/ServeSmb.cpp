// Shares a folder as "Documents" over SMB through the application's Samba kit
// and its hooks (workgroup and "SHARE_FOLDERS" from the user's settings) until
// stopped (SIGINT, SIGTERM, or the end of standard input with --stdin). Prints
// "listening on <port>" once the server accepts connections, then "started in
// <n> ms".
#include <cstdio>
#include <thread>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include "ServeTool.h"
#include "foundation/DispatchQueue.h"
#include "sharing/SMBGuestFollower.h"
#include "sharing/SmbKitHooks.h"
#include "smb/SambaSmbKit.h"
#include "support/NullBonjourPublisher.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shares a folder over SMB."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("root"), QStringLiteral("The folder to share."), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("address"),
        QStringLiteral("Address to listen on (default: every interface)."), QStringLiteral("address")});
    parser.addOption(
        {QStringLiteral("port"), QStringLiteral("Port (default 445, or 4445 without privileges)."),
            QStringLiteral("port"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("stdin"), QStringLiteral("Stop when standard input closes.")});
    parser.addOption({QStringLiteral("kit-sigterm"),
        QStringLiteral("Leave SIGTERM to the kit, as the application does: it stops the server, removes "
                       "its files and ends the process.")});
    parser.addOption(
        {QStringLiteral("no-announce"), QStringLiteral("Do not announce the server over DNS-SD.")});
    parser.process(app);
    if (!parser.isSet(QStringLiteral("root")))
        parser.showHelp(2);
    const QString root = QDir(parser.value(QStringLiteral("root"))).absolutePath();

    platform::SambaSmbKit kit;
    kit.setListenAddress(parser.value(QStringLiteral("address")));
    kit.setPort(quint16(parser.value(QStringLiteral("port")).toUInt()));
    if (parser.isSet(QStringLiteral("no-announce")))
        kit.setPublisher(std::make_unique<platform::NullBonjourPublisher>());
    if (!kit.addShare(QStringLiteral("Documents"), root, 0, QStringLiteral("Documents"))) {
        std::fprintf(stderr, "the folder cannot be shared\n");
        return 2;
    }
    platform::SmbKitHooks hooks = smbKitHooks();
    QElapsedTimer sinceStart;
    hooks.serverReady = [&kit, &sinceStart] {
        // The second line: how long the start took, without this program's own start-up.
        std::printf("listening on %u\nstarted in %lld ms\n", unsigned(kit.port()), sinceStart.elapsed());
        std::fflush(stdout);
    };
    kit.setHooks(hooks);

    // Before the server makes its folder: a SIGTERM from here on removes it.
    if (parser.isSet(QStringLiteral("kit-sigterm")))
        platform::SmbKit::installTerminateHandler(&kit);
    else
        quitOnSignals(app);

    // Guests' renames and deletes take the documents' companions along.
    const SMBGuestFollower follower({root});
    int status = 0;
    platform::DispatchQueue serverQueue(QStringLiteral("smbServerQueue"));
    sinceStart.start();
    serverQueue.async([&] {
        platform::Error error;
        if (!kit.startConfiguration(&error) || !kit.runServerLoop(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error.description));
            status = 1;
        }
        platform::dispatchAsyncMain([] { QCoreApplication::quit(); });
    });

    if (parser.isSet(QStringLiteral("stdin")))
        quitWhenInputCloses(app);
    app.exec();
    kit.stopServer();
    serverQueue.waitUntilIdle();
    return status;
}
