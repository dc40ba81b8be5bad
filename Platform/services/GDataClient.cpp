/*
 * Implements a client for the GData document and spreadsheet feeds. GDataCall is the unit of every
 * request: it signs in when credentials are set but no token is held, and prepare() adds the
 * version and authorization headers. It sends through the shared HTTP client, resends failing GETs
 * and reports once to a done callback. FeedFetch chains calls over next links to join paged feeds,
 * optionally streaming cells, while UploadRun drives the resumable upload through a session
 * request and ranged PUTs. signIn() queues waiters, so concurrent calls share one sign-in
 * exchange.
 */
#include "GDataClient.h"

#include <algorithm>
#include <limits>

#include <QFile>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>
#include <QXmlStreamWriter>

#include "foundation/Log.h"
#include "services/CloudItem.h"
#include "services/CloudRequest.h"
#include "services/CloudServiceSettings.h"

namespace platform {

namespace {

// Only GETs are resent, and only on 502, 503, 504 or a network failure, so a request with side
// effects is never sent twice.
bool isRetryableGet(const QByteArray& method, const Error& error)
{
    return method == "GET"
        && (error.is(HttpStatus::BadGateway) || error.is(HttpStatus::ServiceUnavailable)
            || error.is(HttpStatus::GatewayTimeout) || error.is(HttpReply::NetworkError));
}

// Scheme, host and port must all match. QUrl::port() returns -1 when no port is written, so an
// explicit default port and an omitted one compare unequal.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

// A part of a file as a request body, read as it is sent.
class FileRange : public QIODevice
{
public:
    // Offset and length are in bytes of the file; the device exposes positions 0 through length.
    FileRange(const QString& path, qint64 offset, qint64 length)
        : m_file(path)
        , m_offset(offset)
        , m_length(length)
    {
    }

    bool open(OpenMode mode) override
    {
        // Opening seeks the file to the range start; the file itself is opened read-only whatever
        // mode is asked.
        return m_file.open(QIODevice::ReadOnly) && m_file.seek(m_offset) && QIODevice::open(mode);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    bool seek(qint64 position) override
    {
        // Positions are relative to the range; seeking to length itself is allowed, and reads from
        // there return -1.
        return position <= m_length && m_file.seek(m_offset + position) && QIODevice::seek(position);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // The bytes left are computed from the file's own position, so a read never crosses offset
        // + length. With offset 100, length 50 and file position 140, at most 10 bytes are
        // returned.
        const qint64 left = m_length - (m_file.pos() - m_offset);
        if (left <= 0)
            return -1;
        return m_file.read(data, std::min(maxSize, left));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_offset;
    qint64 m_length;
};

Error unreadable(const QString& reason)
{
    return Error {GDataClient::UnreadableAnswer, QStringLiteral("the answer cannot be read: %1").arg(reason)};
}

} // namespace

// One request of the client: it signs in first when it has to, sends the
// request again after a passing failure of a GET, and keeps the answer's
// body (at most AtomReader::kMaxBytes) unless a download target takes it or
// a feed reader reads it as it arrives.
class GDataCall : public QObject
{
public:
    // The parent is the context when one is given, else the client, so deleting the context
    // deletes its pending calls.
    GDataCall(
        GDataClient* client, HttpRequest request, QObject* context, std::function<void(GDataCall*)> done)
        : QObject(context ? context : client)
        , m_client(client)
        , m_request(std::move(request))
        , m_hasContext(context != nullptr)
        , m_context(context)
        , m_done(std::move(done))
    {
    }

    ~GDataCall() override
    {
        // A call destroyed with a reply in flight disconnects first, so abort() cannot run
        // replyFinished on an object being destroyed.
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
        }
    }

    void setDownloadTarget(std::unique_ptr<DownloadTarget> target) { m_target = std::move(target); }
    // Reads a successful answer as a feed while it arrives; each sending
    // starts a new reader, so a request sent again is read from its start.
    // `read` sees the reader after each piece, with the sending's number
    // (0 the first).
    void readFeed(AtomStreamReader::Mode mode, std::function<void(AtomStreamReader&, int sending)> read = {})
    {
        m_feedMode = mode;
        m_feedRead = std::move(read);
    }
    void setUploadProgress(std::function<void(qint64, qint64)> progress) { m_progress = std::move(progress); }

    void start()
    {
        // Signs in first only when credentials exist but no token is held; without credentials the
        // request goes out unsigned.
        if (m_client->hasCredentials() && !m_client->isSignedIn()) {
            QPointer<GDataCall> self = this;
            // `self` guards against the call being deleted, for example with its context, before
            // the sign-in answers.
            m_client->signIn(this, [self](const Error& error) {
                if (!self)
                    return;
                if (error.isNull())
                    self->send();
                else
                    self->finish(error);
            });
            return;
        }
        send();
    }

    const Error& error() const { return m_error; }
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    QByteArray header(const QByteArray& name) const { return m_headers.value(name.toLower()); }
    QUrl url() const { return m_request.url; }
    QString downloadedPath() const { return m_downloadedPath; }
    // The answer read as a feed (readFeed), whole once the call succeeded.
    AtomStreamReader* feedReader() const { return m_feed.get(); }
    // How often the request was sent again.
    int sending() const { return m_attempts; }

private:
    void send()
    {
        // Each sending starts from a copy of the stored request, so headers from prepare() and a
        // sink from an earlier sending never pile up.
        HttpRequest request = m_request;
        m_client->prepare(request);
        // Cleared so a resent request does not append to the failed attempt's data.
        m_body.clear();
        if (m_target) {
            Error error;
            // A failing target is reported on the next event-loop turn, so `done` never runs
            // inside start().
            if (!m_target->openAsSink(request, &error)) {
                QTimer::singleShot(0, this, [this, error] { finish(error); });
                return;
            }
        } else if (m_feedMode) {
            m_feed = std::make_unique<AtomStreamReader>(*m_feedMode);
            // The sink captures this sending's reader and number, so data from one sending is
            // never fed to another's reader.
            request.sink = [this, reader = m_feed.get(), sending = m_attempts](const QByteArray& data) {
                if (!reader->addData(data))
                    return false;
                if (m_feedRead)
                    m_feedRead(*reader, sending);
                return true;
            };
        } else {
            request.sink = [this](const QByteArray& data) {
                // Bodies kept in memory are bounded by AtomReader::kMaxBytes; the piece that would
                // pass the bound is refused whole, not truncated.
                if (m_body.size() + data.size() > AtomReader::kMaxBytes)
                    return false;
                m_body.append(data);
                return true;
            };
        }
        // A body device is opened on the first sending and rewound on each later one, so a resent
        // request sends its body from the start.
        if (request.bodyDevice && !request.bodyDevice->isOpen())
            request.bodyDevice->open(QIODevice::ReadOnly);
        else if (request.bodyDevice)
            request.bodyDevice->seek(0);
        HttpReply* reply = cloudHttpClient().send(std::move(request));
        m_reply = reply;
        if (m_progress)
            connect(reply, &HttpReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
                if (m_progress)
                    m_progress(sent, total);
            });
        // The reply is captured rather than read from m_reply, which replyFinished clears first.
        connect(reply, &HttpReply::finished, this, [this, reply] { replyFinished(reply); });
    }

    void replyFinished(HttpReply* reply)
    {
        m_reply = nullptr;
        m_status = reply->status();
        m_headers.clear();
        // Only Location and Range are kept, under lower-case names; header() lower-cases its
        // argument to match.
        for (const QByteArray& name : {QByteArray("location"), QByteArray("range")})
            m_headers.insert(name, reply->header(name));
        if (!reply->isSuccess()) {
            // An error's body replaces what the sink gathered only when it is not empty.
            if (!reply->body().isEmpty())
                m_body = reply->body();
            // A feed that could not be read ends the call as unreadable before any resend is
            // considered.
            if (m_feed && !m_feed->error().isEmpty())
                return finish(unreadable(m_feed->error()));
            // Up to kGetRetries resends. m_attempts also numbers the sendings that the feed reader
            // and FeedFetch see.
            if (isRetryableGet(m_request.method, reply->error()) && m_attempts < GDataClient::kGetRetries) {
                ++m_attempts;
                send();
                return;
            }
            // A 401 or 403 makes the client drop its token, so the next call signs in again.
            if (m_status == 401 || m_status == 403)
                m_client->refused();
            finish(reply->error());
            return;
        }
        Error error;
        // A download target, if any, is committed before success is reported, which yields the
        // local path.
        if (!DownloadTarget::commitAny(m_target.get(), &m_downloadedPath, &error))
            return finish(error);
        // A streamed feed must also end cleanly; an incomplete document counts as an unreadable
        // answer.
        if (m_feed && !m_feed->finish())
            return finish(unreadable(m_feed->error()));
        finish({});
    }

    void finish(const Error& error)
    {
        // Runs once; any later path, such as a sign-in answering after a queued error, stops here.
        if (m_finished)
            return;
        m_finished = true;
        m_error = error;
        m_target.reset(); // an uncommitted download leaves nothing behind once the end is told
        // `done` is skipped when a context was given and has since been destroyed; calls without a
        // context always report.
        if (!m_hasContext || m_context)
            m_done(this);
        // The call deletes itself after reporting, so a handler must not keep the pointer.
        deleteLater();
    }

    GDataClient* m_client;
    HttpRequest m_request;
    bool m_hasContext;
    QPointer<QObject> m_context;
    std::function<void(GDataCall*)> m_done;
    std::function<void(qint64, qint64)> m_progress;
    std::unique_ptr<DownloadTarget> m_target;
    QString m_downloadedPath;
    std::optional<AtomStreamReader::Mode> m_feedMode;
    std::function<void(AtomStreamReader&, int)> m_feedRead;
    std::unique_ptr<AtomStreamReader> m_feed;
    QPointer<HttpReply> m_reply;
    int m_attempts = 0;
    bool m_finished = false;
    int m_status = 0;
    QByteArray m_body;
    QHash<QByteArray, QByteArray> m_headers;
    Error m_error;
};

namespace {

// Fetches a feed and then its next pages, joining their entries.
class FeedFetch : public QObject
{
public:
    // The parent is the context or the client, so destroying the context stops the whole fetch
    // without calling the handler.
    FeedFetch(GDataClient* client, bool followNext, AtomStreamReader::Mode mode, QObject* context,
        GDataClient::FeedHandler done)
        : QObject(context ? context : client)
        , m_client(client)
        , m_followNext(followNext)
        , m_mode(mode)
        , m_done(std::move(done))
    {
    }

    // Cells go to `read` as they are read instead of into the feed.
    void setCellsHandler(GDataClient::CellsHandler read) { m_read = std::move(read); }
    // A listing: past CloudDecoders::listingBound() entries the feed ends
    // with the first ones, marked truncated, instead of failing.
    void setCutAtListingBound() { m_cutAtBound = true; }

    void fetch(const QUrl& url)
    {
        // Each fetched URL is remembered, so a next link pointing back ends the feed instead of
        // looping.
        m_seen.insert(url);
        HttpRequest request;
        request.url = url;
        auto* call
            = new GDataCall(m_client, std::move(request), this, [this](GDataCall* call) { arrived(call); });
        if (m_read)
            call->readFeed(
                m_mode, [this](AtomStreamReader& reader, int sending) { pass(reader.takeCells(), sending); });
        else
            call->readFeed(m_mode);
        call->start();
    }

private:
    // Hands cells read on; a page sent again first takes back what it gave.
    void pass(const QList<AtomCell>& cells, int sending)
    {
        // A new sending number on the current page means it is being read again. The cells given
        // from earlier pages are handed again with the flag true, withdrawing this page's cells.
        // For example, if earlier pages gave 30 cells and this page gave 12 before failing, the
        // list shrinks to 30 and those 30 go out with true.
        if (sending != m_sending) {
            m_sending = sending;
            if (m_given.size() > m_pageStart) {
                m_given.resize(m_pageStart);
                m_read(m_given, true);
            }
        }
        // Empty pieces still update the sending above, so a resend with nothing read yet is still
        // noticed.
        if (cells.isEmpty())
            return;
        m_given.append(cells);
        m_read(cells, false);
    }

    void arrived(GDataCall* call)
    {
        if (!call->error().isNull())
            return done(call->error());
        QString reason;
        auto page = call->feedReader()->takeFeed(&reason);
        if (!page)
            return done(unreadable(reason));
        const qsizetype pageEntries = call->feedReader()->entryCount();
        m_entryCount += pageEntries;
        ++m_pages;
        const int bound = CloudDecoders::listingBound();
        // Past the bound, the page keeps only what fits. With bound 1000, 900 entries before and
        // 250 on this page, 100 are kept; the next link is removed so the feed stops here.
        if (m_cutAtBound && m_entryCount > bound) {
            page->entries.resize(std::max<qsizetype>(0, bound - (m_entryCount - pageEntries)));
            page->truncated = true;
            page->links.removeIf([](const AtomLink& link) { return link.rel == AtomRel::next; });
            qCWarning(lcCloud) << "the listing was cut at" << bound << "entries";
        } else if (m_entryCount > AtomReader::kMaxEntries)
            return done(unreadable(QStringLiteral("the feed has too many entries")));
        if (m_read) {
            // Cells left in the page go out with the final sending. The page start then moves to
            // the end of what was given, so a later page's resend withdraws only its own cells.
            pass(std::exchange(page->cells, {}), call->sending());
            m_pageStart = m_given.size();
            m_sending = 0;
        }
        // The first page is taken whole. Later pages add entries and cells and replace the links
        // and truncated flag, so link(next) reads the latest page. With a cells handler, the
        // page's cells were already handed on and are empty here.
        if (!m_feed) {
            m_feed = std::move(*page);
        } else {
            m_feed->entries.append(std::move(page->entries));
            m_feed->cells.append(std::move(page->cells));
            m_feed->links = page->links;
            m_feed->truncated = page->truncated;
        }
        const QString next = m_feed->link(AtomRel::next);
        // The next link is resolved against the page's URL, so relative links work and m_seen
        // holds absolute URLs.
        const QUrl nextUrl = call->url().resolved(QUrl(next));
        if (!m_followNext || next.isEmpty() || m_seen.contains(nextUrl))
            return done({});
        // A server that names a next page for ever: a page that brings
        // nothing ends the feed there, and so does the page bound.
        if (pageEntries == 0) {
            qCInfo(lcCloud) << "a page of the feed brought no entries; the feed ends after" << m_pages
                            << "page(s)";
            return done({});
        }
        // kMaxFeedPages bounds the chain; unlike an empty page, reaching it is a failure.
        if (m_pages >= GDataClient::kMaxFeedPages)
            return done(Error {GDataClient::UnreadableAnswer,
                QStringLiteral("the feed did not end after %1 pages").arg(GDataClient::kMaxFeedPages)});
        fetch(nextUrl);
    }

    void done(const Error& error)
    {
        // Success hands over the joined feed and failure hands over nullopt; the fetch then
        // deletes itself.
        if (error.isNull())
            m_done(m_feed, error);
        else
            m_done(std::nullopt, error);
        deleteLater();
    }

    GDataClient* m_client;
    bool m_followNext;
    AtomStreamReader::Mode m_mode;
    GDataClient::FeedHandler m_done;
    std::optional<AtomFeed> m_feed;
    qsizetype m_entryCount = 0;
    int m_pages = 0;
    bool m_cutAtBound = false;
    GDataClient::CellsHandler m_read;
    // The cells handed on (kept to hand them again should a later page
    // start over), where the page being read began, and its sending.
    QList<AtomCell> m_given;
    qsizetype m_pageStart = 0;
    int m_sending = 0;
    QSet<QUrl> m_seen;
};

// The resumable upload: a session, then the file in chunks.
class UploadRun : public QObject
{
public:
    // The total is the size measured in upload(); chunks and ranges are cut against it.
    UploadRun(GDataClient* client, const GDataClient::Upload& upload, qint64 total, QObject* context,
        std::function<void(qint64, qint64)> progress, GDataClient::EntryHandler done)
        : QObject(context ? context : client)
        , m_client(client)
        , m_upload(upload)
        , m_total(total)
        , m_progress(std::move(progress))
        , m_done(std::move(done))
    {
    }

    void start()
    {
        HttpRequest request;
        request.method = "POST";
        request.url
            = GDataClient::documentsUrl(QStringLiteral("/feeds/upload/create-session/default/private/full"));
        request.setHeader("Content-Type", "application/atom+xml");
        // The slug is percent-encoded but keeps spaces and parentheses as they are.
        request.setHeader("Slug", QUrl::toPercentEncoding(m_upload.slug, " ()"));
        request.setHeader("X-Upload-Content-Type", m_upload.mimeType.toUtf8());
        request.setHeader("X-Upload-Content-Length", QByteArray::number(m_total));
        request.body = GDataClient::uploadEntryXml(m_upload.title, m_upload.kind);
        auto* call = new GDataCall(m_client, std::move(request), this, [this](GDataCall* call) {
            if (!call->error().isNull())
                return done(call->error());
            const QByteArray location = call->header("location");
            // The session address comes from Location, resolved against the request URL so a
            // relative one works; an absent or invalid one fails the upload.
            m_session = call->url().resolved(QUrl::fromEncoded(location));
            if (location.isEmpty() || !m_session.isValid())
                return done(unreadable(QStringLiteral("no upload address")));
            sendChunk();
        });
        call->start();
    }

private:
    void sendChunk()
    {
        // Each chunk runs from the current offset for at most kChunkSize bytes. With total 1000,
        // offset 600 and a chunk size of 256, bytes 600-855 are sent as "bytes 600-855/1000".
        const qint64 length = std::min(GDataClient::kChunkSize, m_total - m_offset);
        HttpRequest request;
        request.method = "PUT";
        request.url = m_session;
        request.setHeader("Content-Type", m_upload.mimeType.toUtf8());
        request.setHeader("Content-Range",
            m_total == 0 ? QByteArray("bytes */0")
                         : "bytes " + QByteArray::number(m_offset) + '-'
                    + QByteArray::number(m_offset + length - 1) + '/' + QByteArray::number(m_total));
        if (length > 0)
            request.bodyDevice = std::make_shared<FileRange>(m_upload.path, m_offset, length);
        auto* call = new GDataCall(m_client, std::move(request), this, [this, length](GDataCall* call) {
            // A 308 asks for more. The next chunk starts right after the bytes the service holds,
            // which may be short of the end of the chunk just sent.
            if (call->status() == 308) {
                // The service says how much it holds; without a Range it holds nothing yet.
                const std::optional<qint64> held = GDataClient::uploadedBytesFromRange(call->header("range"));
                if (!held)
                    return done(unreadable(QStringLiteral("a bad range")));
                // The held count must move past the current offset and stay within the total;
                // otherwise the loop could repeat or overrun, so the upload fails instead.
                if (*held <= m_offset || *held > m_total)
                    return done(unreadable(QStringLiteral("the upload does not go on")));
                Q_UNUSED(length);
                m_offset = *held;
                report(m_offset);
                return sendChunk();
            }
            if (!call->error().isNull())
                return done(call->error());
            QString reason;
            const auto entry = AtomReader::readEntry(call->body(), &reason);
            if (!entry)
                return done(unreadable(reason));
            // A final answer carries the created entry; progress is pushed to the total before
            // `done` hears it.
            report(m_total);
            m_done(entry, {});
            deleteLater();
        });
        // Upload progress from the reply counts within this chunk, so the chunk's start offset is
        // added.
        const qint64 base = m_offset;
        call->setUploadProgress([this, base](qint64 sent, qint64) { report(base + sent); });
        call->start();
    }

    // Progress only goes forward (a finished reply reports 0 of 0).
    void report(qint64 sent)
    {
        // m_reported starts at -1, so a first report of 0 gets through. After that only larger
        // counts are passed on; a 0 of 0 from a finished reply after 500 is dropped.
        if (sent <= m_reported && !(sent == 0 && m_reported < 0))
            return;
        m_reported = sent;
        if (m_progress)
            m_progress(sent, m_total);
    }

    void done(const Error& error)
    {
        m_done(std::nullopt, error);
        deleteLater();
    }

    GDataClient* m_client;
    GDataClient::Upload m_upload;
    qint64 m_total;
    qint64 m_offset = 0;
    qint64 m_reported = -1;
    QUrl m_session;
    std::function<void(qint64, qint64)> m_progress;
    GDataClient::EntryHandler m_done;
};

} // namespace

QString GDataClient::errorDomain()
{
    return QStringLiteral("GData");
}

// Only "bytes=0-N" is accepted, giving N + 1 bytes held, and an empty header means 0. For example,
// "bytes=0-499" gives 500. A missing N, non-digits, an overflow, or N equal to the qint64 maximum
// give nullopt.
std::optional<qint64> GDataClient::uploadedBytesFromRange(const QByteArray& range)
{
    if (range.isEmpty())
        return 0;
    const QByteArray value = range.trimmed();
    if (!value.startsWith("bytes=0-"))
        return std::nullopt;
    const QByteArray last = value.mid(8);
    bool ok = !last.isEmpty()
        && std::all_of(last.cbegin(), last.cend(), [](char c) { return c >= '0' && c <= '9'; });
    const qint64 number = ok ? last.toLongLong(&ok) : -1;
    if (!ok || number == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return number + 1;
}

std::optional<GDataClient::ClientLoginAnswer> GDataClient::parseClientLoginAnswer(const QByteArray& body)
{
    ClientLoginAnswer answer;
    // The answer is key=value lines. Lines without "=" or with an empty key are skipped, unknown
    // keys are ignored, and a repeated key keeps its last value.
    for (const QByteArray& line : body.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype equals = trimmed.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = trimmed.left(equals);
        const QString value = QString::fromUtf8(trimmed.mid(equals + 1));
        if (key == "SID")
            answer.sid = value;
        else if (key == "LSID")
            answer.lsid = value;
        else if (key == "Auth")
            answer.auth = value;
        else if (key == "Error")
            answer.error = value;
    }
    // A body with neither Auth nor Error is not taken as a sign-in answer at all.
    if (answer.auth.isEmpty() && answer.error.isEmpty())
        return std::nullopt;
    return answer;
}

QByteArray GDataClient::uploadEntryXml(const QString& title, const QString& kind)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    // Builds an Atom entry with a kind category and a title; QXmlStreamWriter escapes the title
    // text.
    writer.writeStartDocument();
    writer.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2005/Atom"));
    writer.writeStartElement(QStringLiteral("entry"));
    writer.writeStartElement(QStringLiteral("category"));
    writer.writeAttribute(QStringLiteral("scheme"), QStringLiteral("http://schemas.google.com/g/2005#kind"));
    writer.writeAttribute(
        QStringLiteral("term"), QStringLiteral("http://schemas.google.com/docs/2007#") + kind);
    writer.writeEndElement();
    writer.writeTextElement(QStringLiteral("title"), title);
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

GDataClient::GDataClient(Service service, QObject* parent)
    : QObject(parent)
    , m_service(service)
{
}

GDataClient::~GDataClient() = default;

void GDataClient::setCredentials(const QString& login, const QString& password)
{
    m_login = login;
    m_password = password;
    // New credentials drop the current token, so the next call signs in with them.
    m_auth.clear();
}

QUrl GDataClient::documentsUrl(const QString& path)
{
    return CloudServiceSettings::url(CloudServiceSettings::GoogleDocs, path);
}

QUrl GDataClient::spreadsheetsUrl(const QString& path)
{
    return CloudServiceSettings::url(CloudServiceSettings::GoogleSpreadsheets, path);
}

void GDataClient::prepare(HttpRequest& request) const
{
    request.setHeader("GData-Version", "3.0");
    // The version header goes on every request. The token goes only to the account, documents and
    // spreadsheet bases, matched by origin, so an edit link or upload session on another host gets
    // none.
    if (m_auth.isEmpty())
        return;
    for (auto address : {CloudServiceSettings::GoogleAccounts, CloudServiceSettings::GoogleDocs,
             CloudServiceSettings::GoogleSpreadsheets}) {
        if (sameOrigin(request.url, QUrl(CloudServiceSettings::base(address)))) {
            request.setHeader("Authorization", "GoogleLogin auth=" + m_auth);
            return;
        }
    }
}

void GDataClient::refused()
{
    m_auth.clear();
    emit authenticationRefused();
}

void GDataClient::signIn(QObject* context, DoneHandler done)
{
    // Every caller is queued; while a sign-in is running, later callers just wait for its result.
    m_waiters.append({context, std::move(done)});
    if (m_signingIn)
        return;
    if (!hasCredentials()) {
        // Without credentials the failure is queued and m_signingIn is set, so callers arriving
        // before it fires share the same failure.
        QTimer::singleShot(0, this, [this] {
            signInFinished(Error {Refused, QStringLiteral("no account name or password")});
        });
        m_signingIn = true;
        return;
    }
    m_signingIn = true;
    QUrlQuery form;
    const auto add = [&form](const QString& key, const QString& value) {
        form.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("Email"), m_login);
    add(QStringLiteral("Passwd"), m_password);
    add(QStringLiteral("accountType"), QStringLiteral("HOSTED_OR_GOOGLE"));
    add(QStringLiteral("service"),
        m_service == Service::Documents ? QStringLiteral("writely") : QStringLiteral("wise"));
    add(QStringLiteral("source"), QStringLiteral("folivant"));
    HttpRequest request;
    request.method = "POST";
    request.url = CloudServiceSettings::url(
        CloudServiceSettings::GoogleAccounts, QStringLiteral("/accounts/ClientLogin"));
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = form.query(QUrl::FullyEncoded).toUtf8();
    HttpReply* reply = cloudHttpClient().send(std::move(request));
    connect(reply, &HttpReply::finished, this, [this, reply] {
        const auto answer = parseClientLoginAnswer(reply->body());
        // Success needs a successful reply and a non-empty Auth. A 401 or 403 quotes the service's
        // Error value when there is one, and any other failure passes the HTTP error on.
        if (reply->isSuccess() && answer && !answer->auth.isEmpty()) {
            m_auth = answer->auth.toUtf8();
            signInFinished({});
        } else if (reply->status() == 403 || reply->status() == 401) {
            emit authenticationRefused();
            signInFinished(Error {Refused,
                answer && !answer->error.isEmpty()
                    ? QStringLiteral("the sign-in was refused (%1)").arg(answer->error)
                    : QStringLiteral("the sign-in was refused")});
        } else if (!reply->isSuccess()) {
            signInFinished(reply->error());
        } else {
            signInFinished(unreadable(QStringLiteral("no sign-in token")));
        }
    });
}

void GDataClient::signInFinished(const Error& error)
{
    m_signingIn = false;
    // The waiters are swapped out before the callbacks run, so a callback that signs in again
    // starts a fresh round; waiters whose context is gone are skipped.
    const QList<Waiter> waiters = std::exchange(m_waiters, {});
    for (const Waiter& waiter : waiters) {
        if (waiter.context && waiter.done)
            waiter.done(error);
    }
}

void GDataClient::fetchFeed(const QUrl& url, bool followNext, QObject* context, FeedHandler done)
{
    // Each fetch creates a FeedFetch that lives until it reports, then deletes itself.
    auto* fetch = new FeedFetch(this, followNext, AtomStreamReader::Mode::Entries, context, std::move(done));
    fetch->fetch(url);
}

void GDataClient::fetchCells(const QUrl& url, QObject* context, CellsHandler read, FeedHandler done)
{
    auto* fetch = new FeedFetch(this, true, AtomStreamReader::Mode::Cells, context, std::move(done));
    fetch->setCellsHandler(std::move(read));
    fetch->fetch(url);
}

void GDataClient::fetchDocumentList(QObject* context, FeedHandler done)
{
    auto* fetch = new FeedFetch(this, true, AtomStreamReader::Mode::Entries, context, std::move(done));
    // The document list is cut at the listing bound instead of failing.
    fetch->setCutAtListingBound();
    fetch->fetch(
        documentsUrl(QStringLiteral("/feeds/default/private/full?showfolders=true&max-results=1000")));
}

void GDataClient::fetchMetadata(QObject* context, EntryHandler done)
{
    HttpRequest request;
    request.url = documentsUrl(QStringLiteral("/feeds/metadata/default"));
    auto* call = new GDataCall(this, std::move(request), context, [done = std::move(done)](GDataCall* call) {
        if (!call->error().isNull())
            return done(std::nullopt, call->error());
        QString reason;
        const auto entry = AtomReader::readEntry(call->body(), &reason);
        done(entry, entry ? Error() : unreadable(reason));
    });
    call->start();
}

void GDataClient::deleteEntry(const AtomEntry& entry, QObject* context, DoneHandler done)
{
    HttpRequest request;
    request.method = "DELETE";
    request.url = QUrl(entry.link(AtomRel::edit));
    // If-Match "*" deletes whatever version of the entry the service holds.
    request.setHeader("If-Match", "*");
    auto* call = new GDataCall(this, std::move(request), context,
        [done = std::move(done)](GDataCall* call) { done(call->error()); });
    call->start();
}

void GDataClient::exportEntry(const AtomEntry& entry, const QString& format,
    std::unique_ptr<DownloadTarget> target, QObject* context,
    std::function<void(const QString&, const Error&)> done)
{
    QUrl url(entry.contentSrc);
    // An entry without a valid content address fails on the next turn, and it honours the context
    // the same way GDataCall does.
    if (entry.contentSrc.isEmpty() || !url.isValid()) {
        QPointer<QObject> guard = context;
        QTimer::singleShot(0, this, [guard, hasContext = context != nullptr, done = std::move(done)] {
            if (!hasContext || guard)
                done({}, Error {UnreadableAnswer, QStringLiteral("the document has no content address")});
        });
        return;
    }
    QUrlQuery query(url);
    // Any exportFormat already in the content address is replaced by the requested one.
    query.removeAllQueryItems(QStringLiteral("exportFormat"));
    query.addQueryItem(QStringLiteral("exportFormat"), format);
    url.setQuery(query);
    HttpRequest request;
    request.url = url;
    auto* call = new GDataCall(this, std::move(request), context,
        [done = std::move(done)](GDataCall* call) { done(call->downloadedPath(), call->error()); });
    call->setDownloadTarget(std::move(target));
    call->start();
}

void GDataClient::fetchSpreadsheets(QObject* context, FeedHandler done)
{
    fetchFeed(
        spreadsheetsUrl(QStringLiteral("/feeds/spreadsheets/private/full")), true, context, std::move(done));
}

bool GDataClient::upload(
    const Upload& upload, QObject* context, std::function<void(qint64, qint64)> progress, EntryHandler done)
{
    // The file is opened only to check it and take its size; UploadRun later reads its ranges by
    // path. A false return means nothing started and `done` will not be called.
    QFile file(upload.path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    auto* run = new UploadRun(this, upload, file.size(), context, std::move(progress), std::move(done));
    run->start();
    return true;
}

} // namespace platform
