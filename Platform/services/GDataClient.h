#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "foundation/Error.h"
#include "net/DownloadTarget.h"
#include "net/HttpClient.h"
#include "services/AtomFeed.h"

namespace platform {

class GDataCall;

// The Google Data interface of the documents list and spreadsheets: sign-in
// with ClientLogin, the feeds (the documents list page after page, the
// account metadata, spreadsheets, worksheets and cells), deleting an entry,
// exporting a document into a file and the resumable upload. The base
// addresses are the settings "googleAccountsUrl", "googleDocsUrl" and
// "googleSpreadsheetsUrl". The password and the sign-in token stay in memory
// and are never logged; the token goes only to those three origins. GETs are
// sent again, twice at most, after a 502, 503 or 504 answer or a dropped
// connection; nothing else is retried. Everything runs on the main thread;
// a callback's `context` going away silences it and stops its request.
class GDataClient : public QObject
{
    Q_OBJECT
public:
    // The service a sign-in is for: "writely" or "wise".
    enum class Service { Documents, Spreadsheets };

    static constexpr qint64 kChunkUnit = 512 * 1024;
    // Upload chunks are whole multiples of kChunkUnit (the last one excepted).
    // Each goes on a connection of its own, which starts slow: 32 MiB keeps
    // those starts a small part of the time.
    static constexpr qint64 kChunkSize = 64 * kChunkUnit;
    static constexpr int kGetRetries = 2;
    // The service's pages hold 100 entries or more: AtomReader::kMaxEntries
    // fill this many of them.
    static constexpr int kMaxFeedPages = 1000;
    enum ErrorCode : int {
        UnreadableAnswer = 0,
        Refused = 403, // the sign-in was refused
    };
    static QString errorDomain(); // "GData"
    // The code of an error when the service refused the account.

    struct ClientLoginAnswer
    {
        QString sid;
        QString lsid;
        QString auth;
        QString error; // "BadAuthentication" and the like
    };
    // The lines of a ClientLogin answer; none when it holds neither Auth nor Error.
    static std::optional<ClientLoginAnswer> parseClientLoginAnswer(const QByteArray& body);
    // How many bytes a resumable upload's answer says the service holds: its
    // "Range: bytes=0-<last>" gives last + 1, no header 0; nullopt for
    // anything else (a number that doesn't fit included).
    static std::optional<qint64> uploadedBytesFromRange(const QByteArray& range);
    // The Atom entry that announces an upload: its title and its kind.
    static QByteArray uploadEntryXml(const QString& title, const QString& kind);

    explicit GDataClient(Service service, QObject* parent = nullptr);
    ~GDataClient() override;

    // Sets the account; an empty name or password means no sign-in at all
    // (requests go without credentials). Forgets any sign-in.
    void setCredentials(const QString& login, const QString& password);
    bool hasCredentials() const { return !m_login.isEmpty() && !m_password.isEmpty(); }
    bool isSignedIn() const { return !m_auth.isEmpty(); }
    void signOut() { m_auth.clear(); }

    using DoneHandler = std::function<void(const Error&)>;
    using FeedHandler = std::function<void(const std::optional<AtomFeed>&, const Error&)>;
    using EntryHandler = std::function<void(const std::optional<AtomEntry>&, const Error&)>;

    // Signs in now (the requests below sign in on their own when needed).
    void signIn(QObject* context, DoneHandler done);

    // A feed; with `followNext` its rel="next" pages are joined into one
    // (at most AtomReader::kMaxEntries entries in all). Each page is read as
    // it arrives. A page without entries ends the feed; one that would go on
    // past kMaxFeedPages pages fails, saying so.
    void fetchFeed(const QUrl& url, bool followNext, QObject* context, FeedHandler done);
    // Cells as they are read, on this thread. With `restart` the cells given
    // before no longer count (a page was sent again after its connection
    // dropped): these start over from the first cell.
    using CellsHandler = std::function<void(const QList<AtomCell>& cells, bool restart)>;
    // A cells feed and its next pages read for their cells alone, handed to
    // `read` as they arrive; `done` gets the feed without them.
    void fetchCells(const QUrl& url, QObject* context, CellsHandler read, FeedHandler done);
    // Every document and folder of the account; past
    // CloudDecoders::listingBound() entries the first ones, marked truncated.
    void fetchDocumentList(QObject* context, FeedHandler done);
    void fetchMetadata(QObject* context, EntryHandler done);
    // Deletes the entry through its edit link, whatever its version.
    void deleteEntry(const AtomEntry& entry, QObject* context, DoneHandler done);
    // Exports a document ("txt", "pdf") into the target; `done` gets where
    // it ended up. No content address: an error, and nothing is written.
    void exportEntry(const AtomEntry& entry, const QString& format, std::unique_ptr<DownloadTarget> target,
        QObject* context, std::function<void(const QString& path, const Error&)> done);
    // The account's spreadsheets; their worksheets and cells through
    // fetchFeed and fetchCells with the entries' AtomRel links.
    void fetchSpreadsheets(QObject* context, FeedHandler done);

    struct Upload
    {
        QString path;
        QString title;
        QString slug;
        QString mimeType;
        QString kind; // "document", "spreadsheet", "presentation", "file"
    };
    // Streams a file to the service with the resumable protocol; `progress`
    // gets the bytes sent of the total. False when the file cannot be read
    // (nothing started).
    bool upload(const Upload& upload, QObject* context,
        std::function<void(qint64 sent, qint64 total)> progress, EntryHandler done);

    static QUrl documentsUrl(const QString& path);
    static QUrl spreadsheetsUrl(const QString& path);

signals:
    // The service refused a request (401 or 403): the sign-in is gone.
    void authenticationRefused();

private:
    friend class GDataCall;
    // Adds the version header and, for the service's own origins, the sign-in.
    void prepare(HttpRequest& request) const;
    void refused();
    void signInFinished(const Error& error);

    Service m_service;
    QString m_login;
    QString m_password;
    QByteArray m_auth;
    bool m_signingIn = false;
    struct Waiter
    {
        QPointer<QObject> context;
        DoneHandler done;
    };
    QList<Waiter> m_waiters;
};

inline QString errorDomainOf(GDataClient::ErrorCode)
{
    return GDataClient::errorDomain();
}

} // namespace platform
