#include "HttpClient.h"

#include <QHostAddress>
#include <QIODevice>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "UploadConnection.h"

#include <limits>

namespace platform {

Q_LOGGING_CATEGORY(lcHttp, "folivant.http")

namespace {

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

} // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray bearer(const QString& token)
{
    return "Bearer " + token.toUtf8();
}

QString HttpClient::errorDomain()
{
    return QStringLiteral("HttpClient");
}

QString errorDomainOf(HttpReply::ErrorCode)
{
    return HttpClient::errorDomain();
}

QString errorDomainOf(HttpStatus)
{
    return HttpClient::errorDomain();
}

HttpClient::HttpClient(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

bool HttpClient::isAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QHostAddress address(url.host());
    return address == QHostAddress(QHostAddress::LocalHost)
        || address == QHostAddress(QHostAddress::LocalHostIPv6);
}

HttpReply* HttpClient::send(HttpRequest request)
{
    auto* reply = new HttpReply(this, std::move(request));
    reply->start();
    return reply;
}

HttpReply::HttpReply(HttpClient* client, HttpRequest request)
    : QObject(client)
    , m_client(client)
    , m_request(std::move(request))
    , m_url(m_request.url)
    , m_firstUrl(m_request.url)
{
    m_timer.start();
}

HttpReply::~HttpReply()
{
    releaseUpload();
    if (m_hop) {
        m_hop->disconnect(this);
        m_hop->abort();
        m_hop->deleteLater();
    }
}

QByteArray HttpReply::header(const QByteArray& name) const
{
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

Error HttpReply::checkUrl(const QUrl& url) const
{
    if (!HttpClient::isAllowedUrl(url))
        return Error {
            RefusedAddress, QStringLiteral("only https addresses, or http to this machine, may be reached")};
    return {};
}

void HttpReply::start()
{
    const Error refused = checkUrl(m_url);
    if (!refused.isNull()) {
        // Report after the caller connected to finished().
        QTimer::singleShot(0, this, [this, refused] { finish(refused); });
        return;
    }
    QList<QPair<QByteArray, QByteArray>> headers;
    const bool crossOrigin = !sameOrigin(m_url, m_firstUrl);
    for (const auto& header : std::as_const(m_request.headers)) {
        if (crossOrigin && header.first.compare("Authorization", Qt::CaseInsensitive) == 0)
            continue;
        headers.append(header);
    }
    m_status = 0;
    m_headers.clear();
    if (usesOwnConnection()) {
        startUpload(headers);
        return;
    }
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Bodies arrive as sent, so their length can be checked against the header.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_client)
        request.setTransferTimeout(m_client->inactivityTimeout());
    for (const auto& [name, value] : std::as_const(headers))
        request.setRawHeader(name, value);
    QNetworkAccessManager* manager = m_client->m_manager;
    if (!m_request.body.isEmpty() || m_request.method == "POST" || m_request.method == "PUT")
        m_hop = manager->sendCustomRequest(request, m_request.method, m_request.body);
    else
        m_hop = manager->sendCustomRequest(request, m_request.method);
    // Qt's network thread stops reading once this much waits for us, so a slow
    // disk holds the sender back instead of filling memory.
    m_hop->setReadBufferSize(kReadBufferSize);
    connect(m_hop, &QNetworkReply::readyRead, this, [this] { readAvailable(kReadSlice); });
    connect(m_hop, &QNetworkReply::finished, this, &HttpReply::hopFinished);
    connect(m_hop, &QNetworkReply::downloadProgress, this, [this](qint64, qint64 total) {
        if (!hopIsRedirect())
            emit downloadProgress(m_received, total > 0 ? total : -1);
    });
    connect(m_hop, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // Qt reports (0, 0) once more when it is done with the body: no progress.
        if (total <= 0 && sent <= 0 && m_sent > 0)
            return;
        m_sent = sent;
        emit uploadProgress(sent, total);
    });
}

bool HttpReply::usesOwnConnection() const
{
    return m_request.bodyDevice || (m_request.sink && m_request.sinkOnAnyThread && m_request.method == "GET");
}

// Qt hands a streamed body to its network thread through this thread's event
// loop, in small pieces; a connection of our own sends it directly. Likewise
// Qt hands an answer to this thread before it can go to the sink; a
// connection of our own gives it to the sink as it arrives.
void HttpReply::startUpload(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    if (m_request.bodyDevice)
        m_request.bodyDevice->seek(0);
    UploadConnection::Request request {m_request.method, m_url, headers, m_request.bodyDevice,
        m_client ? m_client->inactivityTimeout() : 60000};
    if (!m_request.bodyDevice)
        request.sink = m_request.sink;
    m_upload = UploadConnection::create(std::move(request));
    connect(m_upload, &UploadConnection::uploadProgress, this, [this](qint64 sent, qint64 total) {
        m_sent = sent;
        emit uploadProgress(sent, total);
    });
    connect(m_upload, &UploadConnection::responseHead, this,
        [this](int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
            m_status = status;
            m_headers = headers;
        });
    connect(m_upload, &UploadConnection::sunk, this, [this](qint64 bytes) {
        m_received = bytes;
        bool known = false;
        const qint64 total = header("Content-Length").toLongLong(&known);
        emit downloadProgress(m_received, known ? total : -1);
    });
    connect(m_upload, &UploadConnection::bodyData, this, [this](const QByteArray& data) {
        UploadConnection* upload = m_upload;
        if (!isRedirect() && !take(data))
            return; // finished, and the connection released
        if (upload == m_upload)
            upload->consumed(data.size());
    });
    connect(m_upload, &UploadConnection::finished, this, &HttpReply::uploadEnded);
    m_upload->run();
}

void HttpReply::uploadEnded(int outcome)
{
    releaseUpload();
    switch (outcome) {
    case UploadConnection::Completed:
        concludeHop();
        break;
    case UploadConnection::TimedOut:
        finish(Error {TimedOut, QStringLiteral("the server stopped answering")});
        break;
    case UploadConnection::Cancelled:
        finish(Error {Cancelled, QStringLiteral("cancelled")});
        break;
    case UploadConnection::SinkFailed:
        finish(Error {SinkFailed, QStringLiteral("the received data could not be stored")});
        break;
    default:
        finish(Error {NetworkError, QStringLiteral("the connection failed")});
        break;
    }
}

void HttpReply::releaseUpload()
{
    if (!m_upload)
        return;
    m_upload->disconnect(this);
    m_upload->release();
    m_upload = nullptr;
}

bool HttpReply::hopIsRedirect() const
{
    const int status = m_hop ? m_hop->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    return isRedirectStatus(status) && m_hop->hasRawHeader("Location");
}

void HttpReply::readAvailable(qint64 budget)
{
    if (!m_hop || m_finished)
        return;
    m_status = m_hop->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (hopIsRedirect()) {
        m_hop->readAll(); // a redirect's own body is not kept
        return;
    }
    while (m_hop->bytesAvailable() > 0) {
        if (budget <= 0) {
            // The rest on a later turn of the event loop: timers and screens
            // get their share between slices.
            if (!m_readScheduled) {
                m_readScheduled = true;
                QTimer::singleShot(0, this, [this] {
                    m_readScheduled = false;
                    readAvailable(kReadSlice);
                });
            }
            return;
        }
        // Read straight into a piece of its own, which the sink may keep.
        const QByteArray piece = m_hop->read(std::min(m_hop->bytesAvailable(), kReadPiece));
        if (piece.isEmpty())
            break;
        budget -= piece.size();
        if (!take(piece))
            return;
    }
}

bool HttpReply::take(const QByteArray& data)
{
    const qint64 size = data.size();
    if (m_request.sink && m_status >= 200 && m_status < 300) {
        m_received += size;
        if (!m_request.sink(data)) {
            finish(Error {SinkFailed, QStringLiteral("the received data could not be stored")});
            return false;
        }
        return true;
    }
    if (m_body.size() + size > HttpClient::kMaxBufferedBody) {
        finish(Error {BodyTooLarge, QStringLiteral("the answer is too large")});
        return false;
    }
    m_received += size;
    m_body.append(data);
    return true;
}

void HttpReply::hopFinished()
{
    if (!m_hop || m_finished)
        return;
    readAvailable(std::numeric_limits<qint64>::max());
    if (m_finished)
        return;
    QNetworkReply* hop = m_hop;
    m_status = hop->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_headers = hop->rawHeaderPairs();
    const QNetworkReply::NetworkError networkError = hop->error();
    // Qt's own error text names the address with its query: never shown or logged.
    const QString errorText = QStringLiteral("the connection failed (%1)").arg(int(networkError));
    hop->disconnect(this);
    hop->deleteLater();
    m_hop = nullptr;

    // An HTTP answer carries its status; anything else failed on the way.
    // (Qt reports some statuses as protocol errors: 400 is an invalid operation.)
    const bool transportFailure = networkError != QNetworkReply::NoError
        && (m_status == 0 || (networkError > 0 && networkError < 200)
            || networkError == QNetworkReply::ProtocolFailure
            || networkError == QNetworkReply::ProtocolUnknownError);
    if (transportFailure) {
        if (m_cancelled)
            finish(Error {Cancelled, QStringLiteral("cancelled")});
        else if (networkError == QNetworkReply::OperationCanceledError
            || networkError == QNetworkReply::TimeoutError)
            finish(Error {TimedOut, QStringLiteral("the server stopped answering")});
        else
            finish(Error {NetworkError, errorText});
        return;
    }
    concludeHop();
}

bool HttpReply::isRedirect() const
{
    if (!isRedirectStatus(m_status))
        return false;
    for (const auto& header : m_headers) {
        if (header.first.compare("Location", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void HttpReply::concludeHop()
{
    if (isRedirect()) {
        const QUrl location = m_url.resolved(QUrl::fromEncoded(header("Location")));
        if (++m_redirects > HttpClient::kMaxRedirects) {
            finish(Error {TooManyRedirects, QStringLiteral("too many redirects")});
            return;
        }
        if (m_url.scheme() == u"https" && location.scheme() != u"https") {
            finish(Error {RefusedAddress, QStringLiteral("a redirect to a less safe address")});
            return;
        }
        if (const Error refused = checkUrl(location); !refused.isNull()) {
            finish(refused);
            return;
        }
        if ((m_status == 301 || m_status == 302 || m_status == 303) && m_request.method != "HEAD"
            && m_request.method != "GET") {
            m_request.method = "GET";
            m_request.body.clear();
            m_request.bodyDevice.reset();
        }
        m_url = location;
        m_body.clear();
        start();
        return;
    }
    if (m_status < 200 || m_status >= 300) {
        finish(Error {HttpStatus(m_status), QStringLiteral("the server answered %1").arg(m_status)});
        return;
    }
    // Qt sends a GET again when the connection closes mid-body and may then
    // report the short body as complete: the announced length decides.
    bool lengthGiven = false;
    const qint64 announced = header("Content-Length").toLongLong(&lengthGiven);
    if (lengthGiven && m_request.method != "HEAD" && header("Content-Encoding").isEmpty()
        && announced != m_received) {
        finish(Error {NetworkError, QStringLiteral("the answer ended early")});
        return;
    }
    finish({});
}

void HttpReply::abort()
{
    if (m_finished)
        return;
    m_cancelled = true;
    if (m_hop) {
        m_hop->abort(); // finished() of the hop reports
    } else if (m_upload && m_request.sinkOnAnyThread && !m_request.bodyDevice) {
        // Done with the sink before this returns, as Qt's own abort is: the
        // caller may drop what the sink writes into right after.
        releaseUpload();
        finish(Error {Cancelled, QStringLiteral("cancelled")});
    } else if (m_upload) {
        m_upload->abort(); // finished() of the upload reports
    } else
        finish(Error {Cancelled, QStringLiteral("cancelled")});
}

void HttpReply::finish(const Error& error)
{
    if (m_finished)
        return;
    m_finished = true;
    m_error = error;
    releaseUpload();
    if (m_hop) {
        m_hop->disconnect(this);
        m_hop->abort();
        m_hop->deleteLater();
        m_hop = nullptr;
    }
    // Method, origin and path only: queries, headers and bodies may hold secrets.
    QString line = QStringLiteral("%1 %2 %3 -> %4, %5 bytes, %6 ms")
                       .arg(QString::fromLatin1(m_request.method), m_firstUrl.host(), m_firstUrl.path())
                       .arg(m_status)
                       .arg(m_received)
                       .arg(m_timer.elapsed());
    if (m_redirects > 0)
        line += QStringLiteral(", %1 redirect(s) to %2").arg(m_redirects).arg(m_url.host());
    // Our own failures (negative codes) say why; a status speaks for itself.
    if (const auto code = error.codeIn<HttpReply::ErrorCode>(); code && *code < 0)
        line += QStringLiteral(", ") + error.description;
    qCInfo(lcHttp).noquote() << line;
    emit finished();
    deleteLater();
}

} // namespace platform
