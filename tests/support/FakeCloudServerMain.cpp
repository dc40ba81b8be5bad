// The stand-in cloud service as a program, for the cloud benchmark:
//   fake-cloud-server --service dropbox|skydrive|box|google --root DIR [--token T]
// prints "port N" once it listens, accepts T as an access token, and serves
// until its standard input closes. The Google sign-in takes the account in
// FOLIVANT_GOOGLE_LOGIN and FOLIVANT_GOOGLE_PASSWORD.
#include <cstdio>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "support/FakeCloudServer.h"

using testsupport::FakeCloudServer;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    auto value = [&arguments](const char* option) {
        const qsizetype at = arguments.indexOf(QLatin1String(option));
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    const QString name = value("--service");
    const QString root = value("--root");
    if (root.isEmpty()
        || (name != u"dropbox" && name != u"skydrive" && name != u"box" && name != u"google")) {
        std::fputs("usage: fake-cloud-server --service dropbox|skydrive|box|google --root DIR [--token T]\n",
            stderr);
        return 2;
    }
    const auto service = name == u"dropbox" ? FakeCloudServer::Service::Dropbox
        : name == u"skydrive"               ? FakeCloudServer::Service::SkyDrive
        : name == u"google"                 ? FakeCloudServer::Service::Google
                                            : FakeCloudServer::Service::Box;
    FakeCloudServer server(service, root);
    if (!value("--token").isEmpty())
        server.addAccessToken(value("--token"), 24 * 3600);
    if (service == FakeCloudServer::Service::Google)
        server.setGoogleAccount(
            qEnvironmentVariable("FOLIVANT_GOOGLE_LOGIN"), qEnvironmentVariable("FOLIVANT_GOOGLE_PASSWORD"));
    std::printf("port %d\n", server.port());
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[256];
        if (std::fread(buffer, 1, 1, stdin) == 0)
            QCoreApplication::quit();
    });
    return app.exec();
}
