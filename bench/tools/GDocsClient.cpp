// The cloud-document client without a screen, for the cloud benchmarks, the
// peer test and trying the service by hand:
//
//   gdocs-client --base URL [-v] [--measure] COMMAND
//     list              lines "kind<TAB>title<TAB>id"
//     download ID DIR   the document exported into DIR, as its page does
//     import ID DIR     the spreadsheet imported as CSV, DIR standing for
//                       the documents folder
//     upload FILE       as the upload panel does
//     delete ID
//
// --base sets every address of the service. The account comes from
// FOLIVANT_GOOGLE_LOGIN and FOLIVANT_GOOGLE_PASSWORD, never from arguments;
// the password is kept in memory only. Prints the final path, or the
// client's last message. -v logs to standard error; --measure prints the
// main thread's timer lateness and the resident memory there too.
// Exit status: 0 done, 1 failed or refused, 2 usage or refused address.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "cloud_google/Google.h"
#include "core/Directory.h"
#include "foundation/Keychain.h"
#include "foundation/UserDefaults.h"
#include "net/HttpClient.h"
#include "services/CloudServiceSettings.h"
#include "support/InMemoryKeychain.h"

#include "MainThreadMeasure.h"
#include "ToolOutput.h"

using namespace platform;

namespace {

enum Exit { Done = 0, Failed = 1, Usage = 2 };

const char kUsage[] = "usage: gdocs-client --base URL [-v] [--measure] "
                      "list | download ID DIR | import ID DIR | upload FILE | delete ID";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool verbose = arguments.removeAll(QStringLiteral("-v")) > 0;
    const bool measure = arguments.removeAll(QStringLiteral("--measure")) > 0;
    const qsizetype at = arguments.indexOf(QStringLiteral("--base"));
    if (at < 0 || at + 1 >= arguments.size()) {
        complain(QString::fromLatin1(kUsage));
        return Usage;
    }
    const QString base = arguments.at(at + 1);
    arguments.remove(at, 2);
    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    const QHash<QString, int> counts {{QStringLiteral("list"), 0}, {QStringLiteral("download"), 2},
        {QStringLiteral("import"), 2}, {QStringLiteral("upload"), 1}, {QStringLiteral("delete"), 1}};
    if (!counts.contains(command) || rest.size() != counts.value(command)) {
        complain(QString::fromLatin1(kUsage));
        return Usage;
    }
    if (!verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("folivant.*=false"));
    if (!HttpClient::isAllowedUrl(QUrl(base))) {
        complain(QStringLiteral("refused address: only https, or http to 127.0.0.1 or ::1"));
        return Usage;
    }
    if (command == u"import" || command == u"download") {
        const QString dir = QDir(rest.at(1)).absolutePath();
        if (!QDir(dir).exists()) {
            complain(QStringLiteral("no such folder: ") + dir);
            return Usage;
        }
        // The documents folder of this run, and the folder an export lands in.
        qputenv("FOLIVANT_DOCUMENTS_DIR", QFile::encodeName(dir));
        Directory::setCurrentDirectory(dir);
    }

    // Settings and the password of this run stay in a temporary folder and in memory.
    QTemporaryDir scratch;
    UserDefaults::standard().setStorageFile(scratch.filePath(QStringLiteral("settings.ini")));
    // The settings are written on a thread of their own: all of them before the folder goes.
    const auto written = qScopeGuard([] { UserDefaults::standard().synchronize(); });
    Keychain::shared().setBackend(std::make_shared<InMemoryKeychain>());
    for (auto address : {CloudServiceSettings::GoogleAccounts, CloudServiceSettings::GoogleDocs,
             CloudServiceSettings::GoogleSpreadsheets})
        CloudServiceSettings::setBase(address, base);
    Google& google = Google::shared();
    google.setLogin(qEnvironmentVariable("FOLIVANT_GOOGLE_LOGIN"));
    google.setPassword(qEnvironmentVariable("FOLIVANT_GOOGLE_PASSWORD"));

    MainThreadMeasure measurement;
    if (measure)
        measurement.start();

    QObject receiver;
    int status = Done;
    auto finish = [&](bool ok, const QString& line) {
        if (!line.isEmpty())
            (ok ? printLine : complain)(line);
        status = ok ? Done : Failed;
        google.setDelegate(nullptr, {});
        QTimer::singleShot(0, &app, [&status] { QCoreApplication::exit(status); });
    };
    // A download or an upload ends when the client is no longer busy.
    auto untilDone = [&](const QString& success, std::function<QString()> path) {
        google.setDelegate(&receiver, [&, success, path](Google*) {
            if (google.isUploadInProgress())
                return;
            const QString message = google.lastMessage();
            finish(message == success, message == success ? path() : message);
        });
    };

    QTimer::singleShot(0, [&] {
        if (command == u"upload") {
            untilDone(QStringLiteral("Upload Complete."), [&] { return rest.at(0); });
            const QString refused = google.uploadFile(QFileInfo(rest.at(0)).absoluteFilePath());
            if (!refused.isEmpty())
                finish(false, refused);
            return;
        }
        google.fetchDocListWithDelegate(&receiver, [&](Google*) {
            if (google.isDocListFetchInFlight())
                return;
            if (google.docListFetchError() || !google.docListFeed())
                return finish(
                    false, google.docListFetchError() ? google.docListFetchError()->description : QString());
            const QList<AtomEntry> entries = google.docListFeed()->entries;
            if (command == u"list") {
                for (const AtomEntry& entry : entries)
                    printLine(entry.kind + u'\t' + entry.title + u'\t' + entry.id);
                return finish(true, {});
            }
            const AtomEntry* found = nullptr;
            for (const AtomEntry& entry : entries) {
                if (entry.id == rest.at(0))
                    found = &entry;
            }
            if (!found)
                return finish(false, QStringLiteral("no document with the id ") + rest.at(0));
            const AtomEntry entry = *found;
            if (command == u"delete") {
                google.setDelegate(&receiver, [&](Google*) {
                    const QString message = google.lastMessage();
                    if (!message.isEmpty() || google.isDocListFetchInFlight())
                        return message.isEmpty() ? void() : finish(false, message);
                    finish(true, QStringLiteral("Document deleted."));
                });
                google.deleteDoc(entry);
            } else if (command == u"download") {
                untilDone(QStringLiteral("Download Complete."), [&] { return google.exportedPath(); });
                google.downloadDoc(entry);
            } else {
                untilDone(QStringLiteral("Download Complete."), [&] { return google.importedPath(); });
                google.downloadSpreadsheetDoc(entry);
            }
        });
    });
    const int result = app.exec();
    if (measure) {
        for (const QString& line : measurement.lines())
            complain(line);
    }
    return result;
}
