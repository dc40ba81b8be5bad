#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport {

// A stand-in for one cloud service on 127.0.0.1, serving that service's
// routes over a folder tree: listings, downloads (Live and Box answer with a
// redirect to a second port, as their content servers do), uploads, deletes,
// and the OAuth2 endpoints (an authorize page that redirects back with a code,
// a token endpoint that checks PKCE, expiring access tokens, rotating Box
// refresh tokens). Faults are served on demand. It runs on a thread of its
// own, so clients on the main thread may block-wait on it.
class FakeCloudServer
{
public:
    enum class Service { Dropbox, SkyDrive, Box, Google };

    // What to do to the next requests whose path contains `pathContains`.
    struct Fault
    {
        QString pathContains;
        QByteArray method; // empty: any
        int status = 0; // answer this status instead (with a small JSON body)
        QByteArray location; // with a 3xx status: where it redirects
        qint64 cutAfter = -1; // close the connection after this many body bytes
        int slowMs = 0; // pause this long between body pieces of 64 KiB
        int count = 1; // how many requests it hits
    };

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray authorization;
        quint16 port = 0;
        QByteArray gdataVersion;
        QByteArray ifMatch;
    };

    // Google: one resumable upload as the server saw it.
    struct GoogleUpload
    {
        QString slug;
        QString title;
        QString kind;
        QByteArray contentType;
        QList<qint64> chunks; // the length of each PUT
        QString storedAs; // relative to the root, once complete
    };

    // An entry that the listing of `folder` shows beside the tree's own,
    // whatever its name (names the disk could not hold, such as "a/b" or "").
    struct Extra
    {
        QString folder; // a path relative to the root, "" for the root
        QString name;
        QByteArray content;
        QString type = QStringLiteral("file"); // Box: "web_link" too
    };

    FakeCloudServer(Service service, const QString& root);
    ~FakeCloudServer();
    FakeCloudServer(const FakeCloudServer&) = delete;
    FakeCloudServer& operator=(const FakeCloudServer&) = delete;

    Service service() const;
    QString root() const;
    quint16 port() const;
    quint16 secondPort() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"
    // Points the client settings of this service at this server.
    void configureClientSettings() const;

    // The client the token endpoint expects (none set: any).
    void setClient(const QString& clientID, const QString& clientSecret);
    // A valid access token, as if a sign-in had issued it.
    void addAccessToken(const QString& token, int lifetimeSeconds = 3600);
    void addRefreshToken(const QString& token);
    void setAccessTokenLifetime(int seconds);
    void expireAccessTokens();
    // Makes the tree's data served as it is (test hooks).
    void addExtra(const Extra& extra);
    void addFault(const Fault& fault);
    // Google: the account ClientLogin accepts. The documents list shows the
    // root folder's entries, their kind by extension; files ending in ".csv"
    // or ".xls" are spreadsheets whose cells are the file's lines split at
    // tabs (an empty file has no worksheet).
    void setGoogleAccount(const QString& login, const QString& password);
    QList<GoogleUpload> googleUploads() const;

    // The service identifier of a path relative to the root ("" the root).
    QString idForPath(const QString& relativePath) const;
    QList<Request> requests() const;
    void clearRequests();
    int refusedTokenRequests() const;
    QString lastScope() const;
    QString lastIssuedRefreshToken() const;

    // The value of `key` in an address's query.
    static QString queryValue(const QString& url, const QString& key);

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace testsupport
