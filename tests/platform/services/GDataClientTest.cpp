/*
 * Exercises the Atom feed readers, the ClientLogin answer parser, the upload Range parser and
 * GDataClient against a FakeCloudServer that serves a temporary folder as a Google account. The
 * GDataClientTest fixture rebuilds that folder and both server and client before each test, so
 * every test starts from four items and a fresh sign-in. Each asynchronous client call hands its
 * result to a callback that sets local state, and waitFor spins until that state is set. A local
 * HttpFixtureServer stands in where a feed must never end.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include "services/AtomFeed.h"
#include "services/CloudServiceSettings.h"
#include "services/GDataClient.h"
#include "support/FakeCloudServer.h"
#include "support/HttpFixtureServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using namespace platform;
using testsupport::FakeCloudServer;
using testsupport::waitFor;

namespace {

// Opening tag shared by every hand-built feed; it binds the Atom namespace and the gs prefix, so
// callers append the body and "</feed>" themselves.
const QByteArray kFeedHead = "<feed xmlns='http://www.w3.org/2005/Atom' "
                             "xmlns:gs='http://schemas.google.com/spreadsheets/2006'>";

// ASSERT_TRUE in a void function returns early when the file cannot be opened; otherwise the whole
// buffer is written and QFile closes on scope exit.
void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

TEST(AtomReaderTest, ReadsEntriesLinksKindsAndCells)
{
    const QByteArray xml = kFeedHead
        + "<title>Docs</title><link rel='next' href='http://h/next'/>"
          "<entry><id>1</id><title>Budget &amp; plan</title><updated>2013-05-01T10:00:00.000Z</updated>"
          "<category scheme='http://schemas.google.com/g/2005#kind' "
          "term='http://schemas.google.com/docs/2007#spreadsheet' label='spreadsheet'/>"
          "<content type='text/html' src='http://h/export/1'/><link rel='edit' href='http://h/e/1'/>"
          "<unknown><deeper>ignored</deeper></unknown></entry>"
          "<entry><title>B3</title><gs:cell row='3' col='2' inputValue='=R[-1]C+RC[2]'>7</gs:cell></entry>"
          "</feed>";
    // readFeed must keep only the known elements: the unknown element and its nested child leave
    // no trace in either entry.
    const auto feed = AtomReader::readFeed(xml);
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->title, QStringLiteral("Docs"));
    EXPECT_EQ(feed->link(AtomRel::next), QStringLiteral("http://h/next"));
    ASSERT_EQ(feed->entries.size(), 2);
    const AtomEntry& doc = feed->entries[0];
    // The &amp; entity is decoded, so the title holds a single ampersand.
    EXPECT_EQ(doc.title, QStringLiteral("Budget & plan"));
    // The kind comes from the category label, not from the scheme or term URLs.
    EXPECT_EQ(doc.kind, QStringLiteral("spreadsheet"));
    EXPECT_EQ(doc.contentSrc, QStringLiteral("http://h/export/1"));
    EXPECT_EQ(doc.link(AtomRel::edit), QStringLiteral("http://h/e/1"));
    // The trailing Z makes the timestamp UTC, so it equals a QDateTime built in Qt::UTC.
    EXPECT_EQ(doc.updated, QDateTime(QDate(2013, 5, 1), QTime(10, 0), Qt::UTC));
    const AtomEntry& cell = feed->entries[1];
    // The second entry is recognised as a cell only because it carries a gs:cell element; row,
    // column and inputValue are read from its attributes.
    EXPECT_TRUE(cell.isCell);
    EXPECT_EQ(cell.title, QStringLiteral("B3"));
    EXPECT_EQ(cell.cellRow, 3);
    EXPECT_EQ(cell.cellColumn, 2);
    EXPECT_EQ(cell.cellInputValue, QStringLiteral("=R[-1]C+RC[2]"));
    // A feed is not an entry, nor the other way round.
    EXPECT_FALSE(AtomReader::readEntry(xml));
    EXPECT_TRUE(AtomReader::readEntry("<entry xmlns='http://www.w3.org/2005/Atom'><title>x</title></entry>"));
}

TEST(AtomReaderTest, ReadsPieceByPieceAndCellsAlone)
{
    const QByteArray xml = kFeedHead
        + "<title>Cells</title><link rel='next' href='http://h/next'/>"
          "<entry><title>B3</title><gs:cell row='3' col='2' inputValue='=R[-1]C+&quot;a&lt;b&quot;'/></entry>"
          "<entry><title>not a cell</title></entry>"
          "<entry><gs:cell inputValue='x'/><title>A1</title><title>C&#49;<b>ignored</b></title></entry>"
          "</feed>";
    // Every token cut somewhere, entities and texts included.
    for (qsizetype piece = 1; piece <= 8; ++piece) {
        AtomStreamReader entries;
        // In Cells mode entries are counted but not kept; only title and inputValue pairs for
        // entries that contain a gs:cell are collected.
        AtomStreamReader cells(AtomStreamReader::Mode::Cells);
        for (qsizetype at = 0; at < xml.size(); at += piece) {
            ASSERT_TRUE(entries.addData(xml.mid(at, piece)));
            ASSERT_TRUE(cells.addData(xml.mid(at, piece)));
        }
        const auto full = entries.takeFeed();
        const auto lean = cells.takeFeed();
        ASSERT_TRUE(full && lean) << piece;
        ASSERT_EQ(full->entries.size(), 3);
        EXPECT_EQ(full->entries[0].cellInputValue, QStringLiteral("=R[-1]C+\"a<b\""));
        EXPECT_FALSE(full->entries[1].isCell);
        // Of the two title elements, the value kept is that of the second; &#49; is decoded and
        // the nested <b> element's text is dropped.
        EXPECT_EQ(full->entries[2].title, QStringLiteral("C1"));
        // The lean reader still keeps the feed title and next link, while its entries list stays
        // empty.
        EXPECT_TRUE(lean->entries.isEmpty());
        EXPECT_EQ(lean->title, QStringLiteral("Cells"));
        EXPECT_EQ(lean->link(AtomRel::next), QStringLiteral("http://h/next"));
        // Three entries were seen, but the middle one has no gs:cell, so only two cells result.
        EXPECT_EQ(cells.entryCount(), 3);
        ASSERT_EQ(lean->cells.size(), 2);
        EXPECT_EQ(lean->cells[0].title, QStringLiteral("B3"));
        EXPECT_EQ(lean->cells[0].inputValue, full->entries[0].cellInputValue);
        EXPECT_EQ(lean->cells[1].title, QStringLiteral("C1"));
        EXPECT_EQ(lean->cells[1].inputValue, QStringLiteral("x"));
    }
    AtomStreamReader cut(AtomStreamReader::Mode::Cells);
    // addData accepts the truncated input; the missing end of the document is only reported when
    // the feed is taken.
    EXPECT_TRUE(cut.addData(xml.left(xml.size() - 3)));
    QString error;
    EXPECT_FALSE(cut.takeFeed(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AtomReaderTest, RefusesHostileDocuments)
{
    const QByteArray entry = "<entry><title>x</title></entry>";
    QByteArray tooMany = kFeedHead;
    // The loop runs kMaxEntries + 1 times, one entry past the limit.
    for (int i = 0; i <= AtomReader::kMaxEntries; ++i)
        tooMany += entry;
    tooMany += "</feed>";
    QByteArray deep = kFeedHead;
    // The feed element is itself one level, so kMaxDepth nested <a> elements reach one level past
    // the limit.
    for (int i = 0; i < AtomReader::kMaxDepth; ++i)
        deep += "<a>";
    for (int i = 0; i < AtomReader::kMaxDepth; ++i)
        deep += "</a>";
    deep += "</feed>";
    // kMaxBytes spaces alone fill the limit, and the head and closing tag push the document past
    // it.
    QByteArray large = kFeedHead + QByteArray(AtomReader::kMaxBytes, ' ') + "</feed>";
    const QList<QByteArray> cases {
        "<?xml version='1.0'?><!DOCTYPE feed [<!ENTITY a 'aaaa'>]>" + kFeedHead + "<title>&a;</title></feed>",
        deep,
        tooMany,
        large,
        kFeedHead + entry, // cut short
        "<feed xmlns='urn:other'/>",
        "",
    };
    for (const QByteArray& xml : cases) {
        QString error;
        // Each case must fail with a description, and the streaming Cells reader must refuse it as
        // well.
        EXPECT_FALSE(AtomReader::readFeed(xml, &error)) << xml.left(80).toStdString();
        EXPECT_FALSE(error.isEmpty());
        AtomStreamReader cells(AtomStreamReader::Mode::Cells);
        cells.addData(xml);
        EXPECT_FALSE(cells.takeFeed()) << xml.left(80).toStdString();
    }
    // At the limits it still reads.
    deep.replace(kFeedHead.size(), 3, "");
    deep.replace(deep.indexOf("</a>"), 4, "");
    EXPECT_TRUE(AtomReader::readFeed(deep));
}

TEST(GDataClientLoginTest, ParsesTheAnswerLines)
{
    // Only the first '=' of a line splits key from value, so "Auth=token=x" yields the token
    // "token=x".
    const auto ok = GDataClient::parseClientLoginAnswer("SID=s\nLSID=l\nAuth=token=x\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->auth, QStringLiteral("token=x"));
    EXPECT_EQ(ok->sid, QStringLiteral("s"));
    // A CRLF ending is accepted, and an Error line gives an answer holding only the error rather
    // than no answer.
    const auto refused = GDataClient::parseClientLoginAnswer("Error=BadAuthentication\r\n");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, QStringLiteral("BadAuthentication"));
    // A body with no key=value line is not a ClientLogin answer at all.
    EXPECT_FALSE(GDataClient::parseClientLoginAnswer("<html>"));
}

class GDataClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is wiped and rebuilt so each test sees exactly Folder, Notes.txt, Sketch.svg
        // and Budget.xls.
        root = testsupport::tempFolder() + QStringLiteral("/google");
        QDir(root).removeRecursively();
        QDir().mkpath(root + QStringLiteral("/Folder"));
        write(root + QStringLiteral("/Notes.txt"), "plain text");
        write(root + QStringLiteral("/Sketch.svg"), "drawing");
        // Budget.xls holds two tab-separated rows of two cells, which the server presents as one
        // spreadsheet with four cells: 1, 2, the R1C1 formula and the quoted "a,b".
        write(root + QStringLiteral("/Budget.xls"), "1\t2\n=R[-1]C+RC[2]\t\"a,b\"\n");
        server = std::make_unique<FakeCloudServer>(FakeCloudServer::Service::Google, root);
        server->configureClientSettings();
        // The server account and the client credentials match, so sign-in succeeds unless a test
        // changes them.
        server->setGoogleAccount(QStringLiteral("me@example.com"), QStringLiteral("secret"));
        client = std::make_unique<GDataClient>(GDataClient::Service::Documents);
        client->setCredentials(QStringLiteral("me@example.com"), QStringLiteral("secret"));
    }

    // Runs fetchDocumentList and blocks until its callback fires, returning the feed and, when
    // asked, copying the error out.
    std::optional<AtomFeed> list(Error* error = nullptr)
    {
        bool done = false;
        std::optional<AtomFeed> result;
        client->fetchDocumentList(nullptr, [&](const std::optional<AtomFeed>& feed, const Error& e) {
            result = feed;
            if (error)
                *error = e;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return result;
    }

    // Fetches a fresh list on every call and returns the entry with that title; a missing title
    // records a failure and returns a default AtomEntry.
    AtomEntry entryTitled(const QString& title)
    {
        const auto feed = list();
        for (const AtomEntry& entry : feed ? feed->entries : QList<AtomEntry>()) {
            if (entry.title == title)
                return entry;
        }
        ADD_FAILURE() << title.toStdString();
        return {};
    }

    QString root;
    std::unique_ptr<FakeCloudServer> server;
    std::unique_ptr<GDataClient> client;
};

// The resumable upload's "Range" answer: how much the service holds, read
// within range (the largest 64-bit end has no byte count after it).
TEST(GDataUploadRangeTest, ReadsTheHeldBytesWithinRange)
{
    const struct
    {
        const char* header;
        std::optional<qint64> held;
    } cases[] = {
        {"", 0},
        {"bytes=0-0", 1},
        {"bytes=0-524287", 524288},
        {"bytes=0-9223372036854775806", std::numeric_limits<qint64>::max()},
        {"bytes=0-9223372036854775807", std::nullopt},
        {"bytes=0-99999999999999999999", std::nullopt},
        {"bytes=0--1", std::nullopt},
        {"bytes=0-", std::nullopt},
        {"bytes=0-+5", std::nullopt},
        {"bytes=3-9", std::nullopt},
        {"items=0-9", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::GDataClient::uploadedBytesFromRange(c.header), c.held) << c.header;
}

TEST_F(GDataClientTest, SignsInAndListsEveryPage)
{
    // 2496 files plus the four from SetUp give 2500 entries, which at 1000 per page take three
    // pages: 1000, 1000 and 500.
    for (int i = 0; i < 2496; ++i)
        write(root + QStringLiteral("/doc%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x");
    const auto feed = list();
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->entries.size(), 2500);
    // The folder comes first in the list and is reported with the kind "folder".
    EXPECT_EQ(feed->entries[0].title, QStringLiteral("Folder"));
    EXPECT_EQ(feed->entries[0].kind, QStringLiteral("folder"));
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 4); // the sign-in, then three pages
    EXPECT_EQ(requests[0].target, "/accounts/ClientLogin");
    // The sign-in asked for the "writely" scope, which belongs to the Documents service.
    EXPECT_EQ(server->lastScope(), QStringLiteral("writely"));
    for (qsizetype i = 1; i < requests.size(); ++i) {
        EXPECT_TRUE(requests[i].authorization.startsWith("GoogleLogin auth=auth-"));
        EXPECT_EQ(requests[i].gdataVersion, "3.0");
    }
    // The first page request asks for folders as well and for the page size of 1000.
    EXPECT_TRUE(requests[1].target.contains("showfolders=true&max-results=1000"));
}

TEST_F(GDataClientTest, RefusalsAndMissingCredentials)
{
    int refusals = 0;
    // The signal must fire once per refused sign-in, counted here.
    QObject::connect(client.get(), &GDataClient::authenticationRefused, [&] { ++refusals; });
    client->setCredentials(QStringLiteral("me@example.com"), QStringLiteral("wrong"));
    Error error;
    EXPECT_FALSE(list(&error));
    EXPECT_TRUE(error.is(GDataClient::Refused));
    EXPECT_EQ(refusals, 1);
    EXPECT_FALSE(client->isSignedIn());

    // No password: no sign-in is tried and the service's refusal comes back.
    server->clearRequests();
    client->setCredentials(QStringLiteral("me@example.com"), QString());
    EXPECT_FALSE(list(&error));
    // With no password the request goes out unsigned and the service's 401 is what the caller
    // gets.
    EXPECT_TRUE(error.is(HttpStatus(401)));
    ASSERT_EQ(server->requests().size(), 1);
    EXPECT_TRUE(server->requests()[0].authorization.isEmpty());
}

TEST_F(GDataClientTest, RetriesGetsOnlyAndOnlyTwice)
{
    // Two 503s on the list are absorbed by retries, while three 502s outlast them and the 502
    // reaches the caller.
    server->addFault({QStringLiteral("/feeds/default"), "GET", 503, {}, -1, 0, 2});
    EXPECT_TRUE(list());
    server->addFault({QStringLiteral("/feeds/default"), "GET", 502, {}, -1, 0, 3});
    Error error;
    EXPECT_FALSE(list(&error));
    EXPECT_TRUE(error.is(HttpStatus(502)));

    // A failing POST is not retried: the one session request that got a 503 is the only request
    // sent.
    server->addFault({QStringLiteral("/create-session"), "POST", 503, {}, -1, 0, 1});
    server->clearRequests();
    std::optional<Error> failed;
    ASSERT_TRUE(client->upload({root + QStringLiteral("/Notes.txt"), QStringLiteral("N"), QStringLiteral("N"),
                                   QStringLiteral("text/plain"), QStringLiteral("document")},
        nullptr, {}, [&](const std::optional<AtomEntry>&, const Error& e) { failed = e; }));
    ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));
    EXPECT_TRUE(failed->is(HttpStatus(503)));
    EXPECT_EQ(server->requests().size(), 1);
}

TEST_F(GDataClientTest, DeletesExportsAndReadsSheets)
{
    // Delete through the edit link, whatever the version.
    bool deleted = false;
    client->deleteEntry(entryTitled(QStringLiteral("Notes.txt")), nullptr, [&](const Error& e) {
        EXPECT_TRUE(e.isNull());
        deleted = true;
    });
    ASSERT_TRUE(waitFor([&] { return deleted; }));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Notes.txt")));
    // If-Match "*" lets the delete go through whatever version the entry has on the server.
    EXPECT_EQ(server->requests().last().ifMatch, "*");

    // Export into a file, next to one of the same name.
    const QString out = testsupport::tempFolder() + QStringLiteral("/google-out");
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    write(out + QStringLiteral("/Sketch"), "old");
    QString path;
    bool exported = false;
    client->exportEntry(entryTitled(QStringLiteral("Sketch.svg")), QStringLiteral("pdf"),
        std::make_unique<DownloadTarget>(out + QStringLiteral("/Sketch"), DownloadTarget::Mode::KeepExisting,
            [](const QString& taken) { return taken + QStringLiteral(" 1"); }),
        nullptr, [&](const QString& p, const Error& e) {
            EXPECT_TRUE(e.isNull()) << e.description.toStdString();
            path = p;
            exported = true;
        });
    ASSERT_TRUE(waitFor([&] { return exported; }));
    EXPECT_EQ(path, out + QStringLiteral("/Sketch 1"));
    EXPECT_EQ(testfiles::readFile(path), "drawing");
    EXPECT_EQ(testfiles::readFile(out + QStringLiteral("/Sketch")), "old");
    EXPECT_TRUE(server->requests().last().target.contains("exportFormat=pdf"));

    // A failed export and an entry without content leave nothing.
    AtomEntry gone = entryTitled(QStringLiteral("Sketch.svg"));
    // Spoiling the content URL makes the export request fail on the server.
    gone.contentSrc += QStringLiteral("-gone");
    AtomEntry empty;
    for (const AtomEntry& entry : {gone, empty}) {
        exported = false;
        client->exportEntry(entry, QStringLiteral("txt"),
            std::make_unique<DownloadTarget>(
                out + QStringLiteral("/Failed"), DownloadTarget::Mode::KeepExisting),
            nullptr, [&](const QString&, const Error& e) {
                EXPECT_FALSE(e.isNull());
                exported = true;
            });
        ASSERT_TRUE(waitFor([&] { return exported; }));
    }
    // Only "Sketch" and "Sketch 1" remain, hidden files included, so neither failed export left a
    // partial file.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Spreadsheets, their worksheets and cells by their links.
    std::optional<AtomFeed> sheets, worksheets, cells;
    client->fetchSpreadsheets(nullptr, [&](const std::optional<AtomFeed>& f, const Error&) { sheets = f; });
    ASSERT_TRUE(waitFor([&] { return sheets.has_value(); }));
    ASSERT_EQ(sheets->entries.size(), 1);
    client->fetchFeed(QUrl(sheets->entries[0].link(AtomRel::worksheetsFeed)), false, nullptr,
        [&](const std::optional<AtomFeed>& f, const Error&) { worksheets = f; });
    ASSERT_TRUE(waitFor([&] { return worksheets.has_value(); }));
    ASSERT_EQ(worksheets->entries.size(), 1);
    client->fetchFeed(QUrl(worksheets->entries[0].link(AtomRel::cellsFeed)), false, nullptr,
        [&](const std::optional<AtomFeed>& f, const Error&) { cells = f; });
    ASSERT_TRUE(waitFor([&] { return cells.has_value(); }));
    // The four cells come back in row order, so index 2 is A2, the formula, and index 3 is B2.
    ASSERT_EQ(cells->entries.size(), 4);
    EXPECT_EQ(cells->entries[2].title, QStringLiteral("A2"));
    EXPECT_EQ(cells->entries[2].cellInputValue, QStringLiteral("=R[-1]C+RC[2]"));
    EXPECT_EQ(cells->entries[3].cellInputValue, QStringLiteral("\"a,b\""));

    // Read for the cells alone and handed on as they arrive; a connection
    // dropped inside the answer has it sent again, and what the cut answer
    // gave taken back.
    server->addFault({QStringLiteral("/feeds/cells"), "GET", 0, {}, 480, 0, 1});
    server->clearRequests();
    QList<AtomCell> given;
    int restarts = 0;
    std::optional<AtomFeed> lean;
    Error error;
    bool read = false;
    client->fetchCells(
        QUrl(worksheets->entries[0].link(AtomRel::cellsFeed)), nullptr,
        [&](const QList<AtomCell>& cells, bool restart) {
            if (restart) {
                given = cells;
                ++restarts;
            } else {
                given += cells;
            }
        },
        [&](const auto& f, const Error& e) {
            lean = f;
            error = e;
            read = true;
        });
    ASSERT_TRUE(waitFor([&] { return read; }));
    ASSERT_TRUE(lean) << error.description.toStdString();
    EXPECT_GE(server->requests().size(), 2); // Qt may send it again too
    EXPECT_EQ(restarts, 1);
    // Cells handed to the callback are not kept in the final feed, so both its entries and cells
    // are empty.
    EXPECT_TRUE(lean->entries.isEmpty());
    EXPECT_TRUE(lean->cells.isEmpty());
    ASSERT_EQ(given.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(given[i].title, cells->entries[i].title);
        EXPECT_EQ(given[i].inputValue, cells->entries[i].cellInputValue);
    }
}

TEST_F(GDataClientTest, UploadsInChunksWithProgress)
{
    // One full chunk plus 3 chunk units and 17 bytes, so the upload needs a second, shorter chunk.
    QByteArray data(GDataClient::kChunkSize + 3 * GDataClient::kChunkUnit + 17, '\0');
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    // The source name starts with a dot while the title does not, so the test can tell which of
    // the two names is sent as the slug.
    const QString source = testsupport::tempFolder() + QStringLiteral("/.Report.PDF");
    write(source, data);
    QList<qint64> progress;
    std::optional<AtomEntry> uploaded;
    ASSERT_TRUE(client->upload(
        {source, QStringLiteral("Report.PDF"), QStringLiteral(".Report.PDF"),
            QStringLiteral("application/pdf"), QStringLiteral("document")},
        nullptr,
        [&](qint64 sent, qint64 total) {
            EXPECT_EQ(total, data.size());
            progress.append(sent);
        },
        [&](const std::optional<AtomEntry>& entry, const Error& e) {
            EXPECT_TRUE(e.isNull()) << e.description.toStdString();
            uploaded = entry.value_or(AtomEntry());
        }));
    ASSERT_TRUE(waitFor([&] { return uploaded.has_value(); }));
    EXPECT_EQ(uploaded->title, QStringLiteral("Report.PDF"));
    EXPECT_EQ(testfiles::readFile(root + QStringLiteral("/Report.PDF")), data);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), data.size());
    const auto uploads = server->googleUploads();
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].slug, QStringLiteral(".Report.PDF"));
    EXPECT_EQ(uploads[0].kind, QStringLiteral("document"));
    EXPECT_EQ(uploads[0].contentType, "application/pdf");
    EXPECT_EQ(
        uploads[0].chunks, (QList<qint64> {GDataClient::kChunkSize, data.size() - GDataClient::kChunkSize}));

    // An empty file is one empty chunk; an unreadable one starts nothing.
    const QString empty = testsupport::tempFolder() + QStringLiteral("/Empty.txt");
    write(empty, {});
    uploaded.reset();
    ASSERT_TRUE(client->upload({empty, QStringLiteral("Empty.txt"), QStringLiteral("Empty.txt"),
                                   QStringLiteral("text/plain"), QStringLiteral("document")},
        nullptr, {}, [&](const std::optional<AtomEntry>& entry, const Error&) {
            uploaded = entry.value_or(AtomEntry());
        }));
    ASSERT_TRUE(waitFor([&] { return uploaded.has_value(); }));
    EXPECT_EQ(uploaded->title, QStringLiteral("Empty.txt"));
    // A missing file makes upload return false at once, so no callback is needed.
    EXPECT_FALSE(client->upload({root + QStringLiteral("/missing")}, nullptr, {}, {}));
}

// A feed whose pages each name a new next page is not fetched for ever: a
// page that brings nothing ends it with what came, and past the page bound it
// fails, saying so.
TEST_F(GDataClientTest, AFeedThatNeverEndsIsEnded)
{
    testsupport::HttpFixtureServer endless;
    // Runs the endless feed twice: once where every page after the first is empty, once where each
    // page has one entry.
    for (const bool emptyPages : {true, false}) {
        SCOPED_TRACE(emptyPages ? "empty pages" : "one entry a page");
        endless.clearRequests();
        endless.setHandler(QStringLiteral("/feed"),
            [&endless, emptyPages](const testsupport::HttpFixtureServer::Request& request) {
                // The page number is read from the query; a missing value gives 0.
                const int page = QUrlQuery(QUrl(QString::fromLatin1(request.target)))
                                     .queryItemValue(QStringLiteral("page"))
                                     .toInt();
                testsupport::HttpFixtureServer::Response response;
                response.contentType = "application/atom+xml";
                response.body = kFeedHead + "<title>Endless</title><link rel='next' href='"
                    + endless.url(QStringLiteral("/feed?page=%1").arg(page + 1)).toEncoded() + "'/>";
                // Page 0 always brings an entry, so the empty-pages run has something to return.
                if (page == 0 || !emptyPages)
                    response.body += "<entry><title>page " + QByteArray::number(page) + "</title></entry>";
                response.body += "</feed>";
                return response;
            });
        std::optional<std::pair<std::optional<AtomFeed>, Error>> ended;
        client->fetchFeed(endless.url(QStringLiteral("/feed?page=0")), true, nullptr,
            [&](const std::optional<AtomFeed>& feed, const Error& error) { ended.emplace(feed, error); });
        // The 60-second wait leaves room for kMaxFeedPages sequential requests.
        ASSERT_TRUE(waitFor([&] { return ended.has_value(); }, 60000));
        const qsizetype requests = endless.requestsFor(QStringLiteral("/feed")).size();
        if (emptyPages) {
            ASSERT_TRUE(ended->first);
            EXPECT_TRUE(ended->second.isNull());
            EXPECT_EQ(ended->first->entries.size(), 1);
            // Page 0 brought the entry and page 1 brought nothing, so reading stopped after 2
            // requests.
            EXPECT_EQ(requests, 2);
        } else {
            EXPECT_FALSE(ended->first);
            EXPECT_EQ(ended->second.description,
                QStringLiteral("the feed did not end after %1 pages").arg(GDataClient::kMaxFeedPages));
            // Exactly kMaxFeedPages pages are requested before the feed is given up with that
            // message.
            EXPECT_EQ(requests, GDataClient::kMaxFeedPages);
        }
    }
}
