/*
 * Serves a small HTTP/1.1 imitation of four cloud storage interfaces from a directory tree, on two
 * loopback listeners run by a worker thread. Each connection's bytes go through read, which parses
 * a head. beginBody then picks an early answer or a place for the body: memory, an upload file, a
 * multipart reader or a resumable session file. bodyData feeds it, and finishRequest and route
 * build a Response that respond and writeMore send. Tokens, codes, faults, extras, recorded
 * requests and upload sessions are shared with the test thread under m_mutex, which
 * FakeCloudServer's setters and queries also take.
 */
#include "FakeCloudServer.h"

#include <map>
#include <mutex>
#include <string>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamWriter>

#include "foundation/Paths.h"
#include "net/HTTPRequestHead.h"
#include "net/MultipartReader.h"
#include "services/AtomFeed.h"
#include "services/CloudServiceSettings.h"

namespace testsupport {

using platform::HTTPRequestHead;
using Service = FakeCloudServer::Service;

namespace {

// Size of one read from a file being sent. writeMore stops adding pieces once four pieces' worth
// are queued in the socket.
constexpr qint64 kPiece = 64 * 1024;
// Cap on a body held in memory. bodyData drops a slice that would take the buffer past 1 MiB
// instead of refusing the request.
constexpr qint64 kMaxBufferedBody = 1024 * 1024;

// Ids encode relative paths as the hex of their UTF-8 bytes, and unhex reverses it. Example: "a/b"
// becomes "612f62".
QString hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

QString unhex(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromHex(text.toLatin1()));
}

// Id of the root folder for every service other than Box. relativeOf maps it back to the empty
// relative path.
QString liveRoot()
{
    return QStringLiteral("me/skydrive/my_documents");
}

// A response: status, headers and a body from memory or from a file.
struct Response
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, respond streams this file and uses the file's size as Content-Length, and body is
    // not sent.
    QString file;
    qint64 fileSize = 0;

    void header(const QByteArray& name, const QByteArray& value) { headers.append(qMakePair(name, value)); }
};

// Compact JSON with its content type. error wraps a reason as {"error": reason}.
Response json(int status, const QJsonObject& object)
{
    Response response;
    response.status = status;
    response.header("Content-Type", "application/json");
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

Response error(int status, const QString& reason)
{
    return json(status, QJsonObject {{QStringLiteral("error"), reason}});
}

// Codes not listed here, such as 403 and 412 which handlers do return, go out with the phrase
// "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Resume Incomplete";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    default:
        return "Status";
    }
}

} // namespace

// Owns the listeners, every connection and the shared state, and lives on its own thread. All
// socket work runs there, while the test thread reads and sets the shared fields under m_mutex.
class FakeCloudServer::Worker : public QObject
{
public:
    Worker(Service service, const QString& root)
        : m_service(service)
        , m_root(QDir(root).absolutePath())
    {
        m_thread.setObjectName(QStringLiteral("fake cloud"));
        moveToThread(&m_thread);
        m_thread.start();
        // The listeners are created on the worker thread so their sockets belong to it. The
        // constructor blocks on the semaphore until both are listening, so the ports can be read
        // as soon as construction returns.
        QSemaphore ready;
        QMetaObject::invokeMethod(this, [this, &ready] {
            // Two listeners on free loopback ports. The second is where redirectToContent sends
            // downloads; both route requests the same way.
            for (QTcpServer** server : {&m_first, &m_second}) {
                *server = new QTcpServer(this);
                (*server)->listen(QHostAddress::LocalHost, 0);
                QTcpServer* listener = *server;
                connect(listener, &QTcpServer::newConnection, this, [this, listener] { accept(listener); });
            }
            ready.release();
        });
        ready.acquire();
    }

    ~Worker() override
    {
        // Teardown runs on the worker thread while the caller blocks. Listeners and sockets are
        // deleted there, and the worker is handed to the application's thread, or to no thread
        // without an application, before the thread is stopped and joined.
        QMetaObject::invokeMethod(
            this,
            [this] {
                delete m_first;
                delete m_second;
                const auto sockets = findChildren<QTcpSocket*>();
                for (QTcpSocket* socket : sockets)
                    delete socket;
                moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    Service m_service;
    QString m_root;
    QThread m_thread;
    QTcpServer* m_first = nullptr;
    QTcpServer* m_second = nullptr;

    // Guards the fields below that the test thread also reads or sets, through m_googleUploads.
    // Connection state is touched only on the worker thread.
    mutable std::mutex m_mutex;
    QString m_clientID;
    QString m_clientSecret;
    // Maps an access token to its expiry time in UTC. authorized accepts a token only while that
    // time is still ahead.
    std::map<QString, QDateTime> m_accessTokens;
    QSet<QString> m_refreshTokens;
    int m_lifetime = 3600;
    // One counter numbers every issued code, access token, refresh token, login token and upload
    // session, so no two of them share a number.
    int m_issued = 0;
    struct Grant
    {
        QString challenge;
        QString redirectUri;
        QString scope;
    };
    // Maps an authorization code to what authorize saw. token erases the entry on first use.
    std::map<QString, Grant> m_codes;
    QList<Extra> m_extras;
    QList<Fault> m_faults;
    QList<Request> m_requests;
    // Counts refused token requests and failed logins.
    int m_refusedTokens = 0;
    QString m_lastScope;
    QString m_lastRefresh;
    QString m_googleLogin;
    QString m_googlePassword;
    // A resumable upload: the total size announced at creation and the bytes stored so far.
    // m_sessions keys it by the number issued in create-session.
    struct Session
    {
        qint64 total = 0;
        qint64 received = 0;
        qsizetype upload = 0; // index in m_googleUploads
    };
    std::map<int, Session> m_sessions;
    QList<GoogleUpload> m_googleUploads;

    // One connection: requests one at a time, bodies streamed.
    struct Connection
    {
        // Bytes read but not yet consumed as head or body. It may already hold the next pipelined
        // request.
        QByteArray input;
        // Scan state for headLength, reset after each head so the next head is scanned from
        // scratch.
        HTTPRequestHead::Scan scan;
        std::optional<HTTPRequestHead> head;
        // Body bytes still expected, taken from Content-Length. The request is answered when this
        // reaches zero.
        qint64 bodyLeft = 0;
        QByteArray body;
        std::unique_ptr<QFile> upload; // a body written to disk as it comes
        QString uploadTarget;
        std::unique_ptr<platform::MultipartReader> multipart;
        QByteArray attributes;
        bool inFilePart = false;
        bool discardBody = false;
        int session = 0; // Google: the upload session a PUT feeds
        std::optional<Response> early; // answered without reading the body
        // Sending.
        std::unique_ptr<QFile> sending;
        qint64 sent = 0;
        // Body offset after which a Fault cuts the response and aborts the socket. -1 means no
        // cut.
        qint64 cutAfter = -1;
        // Delay in milliseconds between pieces of a file response, set by a Fault.
        int slowMs = 0;
        // True from the moment the head is written until the body is out. While it is set, read
        // leaves newly arrived bytes unparsed.
        bool writing = false;
        // Set while a slow Fault's timer is pending, so bytesWritten does not send the next piece
        // early.
        bool pendingSlow = false;
        // Port of the listener that accepted this connection, recorded with each request.
        quint16 port = 0;
    };
    std::map<QTcpSocket*, Connection> m_connections;

    // Drains every pending connection. Each socket is parented to the worker so teardown finds it,
    // and its state starts with the listener's port. A disconnect drops the state and deletes the
    // socket later.
    void accept(QTcpServer* listener)
    {
        while (listener->hasPendingConnections()) {
            QTcpSocket* socket = listener->nextPendingConnection();
            socket->setParent(this);
            m_connections[socket].port = listener->serverPort();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { writeMore(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_connections.erase(socket);
                socket->deleteLater();
            });
        }
    }

    // Parses requests one at a time from c.input: a head when none is open, then body bytes up to
    // bodyLeft, then the answer. It continues with any following request until a response is still
    // being written or the input runs out.
    void read(QTcpSocket* socket)
    {
        auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        Connection& c = found->second;
        if (c.writing) // the next request waits until this answer is out
            return;
        c.input += socket->readAll();
        while (!c.writing) {
            if (!c.head) {
                // A length of 0 means the head is still incomplete, so it waits for more bytes. A
                // negative length aborts the connection.
                const qsizetype length = HTTPRequestHead::headLength(c.input, c.scan);
                if (length <= 0) {
                    if (length < 0)
                        socket->abort();
                    return;
                }
                HTTPRequestHead::Error parseError;
                c.head = HTTPRequestHead::parse(c.input.left(length), &parseError);
                c.input.remove(0, length);
                c.scan = {};
                if (!c.head) {
                    socket->abort();
                    return;
                }
                c.bodyLeft = c.head->contentLength;
                // beginBody runs before any body byte is consumed, so it can choose where the body
                // goes.
                beginBody(c);
            }
            // Example: with bodyLeft 100 and 40 bytes buffered, 40 are taken and it returns to
            // wait for 60 more. With bodyLeft 0 nothing is taken.
            const qint64 take = std::min<qint64>(c.bodyLeft, c.input.size());
            if (take > 0) {
                bodyData(c, c.input.constData(), take);
                c.input.remove(0, take);
                c.bodyLeft -= take;
            }
            if (c.bodyLeft > 0)
                return;
            // An early answer (a Fault, 401, 409 or a refused chunk) is sent only after its body
            // was read and discarded, which keeps the byte stream aligned on the next request.
            Response response = c.early ? *c.early : finishRequest(c);
            respond(socket, c, response);
        }
    }

    // Requests are checked as their head arrives, so an upload's body can go
    // straight to disk.
    void beginBody(Connection& c)
    {
        // A Connection is reused for each request on its socket, so every per-request field is
        // reset below.
        const HTTPRequestHead& head = *c.head;
        const QUrl url(QString::fromUtf8(head.target));
        {
            std::lock_guard lock(m_mutex);
            // Every head is recorded before any check, including heads that are later refused.
            m_requests.append({head.method, head.target, head.header("authorization"), c.port,
                head.header("gdata-version"), head.header("if-match")});
        }
        c.body.clear();
        c.early.reset();
        c.discardBody = false;
        c.attributes.clear();
        c.inFilePart = false;
        c.upload.reset();
        c.multipart.reset();
        c.session = 0;
        // A matching Fault applies its cut and delay to this response. If it carries a status,
        // that status is the answer and authorization is skipped.
        if (auto fault = takeFault(head.method, url.path())) {
            c.cutAfter = fault->cutAfter;
            c.slowMs = fault->slowMs;
            if (fault->status) {
                c.early = error(fault->status, QStringLiteral("fault"));
                if (!fault->location.isEmpty())
                    c.early->header("Location", fault->location);
                c.discardBody = true;
                return;
            }
        } else {
            // Without a Fault, the cut and delay of an earlier request on this connection are
            // cleared.
            c.cutAfter = -1;
            c.slowMs = 0;
        }
        // The token check comes before any path handling, so an unauthorized upload writes nothing
        // to disk.
        if (needsAuthorization(url.path()) && !authorized(head.header("authorization"))) {
            c.early = error(401, QStringLiteral("unauthorized"));
            c.discardBody = true;
            return;
        }
        // Uploads.
        const QString path = url.path(QUrl::FullyDecoded);
        QString target;
        // A PUT to /1/files_put/dropbox/<path> stores below the root. An existing file without
        // overwrite=true is kept, and the upload takes a "name (n)" name from keepBoth.
        if (m_service == Service::Dropbox && head.method == "PUT"
            && path.startsWith(u"/1/files_put/dropbox/")) {
            target = localPath(path.mid(QStringLiteral("/1/files_put/dropbox").size()));
            if (!target.isEmpty()) // Dropbox makes the folders a path names
                QDir().mkpath(QFileInfo(target).absolutePath());
            if (!target.isEmpty() && QFileInfo::exists(target)
                && QUrlQuery(url).queryItemValue(QStringLiteral("overwrite")) != u"true")
                target = keepBoth(target);
        } else if (m_service == Service::SkyDrive && head.method == "PUT") {
            // Only "<folder id>/files/<name>" is accepted: "files" must be the next-to-last
            // segment. Example: "/folder.61/files/b.txt" splits into "", "folder.61", "files",
            // "b.txt"; files is 2 == 4 - 2, and the folder id is "folder.61", the folder "a".
            const QStringList parts = url.path(QUrl::FullyEncoded).split(u'/');
            const qsizetype files = parts.lastIndexOf(QStringLiteral("files"));
            if (files > 0 && files == parts.size() - 2) {
                const QString folder
                    = liveFolder(QUrl::fromPercentEncoding(parts.mid(1, files - 1).join(u'/').toUtf8()));
                const QString name = QUrl::fromPercentEncoding(parts.last().toUtf8());
                // A missing folder, or a name isSafeChildName rejects, leaves no target. The
                // request then ends in route, whose handler has no PUT case and answers 404.
                if (!folder.isNull() && platform::Paths::isSafeChildName(name)) {
                    target = folder + u'/' + name;
                    if (QFileInfo::exists(target)
                        && QUrlQuery(url).queryItemValue(QStringLiteral("overwrite")) != u"true") {
                        // For this service an existing file without overwrite=true gets 409
                        // instead of a new name.
                        c.early = error(409, QStringLiteral("exists"));
                        c.discardBody = true;
                        return;
                    }
                }
            }
        } else if (m_service == Service::Google && head.method == "PUT"
            && path.startsWith(u"/upload-session/")) {
            // mid(16) drops "/upload-session/". A non-number gives 0, which matches no session
            // because issued numbers start at 1.
            beginGoogleChunk(c, head, path.mid(16).toInt());
            return;
        } else if (m_service == Service::Box && head.method == "POST" && path == u"/2.0/files/content") {
            const QByteArray boundary
                = platform::MultipartReader::boundaryFromContentType(head.header("content-type"));
            // The handlers keep a pointer to this Connection. A std::map element keeps its
            // address, and the reader is reset with the other per-request state.
            Connection* conn = &c;
            platform::MultipartReader::Handler handler;
            handler.partBegin = [this, conn](const platform::MultipartReader::Part& part) {
                // Only a part named "file" is stored. Any other part's bytes are collected as
                // attributes, up to 65536 bytes.
                conn->inFilePart = part.name == "file";
                if (!conn->inFilePart)
                    return;
                const QJsonObject attributes = QJsonDocument::fromJson(conn->attributes).object();
                const QString folder
                    = boxFolder(attributes.value(u"parent").toObject().value(u"id").toString());
                const QString name = attributes.value(u"name").toString();
                // A bad folder or name, or a failed open, leaves upload empty. The file part is
                // then dropped, and finishRequest answers "no file part".
                if (folder.isNull() || !platform::Paths::isSafeChildName(name))
                    return;
                conn->uploadTarget = folder + u'/' + name;
                conn->upload = std::make_unique<QFile>(conn->uploadTarget + QStringLiteral(".upload"));
                if (!conn->upload->open(QIODevice::WriteOnly))
                    conn->upload.reset();
            };
            handler.partData = [conn](const char* data, qsizetype size) {
                if (conn->inFilePart) {
                    if (conn->upload)
                        conn->upload->write(data, size);
                } else if (conn->attributes.size() < 65536) {
                    conn->attributes.append(data, size);
                }
            };
            c.multipart = std::make_unique<platform::MultipartReader>(boundary, handler);
            return;
        }
        // Bytes go to "<target>.upload" first, and finishRequest renames that file onto the
        // target. A half-received file therefore never shows under its name, and entries skips
        // ".upload" files.
        if (!target.isEmpty()) {
            c.uploadTarget = target;
            c.upload = std::make_unique<QFile>(target + QStringLiteral(".upload"));
            if (!c.upload->open(QIODevice::WriteOnly)) {
                c.early = error(400, QStringLiteral("cannot write"));
                c.discardBody = true;
                c.upload.reset();
            }
        }
    }

    // Routes each body slice. It is dropped when an early answer is pending; otherwise it goes to
    // the multipart reader, the upload file, or memory within kMaxBufferedBody.
    void bodyData(Connection& c, const char* data, qint64 size)
    {
        if (c.discardBody)
            return;
        if (c.multipart) {
            c.multipart->feed(data, size);
        } else if (c.upload) {
            c.upload->write(data, size);
        } else if (c.body.size() + size <= kMaxBufferedBody) {
            c.body.append(data, size);
        }
    }

    // Completes a request once its whole body is in. The result is a Google chunk, a stored upload
    // answered in each service's shape, or a routed request that gets the buffered body.
    Response finishRequest(Connection& c)
    {
        if (c.session)
            return finishGoogleChunk(c);
        if (c.upload) {
            c.upload->close();
            // An existing target is removed first because the rename does not replace an existing
            // file.
            QFile::remove(c.uploadTarget);
            if (!QFile::rename(c.upload->fileName(), c.uploadTarget))
                return error(400, QStringLiteral("cannot store"));
            const QString stored = c.uploadTarget;
            c.upload.reset();
            // relative keeps its leading slash: root "/r" and stored "/r/a/b.txt" give "/a/b.txt".
            // Ids are built from it without the slash.
            const QString relative = stored.mid(m_root.size());
            if (m_service == Service::Dropbox)
                return json(
                    200, QJsonObject {{QStringLiteral("path"), relative}, {QStringLiteral("is_dir"), false}});
            if (m_service == Service::SkyDrive)
                return json(201,
                    QJsonObject {{QStringLiteral("id"), idFor(relative.mid(1), false)},
                        {QStringLiteral("name"), QFileInfo(stored).fileName()}});
            // Box answers with the new file's entry.
            const QJsonObject entry {{QStringLiteral("type"), QStringLiteral("file")},
                {QStringLiteral("id"), idFor(relative.mid(1), false)},
                {QStringLiteral("name"), QFileInfo(stored).fileName()}};
            return json(201,
                QJsonObject {
                    {QStringLiteral("total_count"), 1}, {QStringLiteral("entries"), QJsonArray {entry}}});
        }
        if (c.multipart)
            return error(400, QStringLiteral("no file part"));
        return route(*c.head, c.body, c.port);
    }

    // Writes the status line and headers. When a file is streamed, Content-Length comes from the
    // file's size, and a file that cannot be opened turns the answer into a 404. A body from
    // memory is written at once; a file continues in writeMore as bytes drain.
    void respond(QTcpSocket* socket, Connection& c, Response response)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonPhrase(response.status) + "\r\n";
        qint64 length = response.body.size();
        if (!response.file.isEmpty()) {
            c.sending = std::make_unique<QFile>(response.file);
            if (!c.sending->open(QIODevice::ReadOnly)) {
                c.sending.reset();
                response = error(404, QStringLiteral("gone"));
                length = response.body.size();
            } else {
                length = c.sending->size();
            }
        }
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
        // Clearing the head lets read parse a new one for the next request.
        c.head.reset();
        c.sent = 0;
        c.writing = true;
        socket->write(head);
        if (!c.sending) {
            sendBody(socket, c, response.body);
            // A cut inside sendBody has already ended the answer and scheduled the abort, so
            // finishWrite must not run.
            if (!c.writing)
                return;
            finishWrite(socket, c);
            return;
        }
        writeMore(socket);
    }

    // Writes body bytes within the fault's cut; false when the cut closed it.
    bool sendBodyPiece(QTcpSocket* socket, Connection& c, const char* data, qint64 size)
    {
        // Example: with cutAfter 10 and sent 0, a 64-byte piece writes 10 bytes and flushes them.
        // The socket is aborted 50 ms later, so the flushed bytes can go out first.
        if (c.cutAfter >= 0 && c.sent + size > c.cutAfter) {
            socket->write(data, c.cutAfter - c.sent);
            socket->flush();
            c.writing = false;
            c.sending.reset();
            QTimer::singleShot(50, socket, [socket] { socket->abort(); });
            return false;
        }
        socket->write(data, size);
        c.sent += size;
        return true;
    }

    void sendBody(QTcpSocket* socket, Connection& c, const QByteArray& body)
    {
        sendBodyPiece(socket, c, body.constData(), body.size());
    }

    // Runs on bytesWritten and after each slow-Fault delay. It reads kPiece bytes at a time from
    // the file while fewer than four pieces' worth are queued, and end of file finishes the
    // answer.
    void writeMore(QTcpSocket* socket)
    {
        auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        Connection& c = found->second;
        if (!c.writing || !c.sending || c.pendingSlow)
            return;
        while (socket->bytesToWrite() < 4 * kPiece) {
            QByteArray piece = c.sending->read(kPiece);
            if (piece.isEmpty()) {
                c.sending.reset();
                finishWrite(socket, c);
                return;
            }
            if (!sendBodyPiece(socket, c, piece.constData(), piece.size()))
                return;
            // With a slow Fault, one piece goes out per delay. pendingSlow keeps bytesWritten from
            // sending more in the meantime.
            if (c.slowMs > 0) {
                c.pendingSlow = true;
                QTimer::singleShot(c.slowMs, socket, [this, socket] {
                    auto again = m_connections.find(socket);
                    if (again == m_connections.end())
                        return;
                    again->second.pendingSlow = false;
                    writeMore(socket);
                });
                return;
            }
        }
    }

    // Bytes of a pipelined next request may already be in c.input. No readyRead will come for
    // bytes already read, so a read is queued to parse them.
    void finishWrite(QTcpSocket* socket, Connection& c)
    {
        c.writing = false;
        if (!c.input.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, socket] { read(socket); }, Qt::QueuedConnection);
    }

    // Returns the first Fault in order whose method (any method when empty) and path substring
    // match. Each match uses up one of its count, and at zero the Fault is removed; with count 2
    // it matches two requests. A copy is returned so the caller holds it after the lock is
    // released.
    std::optional<Fault> takeFault(const QByteArray& method, const QString& path)
    {
        std::lock_guard lock(m_mutex);
        for (qsizetype i = 0; i < m_faults.size(); ++i) {
            Fault& fault = m_faults[i];
            if ((!fault.method.isEmpty() && fault.method != method) || !path.contains(fault.pathContains))
                continue;
            const Fault taken = fault;
            if (--fault.count <= 0)
                m_faults.removeAt(i);
            return taken;
        }
        return std::nullopt;
    }

    // Download addresses and each service's token endpoints are open; every other path needs a
    // valid token.
    bool needsAuthorization(const QString& path) const
    {
        if (path.startsWith(u"/download/"))
            return false; // the content server's addresses are signed instead
        switch (m_service) {
        case Service::Dropbox:
            return !path.startsWith(u"/1/oauth2/");
        case Service::SkyDrive:
            return !path.startsWith(u"/oauth20_");
        case Service::Box:
            return !path.startsWith(u"/oauth2/");
        case Service::Google:
            return !path.startsWith(u"/accounts/");
        }
        return true;
    }

    // Google expects "GoogleLogin auth=<token>" and the others "Bearer <token>". The token must be
    // in the table and not yet expired.
    bool authorized(const QByteArray& header)
    {
        const QByteArray scheme = m_service == Service::Google ? "GoogleLogin auth=" : "Bearer ";
        if (!header.startsWith(scheme))
            return false;
        const QString token = QString::fromUtf8(header.mid(scheme.size()));
        std::lock_guard lock(m_mutex);
        const auto found = m_accessTokens.find(token);
        return found != m_accessTokens.end() && found->second > QDateTime::currentDateTimeUtc();
    }

    // The disk path of a service path below the root; empty when outside.
    QString localPath(const QString& relative) const
    {
        QString clean = relative;
        // Slashes are trimmed at both ends before confine, so "/a/b/" becomes "a/b". confine
        // decides whether the result stays under the root.
        while (clean.startsWith(u'/'))
            clean.remove(0, 1);
        while (clean.endsWith(u'/'))
            clean.chop(1);
        const auto confined = platform::Paths::confine(m_root, clean);
        return confined ? *confined : QString();
    }

    // Tries "name (1).ext", then "name (2).ext" and so on until one is free. Example: "a.tar.gz"
    // gives "a.tar (1).gz".
    QString keepBoth(const QString& target) const
    {
        const QFileInfo info(target);
        for (int n = 1;; ++n) {
            const QString candidate = info.absolutePath() + u'/' + info.completeBaseName()
                + QStringLiteral(" (%1)").arg(n)
                + (info.suffix().isEmpty() ? QString() : u'.' + info.suffix());
            if (!QFileInfo::exists(candidate))
                return candidate;
        }
    }

    // Decodes an id to a relative path. The root gives an empty but non-null string, which callers
    // tell apart from the null returned for a bad id. Box ids are "0" or "d"/"f" plus hex; the
    // others are the root id or "<word>.<hex>". Example: "file.612f62" gives "a/b".
    QString relativeOf(const QString& id) const
    {
        if (m_service == Service::Box) {
            if (id == u"0")
                return QStringLiteral("");
            return id.size() > 1 && (id.startsWith(u'd') || id.startsWith(u'f')) ? unhex(id.mid(1))
                                                                                 : QString();
        }
        if (id == liveRoot())
            return QStringLiteral("");
        const qsizetype dot = id.indexOf(u'.');
        return dot > 0 ? unhex(id.mid(dot + 1)) : QString();
    }

    // Disk folder for a folder id, or null when the id is bad, escapes the root or names no
    // directory.
    QString liveFolder(const QString& path) const
    {
        const QString relative = relativeOf(path);
        if (relative.isNull())
            return {};
        const QString local = relative.isEmpty() ? m_root : localPath(relative);
        return !local.isEmpty() && QFileInfo(local).isDir() ? local : QString();
    }

    // Same rule as liveFolder, applied to a Box parent id.
    QString boxFolder(const QString& id) const
    {
        const QString relative = relativeOf(id);
        if (relative.isNull())
            return {};
        const QString local = relative.isEmpty() ? m_root : localPath(relative);
        return !local.isEmpty() && QFileInfo(local).isDir() ? local : QString();
    }

    // Inverse of relativeOf: "0", or the root id, for the empty path; otherwise a folder or file
    // prefix followed by hex.
    QString idFor(const QString& relative, bool folder) const
    {
        if (m_service == Service::Box)
            return relative.isEmpty() ? QStringLiteral("0") : (folder ? u'd' : u'f') + hex(relative);
        return relative.isEmpty()
            ? liveRoot()
            : (folder ? QStringLiteral("folder.") : QStringLiteral("file.")) + hex(relative);
    }

    // Extras are addressed by their index in m_extras, such as "x0", and extraContent parses that
    // back.
    QString extraId(qsizetype index) const { return QStringLiteral("x%1").arg(index); }

    // Entries of a folder (relative path), the tree's own and the extras.
    struct Entry
    {
        QString id;
        QString name;
        QString relative;
        QString type;
    };
    // Lists a folder's disk entries, folders first and then by name, hidden ones included and
    // ".upload" partials left out. Extras registered for the same folder follow; they carry no
    // relative path.
    QList<Entry> entries(const QString& relative) const
    {
        QList<Entry> list;
        const QString local = relative.isEmpty() ? m_root : localPath(relative);
        const QFileInfoList infos = QDir(local).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::DirsFirst);
        for (const QFileInfo& info : infos) {
            if (info.fileName().endsWith(u".upload"))
                continue;
            const QString child = relative.isEmpty() ? info.fileName() : relative + u'/' + info.fileName();
            list.append({idFor(child, info.isDir()), info.fileName(), child,
                info.isDir() ? QStringLiteral("folder") : QStringLiteral("file")});
        }
        std::lock_guard lock(m_mutex);
        for (qsizetype i = 0; i < m_extras.size(); ++i) {
            if (m_extras[i].folder == relative)
                list.append({extraId(i), m_extras[i].name, QString(), m_extras[i].type});
        }
        return list;
    }

    // Accepts only "x<index>" with the index inside m_extras.
    std::optional<QByteArray> extraContent(const QString& id) const
    {
        std::lock_guard lock(m_mutex);
        if (!id.startsWith(u'x'))
            return std::nullopt;
        bool ok = false;
        const qsizetype index = id.mid(1).toLongLong(&ok);
        if (!ok || index < 0 || index >= m_extras.size())
            return std::nullopt;
        return m_extras[index].content;
    }

    // Answers 302 with a Location at the second listener's /download/ address, carrying the id
    // percent-encoded.
    Response redirectToContent(const QString& id, quint16 port) const
    {
        Response response;
        response.status = 302;
        response.header("Location",
            "http://127.0.0.1:" + QByteArray::number(m_second->serverPort()) + "/download/"
                + QUrl::toPercentEncoding(id));
        return response;
    }

    // Hands respond a file to stream, or answers 404 when the path is not a regular file.
    Response fileResponse(const QString& local) const
    {
        if (local.isEmpty() || !QFileInfo(local).isFile())
            return error(404, QStringLiteral("not found"));
        Response response;
        response.header("Content-Type", "application/octet-stream");
        response.file = local;
        return response;
    }

    Response bytesResponse(const QByteArray& bytes) const
    {
        Response response;
        response.header("Content-Type", "application/octet-stream");
        response.body = bytes;
        return response;
    }

    // Dispatches in order: downloads by id, then the authorize and token endpoints, then the
    // service's own handler.
    Response route(const HTTPRequestHead& head, const QByteArray& body, quint16 port)
    {
        const QUrl url(QString::fromUtf8(head.target));
        const QString path = url.path(QUrl::FullyDecoded);
        const QUrlQuery query(url);
        const QByteArray method = head.method;

        // Downloads need no token. An extra's id is tried first, then the tree.
        if (path.startsWith(u"/download/")) {
            const QString id = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).mid(10).toUtf8());
            if (auto extra = extraContent(id))
                return bytesResponse(*extra);
            const QString relative = relativeOf(id);
            return relative.isNull() ? error(404, QStringLiteral("not found"))
                                     : fileResponse(localPath(relative));
        }
        // The endpoints are recognized by how their paths end, so every service's authorize and
        // token paths reach the same two handlers.
        if (path.endsWith(u"/authorize") || path.endsWith(u"_authorize.srf"))
            return authorize(query);
        if (path.endsWith(u"/token") || path.endsWith(u"_token.srf"))
            return token(body);

        switch (m_service) {
        case Service::Dropbox:
            return dropbox(method, path, body);
        case Service::SkyDrive:
            return live(method, url, port);
        case Service::Box:
            return box(method, url, query, port);
        case Service::Google:
            return google(head, url, query, body);
        }
        return error(404, QStringLiteral("not found"));
    }

    // Handles metadata listings, file downloads and deletes, with paths taken directly from the
    // URL after the "dropbox" segment.
    Response dropbox(const QByteArray& method, const QString& path, const QByteArray& body)
    {
        if (method == "GET" && path.startsWith(u"/1/metadata/dropbox")) {
            // Example: "/1/metadata/dropbox/a/" gives "/a/" and then "/a". "/1/metadata/dropbox"
            // gives "" and lists the root.
            QString relative = path.mid(QStringLiteral("/1/metadata/dropbox").size());
            while (relative.endsWith(u'/') && relative.size() > 1)
                relative.chop(1);
            const QString local = relative == u"/" || relative.isEmpty() ? m_root : localPath(relative);
            if (local.isEmpty() || !QFileInfo::exists(local))
                return error(404, QStringLiteral("not found"));
            // clean drops the leading slash, so "/a" becomes "a" and each entry's path is
            // "/a/<name>".
            QString clean = relative.mid(1);
            QJsonArray contents;
            for (const Entry& entry : entries(clean))
                contents.append(
                    QJsonObject {{QStringLiteral("path"),
                                     (clean.isEmpty() ? QString() : u'/' + clean) + u'/' + entry.name},
                        {QStringLiteral("is_dir"), entry.type == u"folder"}});
            return json(200,
                QJsonObject {{QStringLiteral("path"), relative.isEmpty() ? QStringLiteral("/") : relative},
                    {QStringLiteral("is_dir"), QFileInfo(local).isDir()},
                    {QStringLiteral("contents"), contents}});
        }
        if (method == "GET" && path.startsWith(u"/1/files/dropbox/")) {
            const QString relative = path.mid(QStringLiteral("/1/files/dropbox").size());
            {
                std::lock_guard lock(m_mutex);
                // An extra shadows a disk file at the same path. Example: folder "a" with name
                // "x.txt" answers "/a/x.txt".
                for (const Extra& extra : std::as_const(m_extras)) {
                    if ((extra.folder.isEmpty() ? QString() : u'/' + extra.folder) + u'/' + extra.name
                        == relative)
                        return bytesResponse(extra.content);
                }
            }
            return fileResponse(localPath(relative));
        }
        // A delete takes the path from a form body, and the root itself is refused.
        if (method == "POST" && path == u"/1/fileops/delete") {
            const QUrlQuery form(QString::fromUtf8(body));
            const QString target = localPath(form.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded));
            if (target.isEmpty() || target == m_root || !QFileInfo::exists(target))
                return error(404, QStringLiteral("not found"));
            removeLocal(target);
            return json(200, QJsonObject {{QStringLiteral("is_deleted"), true}});
        }
        return error(404, QStringLiteral("not found"));
    }

    Response live(const QByteArray& method, const QUrl& url, quint16 port)
    {
        const QString encoded = url.path(QUrl::FullyEncoded).mid(1);
        QStringList parts = encoded.split(u'/');
        const QString last = parts.size() > 1 ? parts.last() : QString();
        if (method == "GET" && last == u"files") {
            // The id is every segment before "files", so an id with slashes also works. Example:
            // "me/skydrive/my_documents/files" lists the root.
            const QString relative
                = relativeOf(QUrl::fromPercentEncoding(parts.mid(0, parts.size() - 1).join(u'/').toUtf8()));
            const QString local = relative.isNull() ? QString()
                : relative.isEmpty()                ? m_root
                                                    : localPath(relative);
            if (local.isEmpty() || !QFileInfo(local).isDir())
                return error(404, QStringLiteral("not found"));
            QJsonArray data;
            for (const Entry& entry : entries(relative))
                data.append(QJsonObject {{QStringLiteral("id"), entry.id},
                    {QStringLiteral("name"), entry.name}, {QStringLiteral("type"), entry.type}});
            return json(200, QJsonObject {{QStringLiteral("data"), data}});
        }
        if (method == "GET" && last == u"content" && parts.size() == 2)
            return redirectToContent(QUrl::fromPercentEncoding(parts.first().toUtf8()), port);
        if (method == "DELETE" && parts.size() == 1) {
            const QString relative = relativeOf(QUrl::fromPercentEncoding(parts.first().toUtf8()));
            // The root cannot be deleted, because an empty relative path yields no local path and
            // so a 404.
            const QString local = relative.isNull() || relative.isEmpty() ? QString() : localPath(relative);
            if (local.isEmpty() || !QFileInfo::exists(local))
                return error(404, QStringLiteral("not found"));
            removeLocal(local);
            Response response;
            response.status = 204;
            return response;
        }
        return error(404, QStringLiteral("not found"));
    }

    Response box(const QByteArray& method, const QUrl& url, const QUrlQuery& query, quint16 port)
    {
        const QStringList parts = url.path(QUrl::FullyEncoded).split(u'/'); // "", "2.0", kind, id, ...
        if (parts.size() < 4 || parts[1] != u"2.0")
            return error(404, QStringLiteral("not found"));
        const QString kind = parts[2];
        const QString id = QUrl::fromPercentEncoding(parts[3].toUtf8());
        if (method == "GET" && kind == u"folders" && parts.size() == 5 && parts[4] == u"items") {
            const QString relative = relativeOf(id);
            if (relative.isNull() || boxFolder(id).isEmpty())
                return error(404, QStringLiteral("not found"));
            const QList<Entry> all = entries(relative);
            // offset is not clamped, while limit is clamped to 1..1000, so a missing limit gives
            // 1. Example: 5 entries, offset 2 and limit 2 return entries 2 and 3 with total_count
            // 5.
            const qint64 offset = query.queryItemValue(QStringLiteral("offset")).toLongLong();
            const qint64 limit
                = std::clamp<qint64>(query.queryItemValue(QStringLiteral("limit")).toLongLong(), 1, 1000);
            QJsonArray page;
            for (qint64 i = offset; i < std::min<qint64>(all.size(), offset + limit); ++i)
                page.append(QJsonObject {{QStringLiteral("type"), all[i].type},
                    {QStringLiteral("id"), all[i].id}, {QStringLiteral("name"), all[i].name}});
            return json(200,
                QJsonObject {{QStringLiteral("total_count"), qint64(all.size())},
                    {QStringLiteral("entries"), page}, {QStringLiteral("offset"), offset},
                    {QStringLiteral("limit"), limit}});
        }
        if (method == "GET" && kind == u"files" && parts.size() == 5 && parts[4] == u"content")
            return redirectToContent(id, port);
        if (method == "DELETE" && parts.size() == 4) {
            const QString relative = relativeOf(id);
            const QString local = relative.isNull() || relative.isEmpty() ? QString() : localPath(relative);
            // The kind must match the disk: deleting a folder through files/, or a file through
            // folders/, gives 404.
            if (local.isEmpty() || !QFileInfo::exists(local)
                || QFileInfo(local).isDir() != (kind == u"folders"))
                return error(404, QStringLiteral("not found"));
            // A non-empty folder is removed only when recursive=true.
            if (kind == u"folders" && query.queryItemValue(QStringLiteral("recursive")) != u"true"
                && !QDir(local).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                return error(400, QStringLiteral("folder not empty"));
            removeLocal(local);
            Response response;
            response.status = 204;
            return response;
        }
        return error(404, QStringLiteral("not found"));
    }

    // Google: the Atom documents of the Data interface.
    static QString googleKind(const Entry& entry)
    {
        // Maps a suffix, compared in lower case, to the label used in category terms. Folders get
        // "folder" and unknown suffixes get "file".
        if (entry.type == u"folder")
            return QStringLiteral("folder");
        const QString suffix = QFileInfo(entry.name).suffix().toLower();
        if (suffix == u"txt" || suffix == u"doc")
            return QStringLiteral("document");
        if (suffix == u"csv" || suffix == u"xls")
            return QStringLiteral("spreadsheet");
        if (suffix == u"pdf")
            return QStringLiteral("pdf");
        if (suffix == u"svg")
            return QStringLiteral("drawing");
        if (suffix == u"ppt")
            return QStringLiteral("presentation");
        return QStringLiteral("file");
    }

    static Response atomResponse(int status, const QByteArray& xml)
    {
        Response response;
        response.status = status;
        response.header("Content-Type", "application/atom+xml");
        response.body = xml;
        return response;
    }

    // Starts a document whose root element is in the Atom namespace, with the gd and gs prefixes
    // declared. finish closes any open elements and returns the bytes.
    struct AtomWriter
    {
        QByteArray xml;
        QXmlStreamWriter writer {&xml};

        explicit AtomWriter(const QString& root)
        {
            writer.writeStartDocument();
            writer.writeStartElement(QStringLiteral("http://www.w3.org/2005/Atom"), root);
            writer.writeNamespace(QStringLiteral("http://schemas.google.com/g/2005"), QStringLiteral("gd"));
            writer.writeNamespace(
                QStringLiteral("http://schemas.google.com/spreadsheets/2006"), QStringLiteral("gs"));
            writer.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2005/Atom"));
        }
        void link(const QString& rel, const QString& href)
        {
            writer.writeStartElement(QStringLiteral("link"));
            writer.writeAttribute(QStringLiteral("rel"), rel);
            writer.writeAttribute(QStringLiteral("href"), href);
            writer.writeEndElement();
        }
        void kind(const QString& label)
        {
            writer.writeStartElement(QStringLiteral("category"));
            writer.writeAttribute(
                QStringLiteral("scheme"), QStringLiteral("http://schemas.google.com/g/2005#kind"));
            writer.writeAttribute(
                QStringLiteral("term"), QStringLiteral("http://schemas.google.com/docs/2007#") + label);
            writer.writeAttribute(QStringLiteral("label"), label);
            writer.writeEndElement();
        }
        QByteArray finish()
        {
            writer.writeEndDocument();
            return xml;
        }
    };

    // Addresses written into feeds point at the first listener.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_first->serverPort()); }

    // Writes one entry: id, title, updated time, kind, an export link for anything but a folder,
    // an edit link, and the worksheets link when asked. Extras have no relative path, so their
    // time is the epoch.
    void documentEntry(AtomWriter& atom, const Entry& entry, bool spreadsheet = false) const
    {
        QXmlStreamWriter& w = atom.writer;
        w.writeStartElement(QStringLiteral("entry"));
        w.writeTextElement(QStringLiteral("id"), base() + QStringLiteral("/feeds/id/") + entry.id);
        w.writeTextElement(QStringLiteral("title"), entry.name);
        const QDateTime updated = entry.relative.isEmpty()
            ? QDateTime::fromSecsSinceEpoch(0, Qt::UTC)
            : QFileInfo(localPath(entry.relative)).lastModified().toUTC();
        w.writeTextElement(QStringLiteral("updated"), updated.toString(Qt::ISODateWithMs));
        atom.kind(googleKind(entry));
        if (entry.type != u"folder") {
            w.writeStartElement(QStringLiteral("content"));
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("text/html"));
            w.writeAttribute(QStringLiteral("src"), base() + QStringLiteral("/export/") + entry.id);
            w.writeEndElement();
        }
        atom.link(QStringLiteral("edit"), base() + QStringLiteral("/feeds/default/private/full/") + entry.id);
        if (spreadsheet)
            atom.link(platform::AtomRel::worksheetsFeed,
                base() + QStringLiteral("/feeds/worksheets/%1/private/full").arg(entry.id));
        w.writeEndElement();
    }

    // Spreadsheet sources: lines of cells split at tabs, in UTF-8.
    QList<QByteArray> sheetRows(const QString& id) const
    {
        QList<QByteArray> rows;
        QFile file(localPath(relativeOf(id)));
        // The root and bad ids give no rows. Blank lines are skipped, so row numbers count only
        // lines with content.
        if (relativeOf(id).isEmpty() || !file.open(QIODevice::ReadOnly))
            return rows;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                rows.append(line);
        }
        return rows;
    }

    // Text as an XML attribute value (white space kept as written).
    static void appendAttributeValue(std::string& xml, QByteArrayView value)
    {
        qsizetype plain = 0; // where the text not yet written begins
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char* escaped = nullptr;
            switch (value[i]) {
            case '&':
                escaped = "&amp;";
                break;
            case '<':
                escaped = "&lt;";
                break;
            case '>':
                escaped = "&gt;";
                break;
            case '"':
                escaped = "&quot;";
                break;
            case '\t':
                escaped = "&#9;";
                break;
            case '\n':
                escaped = "&#10;";
                break;
            case '\r':
                escaped = "&#13;";
                break;
            default:
                continue;
            }
            // Copies the run of plain bytes before the escaped byte, then the entity. Example: for
            // "a<b" it appends "a" and "&lt;", and the tail "b" is appended after the loop.
            xml.append(value.data() + plain, size_t(i - plain));
            xml += escaped;
            plain = i + 1;
        }
        xml.append(value.data() + plain, size_t(value.size() - plain));
    }

    // Handles ClientLogin, the document list and metadata feeds, deletes, exports, the spreadsheet
    // feeds and resumable upload sessions. Paths are matched on decoded text, and segments on the
    // encoded split.
    Response google(
        const HTTPRequestHead& head, const QUrl& url, const QUrlQuery& query, const QByteArray& body)
    {
        const QByteArray method = head.method;
        const QString path = url.path(QUrl::FullyDecoded);
        const QStringList parts = url.path(QUrl::FullyEncoded).split(u'/');
        if (method == "POST" && path == u"/accounts/ClientLogin") {
            const QUrlQuery form(QString::fromUtf8(body));
            auto value = [&form](const char* key) {
                return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
            };
            std::lock_guard lock(m_mutex);
            m_lastScope = value("service");
            Response response;
            response.header("Content-Type", "text/plain");
            // A login fails unless an account was set and the email, password and accountType all
            // match. Each failure counts as a refused token request.
            if (m_googleLogin.isEmpty() || value("Email") != m_googleLogin
                || value("Passwd") != m_googlePassword || value("accountType") != u"HOSTED_OR_GOOGLE") {
                ++m_refusedTokens;
                response.status = 403;
                response.body = "Error=BadAuthentication\n";
                return response;
            }
            // The Auth token goes into the same table as OAuth access tokens, so authorized
            // accepts it under the GoogleLogin scheme.
            const QString token = QStringLiteral("auth-%1").arg(++m_issued);
            m_accessTokens[token] = QDateTime::currentDateTimeUtc().addSecs(m_lifetime);
            response.body = "SID=sid\nLSID=lsid\nAuth=" + token.toUtf8() + "\n";
            return response;
        }
        if (method == "GET" && path == u"/feeds/default/private/full") {
            const QList<Entry> all = entries(QString());
            // start-index is 1-based with a minimum of 1, and max-results is clamped to 1..1000 (1
            // when missing). Example: 5 entries, start 1 and limit 2 give entries 0 and 1, plus a
            // next link with start-index 3, since 0 + 2 < 5.
            const qint64 start
                = std::max<qint64>(1, query.queryItemValue(QStringLiteral("start-index")).toLongLong());
            const qint64 limit = std::clamp<qint64>(
                query.queryItemValue(QStringLiteral("max-results")).toLongLong(), 1, 1000);
            AtomWriter atom(QStringLiteral("feed"));
            atom.writer.writeTextElement(QStringLiteral("title"), QStringLiteral("Available Documents"));
            if (start - 1 + limit < all.size())
                atom.link(QStringLiteral("next"),
                    base()
                        + QStringLiteral(
                            "/feeds/default/private/full?showfolders=true&max-results=%1&start-index=%2")
                              .arg(limit)
                              .arg(start + limit));
            for (qint64 i = start - 1; i < std::min<qint64>(all.size(), start - 1 + limit); ++i)
                documentEntry(atom, all[i]);
            return atomResponse(200, atom.finish());
        }
        if (method == "GET" && path == u"/feeds/metadata/default") {
            AtomWriter atom(QStringLiteral("entry"));
            std::lock_guard lock(m_mutex);
            atom.writer.writeTextElement(QStringLiteral("title"), m_googleLogin);
            return atomResponse(200, atom.finish());
        }
        // The segments are "", feeds, default, private, full and the id. A delete without If-Match
        // gets 412.
        if (method == "DELETE" && parts.size() == 6 && path.startsWith(u"/feeds/default/private/full/")) {
            if (head.header("if-match").isEmpty())
                return error(412, QStringLiteral("no version"));
            const QString relative = relativeOf(QUrl::fromPercentEncoding(parts[5].toUtf8()));
            const QString local = relative.isNull() || relative.isEmpty() ? QString() : localPath(relative);
            if (local.isEmpty() || !QFileInfo::exists(local))
                return error(404, QStringLiteral("not found"));
            removeLocal(local);
            return Response();
        }
        // Export checks only that the format is txt or pdf, then returns the file's bytes
        // unchanged.
        if (method == "GET" && parts.size() == 3 && parts[1] == u"export") {
            const QString format = query.queryItemValue(QStringLiteral("exportFormat"));
            if (format != u"txt" && format != u"pdf")
                return error(400, QStringLiteral("bad format"));
            const QString relative = relativeOf(QUrl::fromPercentEncoding(parts[2].toUtf8()));
            return relative.isNull() ? error(404, QStringLiteral("not found"))
                                     : fileResponse(localPath(relative));
        }
        if (method == "GET" && path == u"/feeds/spreadsheets/private/full") {
            AtomWriter atom(QStringLiteral("feed"));
            for (const Entry& entry : entries(QString())) {
                if (googleKind(entry) != u"spreadsheet")
                    continue;
                documentEntry(atom, entry, true);
            }
            return atomResponse(200, atom.finish());
        }
        // The worksheets feed of spreadsheet <id> holds one "Sheet1" entry that links to its cells
        // feed when the file has rows; otherwise the feed is empty. parts[3] is still encoded and
        // goes into the link as it is.
        if (method == "GET" && parts.size() == 6 && parts[2] == u"worksheets") {
            const QString id = QUrl::fromPercentEncoding(parts[3].toUtf8());
            AtomWriter atom(QStringLiteral("feed"));
            if (!sheetRows(id).isEmpty()) {
                atom.writer.writeStartElement(QStringLiteral("entry"));
                atom.writer.writeTextElement(QStringLiteral("title"), QStringLiteral("Sheet1"));
                atom.link(platform::AtomRel::cellsFeed,
                    base() + QStringLiteral("/feeds/cells/%1/od6/private/full").arg(parts[3]));
                atom.writer.writeEndElement();
            }
            return atomResponse(200, atom.finish());
        }
        if (method == "GET" && parts.size() == 7 && parts[2] == u"cells") {
            // Written as bytes: through QXmlStreamWriter (or QByteArray's
            // appends) a sheet of 100,000 cells kept the client waiting some
            // 0.15 s, which would count for the client in the import benchmark.
            const QList<QByteArray> rows = sheetRows(QUrl::fromPercentEncoding(parts[3].toUtf8()));
            std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                              "<feed xmlns=\"http://www.w3.org/2005/Atom\" "
                              "xmlns:gd=\"http://schemas.google.com/g/2005\" "
                              "xmlns:gs=\"http://schemas.google.com/spreadsheets/2006\">";
            size_t size = 0;
            for (const QByteArray& row : rows)
                size += size_t(row.size());
            xml.reserve(xml.size() + 12 * size); // most of an entry is markup
            for (qsizetype r = 0; r < rows.size(); ++r) {
                const std::string row = std::to_string(r + 1);
                const QList<QByteArray> cells = rows[r].split('\t');
                for (qsizetype c = 0; c < cells.size(); ++c) {
                    // An empty cell gets no entry, but its column still counts.
                    if (cells[c].isEmpty())
                        continue;
                    char letters[16];
                    size_t first = sizeof letters;
                    // Builds column letters from the right: 1 is A, 26 is Z, 27 is AA and 28 is
                    // AB.
                    for (qsizetype n = c + 1; n > 0; n = (n - 1) / 26)
                        letters[--first] = char('A' + (n - 1) % 26);
                    xml += "<entry><title>";
                    xml.append(letters + first, sizeof letters - first);
                    xml += row;
                    xml += "</title><gs:cell row=\"";
                    xml += row;
                    xml += "\" col=\"";
                    xml += std::to_string(c + 1);
                    xml += "\" inputValue=\"";
                    appendAttributeValue(xml, cells[c]);
                    xml += "\"/></entry>";
                }
            }
            xml += "</feed>";
            return atomResponse(200, QByteArray(xml.data(), qsizetype(xml.size())));
        }
        // Starts a resumable upload. It needs an Atom entry body and X-Upload-Content-Length,
        // records the upload's slug, title, kind and content type, and answers the session address
        // in Location.
        if (method == "POST" && path == u"/feeds/upload/create-session/default/private/full") {
            const auto entry = platform::AtomReader::readEntry(body);
            bool ok = false;
            const qint64 total = head.header("x-upload-content-length").toLongLong(&ok);
            if (!entry || !ok || total < 0)
                return error(400, QStringLiteral("bad session"));
            std::lock_guard lock(m_mutex);
            GoogleUpload upload;
            upload.slug = QUrl::fromPercentEncoding(head.header("slug"));
            upload.title = entry->title;
            upload.kind = entry->kind;
            upload.contentType = head.header("x-upload-content-type");
            m_googleUploads.append(upload);
            const int id = ++m_issued;
            // The session points at the upload just appended, by its index.
            m_sessions[id] = {total, 0, m_googleUploads.size() - 1};
            Response response;
            response.header("Location", base().toUtf8() + "/upload-session/" + QByteArray::number(id));
            return response;
        }
        return error(404, QStringLiteral("not found"));
    }

    // Chunks are appended to a hidden ".upload" file in the root, which entries leaves out.
    QString sessionFile(int session) const
    {
        return m_root + QStringLiteral("/.session-%1.upload").arg(session);
    }

    // A chunk goes to the session's file as it arrives.
    void beginGoogleChunk(Connection& c, const HTTPRequestHead& head, int session)
    {
        // Each refusal sets an early answer and discards the chunk's body.
        auto refuse = [&c](int status) {
            c.early = error(status, QStringLiteral("bad chunk"));
            c.discardBody = true;
        };
        std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(session);
        if (found == m_sessions.end())
            return refuse(404);
        const Session& s = found->second;
        const QByteArray range = head.header("content-range");
        const qint64 length = head.contentLength;
        const QByteArray expected = s.total == 0 ? QByteArray("bytes */0")
                                                 : "bytes " + QByteArray::number(s.received) + '-'
                + QByteArray::number(s.received + length - 1) + '/' + QByteArray::number(s.total);
        const bool last = s.received + length == s.total;
        // A chunk that does not finish the upload must be a multiple of 524288 bytes, and a chunk
        // that would overrun the total is refused.
        if (range != expected || (!last && length % (512 * 1024) != 0) || s.received + length > s.total)
            return refuse(400);
        // A chunk's size is recorded once its head is accepted, before its body arrives.
        m_googleUploads[s.upload].chunks.append(length);
        c.session = session;
        c.upload = std::make_unique<QFile>(sessionFile(session));
        // Opening for append keeps the earlier chunks already in the session file.
        if (!c.upload->open(QIODevice::Append)) {
            c.upload.reset();
            c.session = 0;
            refuse(500);
        }
    }

    // Takes received from the session file's size on disk, so it follows what was actually
    // written. While received is short of the total it answers 308 with the range stored so far;
    // at the end it moves the file into the root.
    Response finishGoogleChunk(Connection& c)
    {
        const int session = std::exchange(c.session, 0);
        const qint64 size = c.upload->size();
        c.upload.reset();
        std::lock_guard lock(m_mutex);
        Session& s = m_sessions[session];
        s.received = size;
        if (s.received < s.total) {
            Response response;
            response.status = 308;
            // Example: 524288 bytes stored gives "bytes=0-524287".
            response.header("Range", "bytes=0-" + QByteArray::number(s.received - 1));
            return response;
        }
        GoogleUpload& upload = m_googleUploads[s.upload];
        // A title isSafeChildName rejects is stored as "upload". An existing name gets a keepBoth
        // variant, and storedAs reports the name used.
        const QString name
            = platform::Paths::isSafeChildName(upload.title) ? upload.title : QStringLiteral("upload");
        QString target = m_root + u'/' + name;
        if (QFileInfo::exists(target))
            target = keepBoth(target);
        QFile::rename(sessionFile(session), target);
        upload.storedAs = QFileInfo(target).fileName();
        m_sessions.erase(session);
        AtomWriter atom(QStringLiteral("entry"));
        atom.writer.writeTextElement(QStringLiteral("title"), upload.storedAs);
        atom.kind(upload.kind.isEmpty() ? QStringLiteral("file") : upload.kind);
        return atomResponse(201, atom.finish());
    }

    // A symbolic link to a folder is removed as a link, not followed into its contents.
    void removeLocal(const QString& local)
    {
        if (QFileInfo(local).isDir() && !QFileInfo(local).isSymLink())
            QDir(local).removeRecursively();
        else
            QFile::remove(local);
    }

    // Issues a single-use code bound to the PKCE challenge, redirect URI and scope, and redirects
    // back with the code and state. client_id is checked only when setClient set one.
    Response authorize(const QUrlQuery& query)
    {
        const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        std::lock_guard lock(m_mutex);
        if (redirect.isEmpty()
            || (!m_clientID.isEmpty()
                && query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded) != m_clientID))
            return error(400, QStringLiteral("invalid_request"));
        const QString code = QStringLiteral("code-%1").arg(++m_issued);
        m_lastScope = query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded);
        m_codes[code] = {query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded), redirect,
            m_lastScope};
        QUrl back(redirect);
        QUrlQuery answer(back);
        answer.addQueryItem(QStringLiteral("code"), code);
        answer.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        back.setQuery(answer);
        Response response;
        response.status = 302;
        response.header("Location", back.toEncoded());
        return response;
    }

    // Exchanges an authorization code or a refresh token for a new access token valid for
    // m_lifetime seconds. Every refusal adds to m_refusedTokens.
    Response token(const QByteArray& body)
    {
        QUrlQuery form;
        form.setQuery(QString::fromUtf8(body));
        auto value = [&form](const char* key) {
            return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
        };
        std::lock_guard lock(m_mutex);
        auto refuse = [this] {
            ++m_refusedTokens;
            return error(400, QStringLiteral("invalid_grant"));
        };
        if ((!m_clientID.isEmpty() && value("client_id") != m_clientID)
            || (!m_clientSecret.isEmpty() && value("client_secret") != m_clientSecret))
            return refuse();
        // Box gets a refresh token with every grant. SkyDrive gets one only for a code whose scope
        // contains wl.offline_access, and other services get none.
        bool withRefresh = m_service == Service::Box;
        if (value("grant_type") == u"authorization_code") {
            const auto found = m_codes.find(value("code"));
            if (found == m_codes.end())
                return refuse();
            const Grant grant = found->second;
            m_codes.erase(found); // a code is good once
            const QString verifier = value("code_verifier");
            // PKCE S256: the SHA-256 of the verifier in unpadded base64url must equal the stored
            // challenge. A grant stored without a challenge is refused.
            const QString challenge = QString::fromLatin1(
                QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (grant.redirectUri != value("redirect_uri") || grant.challenge.isEmpty() || verifier.isEmpty()
                || challenge != grant.challenge)
                return refuse();
            if (m_service == Service::SkyDrive)
                withRefresh = grant.scope.split(u' ').contains(QStringLiteral("wl.offline_access"));
        } else if (value("grant_type") == u"refresh_token") {
            const QString refresh = value("refresh_token");
            if (!m_refreshTokens.contains(refresh))
                return refuse();
            if (m_service == Service::Box)
                m_refreshTokens.remove(refresh); // Box rotates: a refresh token is good once
            withRefresh = m_service == Service::Box;
        } else {
            return refuse();
        }
        const QString access = QStringLiteral("access-%1").arg(++m_issued);
        m_accessTokens[access] = QDateTime::currentDateTimeUtc().addSecs(m_lifetime);
        QJsonObject answer {{QStringLiteral("access_token"), access},
            {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("expires_in"), m_lifetime}};
        if (withRefresh) {
            m_lastRefresh = QStringLiteral("refresh-%1").arg(++m_issued);
            m_refreshTokens.insert(m_lastRefresh);
            answer.insert(QStringLiteral("refresh_token"), m_lastRefresh);
        }
        return json(200, answer);
    }
};

FakeCloudServer::FakeCloudServer(Service service, const QString& root)
    : m_worker(std::make_unique<Worker>(service, root))
{
}

FakeCloudServer::~FakeCloudServer() = default;

FakeCloudServer::Service FakeCloudServer::service() const
{
    return m_worker->m_service;
}

QString FakeCloudServer::root() const
{
    return m_worker->m_root;
}

quint16 FakeCloudServer::port() const
{
    // Port of the first listener, which baseUrl and every feed address use.
    return m_worker->m_first->serverPort();
}

quint16 FakeCloudServer::secondPort() const
{
    return m_worker->m_second->serverPort();
}

QString FakeCloudServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

// Points every address the client uses for this service at baseUrl, so one listener answers API,
// content and authorization requests.
void FakeCloudServer::configureClientSettings() const
{
    using namespace platform::CloudServiceSettings;
    const QString base = baseUrl();
    switch (service()) {
    case Service::Dropbox:
        for (Address address : {DropboxApi, DropboxContent, DropboxWeb})
            setBase(address, base);
        break;
    case Service::SkyDrive:
        for (Address address : {SkyDriveApi, SkyDriveAuth})
            setBase(address, base);
        break;
    case Service::Box:
        for (Address address : {BoxApi, BoxUpload, BoxAuth})
            setBase(address, base);
        break;
    case Service::Google:
        for (Address address : {GoogleAccounts, GoogleDocs, GoogleSpreadsheets})
            setBase(address, base);
        break;
    }
}

void FakeCloudServer::setClient(const QString& clientID, const QString& clientSecret)
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_clientID = clientID;
    m_worker->m_clientSecret = clientSecret;
}

// Expiry is now plus the lifetime, in UTC. A lifetime of zero or less gives a token that
// authorized rejects.
void FakeCloudServer::addAccessToken(const QString& token, int lifetimeSeconds)
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_accessTokens[token] = QDateTime::currentDateTimeUtc().addSecs(lifetimeSeconds);
}

void FakeCloudServer::addRefreshToken(const QString& token)
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_refreshTokens.insert(token);
}

void FakeCloudServer::setAccessTokenLifetime(int seconds)
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_lifetime = seconds;
}

// Removes every access token, ClientLogin ones included, so requests get 401 until a new token is
// issued. Refresh tokens are kept.
void FakeCloudServer::expireAccessTokens()
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_accessTokens.clear();
}

void FakeCloudServer::addExtra(const Extra& extra)
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_extras.append(extra);
}

void FakeCloudServer::addFault(const Fault& fault)
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_faults.append(fault);
}

void FakeCloudServer::setGoogleAccount(const QString& login, const QString& password)
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_googleLogin = login;
    m_worker->m_googlePassword = password;
}

QList<FakeCloudServer::GoogleUpload> FakeCloudServer::googleUploads() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_googleUploads;
}

// Dropbox addresses items by slash path, so "a/b" gives "/a/b". The other services get the id the
// server itself issues, with the folder or file prefix read from disk.
QString FakeCloudServer::idForPath(const QString& relativePath) const
{
    if (service() == Service::Dropbox)
        return u'/' + relativePath;
    const QString local = relativePath.isEmpty() ? root() : root() + u'/' + relativePath;
    return m_worker->idFor(relativePath, QFileInfo(local).isDir());
}

QList<FakeCloudServer::Request> FakeCloudServer::requests() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_requests;
}

void FakeCloudServer::clearRequests()
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_requests.clear();
}

int FakeCloudServer::refusedTokenRequests() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_refusedTokens;
}

QString FakeCloudServer::lastScope() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_lastScope;
}

QString FakeCloudServer::lastIssuedRefreshToken() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_lastRefresh;
}

// Decoded value of one query item in a URL, such as the code in an authorize redirect.
QString FakeCloudServer::queryValue(const QString& url, const QString& key)
{
    return QUrlQuery(QUrl(url)).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace testsupport
