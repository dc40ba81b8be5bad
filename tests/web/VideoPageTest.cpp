/*
 * Checks how watch-page addresses are recognised and their identifiers read, and how a stream is
 * picked from a url-encoded stream-map answer for a device idiom. It also checks how
 * DownloadManager turns a queued watch page into a download by asking a local HttpFixtureServer at
 * /get_video_info. The stream and answer helpers build those answers: each stream is an encoded
 * query of itag, type and url, and the streams are joined by encoded commas. VideoResolutionTest
 * points the videoInfoUrl default at its server before each test. The tests then read back which
 * el values were asked and what ended in downloadedList.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QUrlQuery>

#include "core/Directory.h"
#include "foundation/UserDefaults.h"
#include "support/HttpFixtureServer.h"
#include "support/TestEnvironment.h"
#include "ui/Device.h"
#include "web/DownloadManager.h"
#include "web/VideoPage.h"

using testsupport::HttpFixtureServer;

namespace {

TEST(VideoPageTest, WatchPagesAndIdentifiers)
{
    // Each row pairs an address with whether it is a watch page and the identifier expected. The
    // two answers are independent: a three-letter v is no watch page but still yields an
    // identifier, as does an example.com host, while v after another parameter, or a youtu.be
    // link, yields none.
    const struct
    {
        const char* text;
        bool watchPage;
        std::optional<QString> identifier;
    } cases[] = {
        {"https://www.youtube.com/watch?v=abcdefghijk", true, "abcdefghijk"},
        {"http://youtube.com/watch?v=abc-_fghijk#t=10", true, "abc-_fghijk"},
        {"youtube.com/watch?v=abcdefghijk&list=x", true, "abcdefghijk"},
        {"HTTPS://WWW.YOUTUBE.COM/WATCH?V=abcdefghijk", true, "abcdefghijk"},
        {"https://www.youtube.com/watch?feature=a&v=abcdefghijk", true, std::nullopt},
        {"https://www.youtube.com/embed/abcdefghijk", true, "abcdefghijk"},
        {"https://www.youtube.com/watch?v=abc", false, "abc"},
        {"https://youtu.be/abcdefghijk", false, std::nullopt},
        {"https://example.com/watch?v=abcdefghijk", false, "abcdefghijk"},
        {"https://www.youtubeXcom/watch?v=abcdefghijk", false, "abcdefghijk"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VideoPage::isWatchPage(c.text), c.watchPage) << c.text;
        EXPECT_EQ(VideoPage::videoIdentifier(c.text), c.identifier) << c.text;
    }
}

// type and url are percent-encoded inside the query, extra is appended as given, and the whole
// text is encoded once more, so itag 22 becomes itag%3D22%26type%3D... and type's own escapes turn
// into %25 sequences.
QByteArray stream(int itag, const QString& type, const QString& url, const QString& extra = QString())
{
    QUrlQuery piece;
    piece.addQueryItem("itag", QString::number(itag));
    piece.addQueryItem("type", QString::fromLatin1(QUrl::toPercentEncoding(type)));
    piece.addQueryItem("url", QString::fromLatin1(QUrl::toPercentEncoding(url)));
    QString text = piece.toString();
    if (!extra.isEmpty())
        text += "&" + extra;
    return QUrl::toPercentEncoding(text);
}

// Entries are joined with %2C, an encoded comma, with none before the first, and placed in the
// url_encoded_fmt_stream_map field between status=ok and a title.
QByteArray answer(const QList<QByteArray>& streams)
{
    QByteArray map;
    for (const QByteArray& s : streams)
        map += (map.isEmpty() ? "" : "%2C") + s;
    return "status=ok&url_encoded_fmt_stream_map=" + map + "&title=x";
}

TEST(VideoPageTest, TheBestPlayableStreamIsChosen)
{
    const QByteArray both = answer({stream(22, "video/mp4; codecs=\"avc1\"", "http://v/22"),
        stream(37, "video/mp4", "http://v/37", "sig=S1"), stream(43, "video/webm", "http://v/43")});
    // With 37 preferred, its sig value is appended as signature. Without 37, 22 wins although 37
    // is not first in the answer either, so the preference list decides, not the answer's order.
    EXPECT_EQ(VideoPage::streamUrlFromAnswer(both, {37, 22, 18, 36}), "http://v/37&signature=S1");
    EXPECT_EQ(VideoPage::streamUrlFromAnswer(both, {22, 18, 36}), "http://v/22");

    // A parameter already named signature is carried over under that name.
    const QByteArray signature = answer({stream(18, "video/3gpp", "http://v/18", "signature=S2")});
    EXPECT_EQ(VideoPage::streamUrlFromAnswer(signature, {22, 18, 36}), "http://v/18&signature=S2");

    // Each entry differs from a playable one in a single way: a webm type, a file: url, or an flv
    // type; the result is empty.
    const QByteArray unplayable = answer({stream(22, "video/webm", "http://v/22"),
        stream(18, "video/mp4", "file:///etc/passwd"), stream(36, "video/x-flv", "http://v/36")});
    EXPECT_FALSE(VideoPage::streamUrlFromAnswer(unplayable, {22, 18, 36}));
    EXPECT_FALSE(VideoPage::streamUrlFromAnswer("garbage=&&==", {22}));

    // The idiom is process-wide state: Pad puts 37 in front, Phone leaves it out, and resetting to
    // nullopt keeps later tests from inheriting either.
    platform::Device::setIdiom(platform::Device::Idiom::Pad);
    EXPECT_EQ(VideoPage::preferredVideoQualities(), (QList<int> {37, 22, 18, 36}));
    platform::Device::setIdiom(platform::Device::Idiom::Phone);
    EXPECT_EQ(VideoPage::preferredVideoQualities(), (QList<int> {22, 18, 36}));
    platform::Device::setIdiom(std::nullopt);
}

class VideoResolutionTest : public ::testing::Test
{
protected:
    // The service address is stored before the manager is built, so its look-ups reach m_server
    // rather than the real service.
    void SetUp() override
    {
        platform::UserDefaults::standard().setValue(
            "videoInfoUrl", m_server.url("/get_video_info").toString());
        m_manager = std::make_unique<DownloadManager>(testsupport::homeFolder() + "/session");
    }
    // The manager is dropped before the idiom is cleared, so each test starts with neither.
    void TearDown() override
    {
        m_manager.reset();
        platform::Device::setIdiom(std::nullopt);
    }

    QList<QString> elsAsked() const
    {
        QList<QString> els;
        for (const auto& request : m_server.requestsFor("/get_video_info"))
            els.append(QUrlQuery(QUrl::fromEncoded("http://h" + request.target)).queryItemValue("el"));
        return els;
    }
    // The first pending item, or a default DownloadItem once the list is empty.
    DownloadItem only() const { return m_manager->downloadList().value(0); }

    HttpFixtureServer m_server;
    std::unique_ptr<DownloadManager> m_manager;
    const QString m_watch = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
};

TEST_F(VideoResolutionTest, UnplayableAnswersWalkTheElValuesUntilAStreamPlays)
{
    platform::Device::setIdiom(platform::Device::Idiom::Phone);
    const QString streamUrl = m_server.url("/stream/22").toString();
    m_server.setHandler("/get_video_info", [&](const HttpFixtureServer::Request& request) {
        HttpFixtureServer::Response response;
        response.contentType = "application/x-www-form-urlencoded";
        // Every request carrying an el gets a webm-only answer; only the one without el offers
        // mp4. The manager must therefore try every el value before a stream plays.
        const bool last = !request.target.contains("el=");
        response.body = last ? answer({stream(37, "video/mp4", m_server.url("/stream/37").toString()),
                            stream(22, "video/mp4", streamUrl)})
                             : answer({stream(22, "video/webm", streamUrl)});
        return response;
    });
    HttpFixtureServer::Response video;
    video.body = "movie bytes";
    m_server.setResponse("/stream/22", video);

    m_manager->queue(m_watch);
    // Right after queueing, before any look-up answers, the pending item is already named
    // Video.mp4.
    ASSERT_EQ(only().filename(), "Video.mp4");
    ASSERT_TRUE(testsupport::waitFor([&] { return m_manager->downloadedList().size() == 1; }));
    // The el values are tried in this order, the empty one last, and the walk stops at the first
    // answer with a playable stream.
    EXPECT_EQ(elsAsked(), (QList<QString> {"embedded", "detailpage", "vevo", ""}));
    const DownloadItem done = m_manager->downloadedList().first();
    EXPECT_EQ(done.sourceUrlString(), streamUrl);
    EXPECT_EQ(done.filename(), "Video.mp4");
    QFile file(Directory::downloadsDirectory() + "/Video.mp4");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "movie bytes");
    EXPECT_TRUE(m_server.requestsFor("/stream/37").isEmpty()); // 37 only on the tablet layout
}

TEST_F(VideoResolutionTest, NoPlayableStreamFailsAndMayBeResolvedAgain)
{
    HttpFixtureServer::Response nothing;
    nothing.body = answer({stream(43, "video/webm", "http://v/43")});
    m_server.setResponse("/get_video_info", nothing);
    m_manager->queue(m_watch);
    // One round asks all four el values; the failed item keeps the watch address as its source so
    // it can be resolved again.
    ASSERT_TRUE(testsupport::waitFor([&] { return only().downloadItemStatus() == DownloadItem::Failed; }));
    EXPECT_EQ(only().errorMessage(), "No playable video stream.");
    EXPECT_EQ(only().sourceUrlString(), m_watch);
    EXPECT_EQ(elsAsked().size(), 4);

    // Restarting the failed item runs a whole new round, four more requests, for eight in all.
    m_manager->startDownloadingItem(only());
    ASSERT_TRUE(testsupport::waitFor([&] { return elsAsked().size() == 8; }));
}

TEST_F(VideoResolutionTest, AnUnreachableServiceLeavesTheWatchPageFailed)
{
    // Nothing is expected to listen on port 1, so the look-up fails with whatever message the
    // network layer gives; only its presence is checked.
    platform::UserDefaults::standard().setValue("videoInfoUrl", "http://127.0.0.1:1/get_video_info");
    m_manager->queue(m_watch);
    ASSERT_TRUE(testsupport::waitFor([&] { return only().downloadItemStatus() == DownloadItem::Failed; }));
    EXPECT_EQ(only().sourceUrlString(), m_watch);
    EXPECT_FALSE(only().errorMessage().isEmpty());
}

// Two video pages queued back to back: the second look-up waits for the
// first, and each ends with its own download.
TEST_F(VideoResolutionTest, TwoVideoPagesQueuedBackToBackBothFinish)
{
    platform::Device::setIdiom(platform::Device::Idiom::Phone);
    m_server.setHandler("/get_video_info", [&](const HttpFixtureServer::Request& request) {
        const QString id
            = QUrlQuery(QUrl::fromEncoded("http://h" + request.target)).queryItemValue("video_id");
        HttpFixtureServer::Response response;
        response.body = answer({stream(22, "video/mp4", m_server.url("/stream/" + id).toString())});
        response.paceBytes = 64; // slow enough that the second page arrives meanwhile
        response.paceMs = 20;
        return response;
    });
    for (const char* id : {"aaaaaaaaaaa", "bbbbbbbbbbb"}) {
        HttpFixtureServer::Response video;
        video.body = QByteArray("movie ") + id;
        m_server.setResponse(QStringLiteral("/stream/") + id, video);
    }
    m_manager->queue("https://www.youtube.com/watch?v=aaaaaaaaaaa");
    m_manager->queue("https://www.youtube.com/watch?v=bbbbbbbbbbb");
    // Both must finish within 20 seconds; on failure the number still pending is printed.
    ASSERT_TRUE(testsupport::waitFor([&] { return m_manager->downloadedList().size() == 2; }, 20000))
        << m_manager->downloadList().size() << " still unfinished";
    EXPECT_TRUE(m_manager->downloadList().isEmpty());
    QStringList sources;
    for (const DownloadItem& item : m_manager->downloadedList())
        sources.append(item.sourceUrlString());
    // Sorted because the order in which the two finish is not asserted.
    sources.sort();
    EXPECT_EQ(sources,
        QStringList({m_server.url("/stream/aaaaaaaaaaa").toString(),
            m_server.url("/stream/bbbbbbbbbbb").toString()}));
}

// A service that accepts the request and sends nothing fails the page with
// that reason, not with a size it never reached.
TEST_F(VideoResolutionTest, AStalledServiceFailsThePageWithTheTrueReason)
{
    // A 300 ms idle timeout is what the message renders as 0.3 seconds.
    m_manager->setIdleTimeout(300);
    HttpFixtureServer::Response quiet;
    // The server accepts the request but sends not even the response head.
    quiet.stallBeforeHead = true;
    m_server.setResponse("/get_video_info", quiet);
    m_manager->queue(m_watch);
    ASSERT_TRUE(testsupport::waitFor([&] { return only().downloadItemStatus() == DownloadItem::Failed; }));
    EXPECT_EQ(only().errorMessage(), "The server stopped sending: nothing arrived for 0.3 seconds.");
}

} // namespace
