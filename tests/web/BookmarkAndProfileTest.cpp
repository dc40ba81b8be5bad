#include <gtest/gtest.h>

#include "core/Configuration.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "support/HttpFixtureServer.h"
#include "support/TestEnvironment.h"
#include "web/BookmarkManager.h"
#include "web/ProfileManager.h"

using testsupport::HttpFixtureServer;

namespace {

TEST(BookmarkManagerTest, HostileTitlesAreEscapedAndReadBackUnchanged)
{
    const QString title = QStringLiteral("Tom & \"Jerry\" 'say' <hi>\nnext\ttab");
    QMap<QString, QString> bookmarks {{title, "http://h/?a=1&b=2"}, {"", "http://empty"}};
    const QString text = BookmarkManager::storedText(bookmarks);
    EXPECT_TRUE(text.contains("Tom &amp; &quot;Jerry&quot; &#x27;say&#x27; &lt;hi&gt;"))
        << text.toStdString();
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_EQ(BookmarkManager::parse(text.toUtf8()), bookmarks);

    // Characters XML can't carry are left out, so later bookmarks survive.
    QMap<QString, QString> hostile {{QStringLiteral("a\x01"
                                                    "b"),
                                        "http://1"},
        {"z", "http://2"}};
    const QMap<QString, QString> back = BookmarkManager::parse(BookmarkManager::storedText(hostile).toUtf8());
    EXPECT_EQ(back, (QMap<QString, QString> {{"ab", "http://1"}, {"z", "http://2"}}));

    EXPECT_EQ(BookmarkManager::storedText({}), "<Bookmarks></Bookmarks>");
}

TEST(BookmarkManagerTest, DamagedOrHostileStoredTexts)
{
    EXPECT_EQ(BookmarkManager::parse("<Bookmarks><Bookmark name=\"a\" url=\"1\" /><Bookmark name=\"b\" url="),
        (QMap<QString, QString> {{"a", "1"}}));
    EXPECT_TRUE(BookmarkManager::parse("<!DOCTYPE x [<!ENTITY e \"boom\">]><Bookmarks>"
                                       "<Bookmark name=\"&e;\" url=\"1\" /></Bookmarks>")
                    .isEmpty());
    QByteArray huge = "<Bookmarks>";
    while (huge.size() <= BookmarkManager::kMaxStoredBytes)
        huge += "<Bookmark name=\"x\" url=\"y\" />";
    EXPECT_TRUE(BookmarkManager::parse(huge + "</Bookmarks>").isEmpty());
    // A bookmark without an address removes its title.
    EXPECT_TRUE(BookmarkManager::parse("<Bookmarks><Bookmark name=\"a\" url=\"1\" /><Bookmark name=\"a\" />"
                                       "</Bookmarks>")
                    .isEmpty());
}

TEST(BookmarkManagerTest, SavedBookmarksAreLoadedAgain)
{
    BookmarkManager& manager = BookmarkManager::shared();
    manager.bookmarks().clear();
    manager.bookmarks().insert("Page", "http://a.b/c");
    manager.save();
    manager.bookmarks().clear();
    manager.load();
    EXPECT_EQ(manager.bookmarks().value("Page"), "http://a.b/c");
    manager.bookmarks().clear();
    manager.save();
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("Bookmarks"), "<Bookmarks></Bookmarks>");
}

TEST(ProfileManagerTest, Readers)
{
    EXPECT_EQ(ProfileManager::parseVersion("<Version version=\"7a\"/>"), 7);
    EXPECT_EQ(ProfileManager::parseVersion("<Version version=\"3\"/>"), 3);
    EXPECT_FALSE(ProfileManager::parseVersion("<Version/>"));
    EXPECT_FALSE(ProfileManager::parseVersion("<!DOCTYPE v><Version version=\"3\"/>"));
    EXPECT_FALSE(ProfileManager::parseVersion("not xml"));

    const std::optional<QList<SearchEngine>> engines = ProfileManager::parseProfile(
        "<Profile><SearchEngine name=\"A\" launchUrl=\"https://a/\" displayUrl=\"\" "
        "searchQuery=\"https://a/?q=%@\" "
        "iconFilename=\"a\"/><SearchEngine name=\"Bad\" launchUrl=\"javascript:alert(1)\" "
        "searchQuery=\"https://b/?q=%@\"/><SearchEngine name=\"F\" launchUrl=\"https://f/\" "
        "searchQuery=\"file:///etc/%@\"/></Profile>");
    ASSERT_TRUE(engines);
    ASSERT_EQ(engines->size(), 1);
    EXPECT_EQ(engines->first(), SearchEngine("A", "https://a/", "", "https://a/?q=%@", "a"));
    EXPECT_FALSE(
        ProfileManager::parseProfile("<Profile><SearchEngine name=\"A\" launchUrl=\"https://a/\"/>"));

    const struct
    {
        const char* url;
        bool allowed;
    } services[] = {{"https://profiles.example/", true}, {"http://127.0.0.1:8080/", true},
        {"http://localhost/", true}, {"http://profiles.example/", false}, {"ftp://127.0.0.1/", false}};
    for (const auto& s : services)
        EXPECT_EQ(ProfileManager::isAllowedServiceUrl(QUrl(s.url)), s.allowed) << s.url;
}

class ProfileUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::UserDefaults::standard().setValue("rootUrl", m_server.url("/").toString());
        platform::NotificationCenter::defaultCenter().addObserver(&m_observer,
            ProfileManager::profileUpdatedNotification(), nullptr,
            [this](const platform::Notification&) { ++m_updates; });
    }
    void serveVersion(const QByteArray& version)
    {
        HttpFixtureServer::Response r;
        r.contentType = "text/xml";
        r.body = "<?xml version=\"1.0\"?><Version version=\"" + version + "\"/>";
        m_server.setResponse("/version.xml", r);
    }
    void serveProfile()
    {
        HttpFixtureServer::Response r;
        r.contentType = "text/xml";
        r.body
            = "<Profile><SearchEngine name=\"Default\" launchUrl=\"https://new.example/\" displayUrl=\"new\" "
              "searchQuery=\"https://new.example/?q=%@\" iconFilename=\"n\"/>"
              "<SearchEngine name=\"Extra\" launchUrl=\"https://extra.example/\" displayUrl=\"\" "
              "searchQuery=\"https://extra.example/?q=%@\" iconFilename=\"e\"/></Profile>";
        m_server.setResponse("/profile.xml", r);
    }
    // An awaited update comes within the suite's bound; a short wait after
    // the last request shows that none follows.
    bool updated()
    {
        return testsupport::waitFor([this] { return m_updates > 0; });
    }
    bool noUpdateFollows()
    {
        return !testsupport::waitFor([this] { return m_updates > 0; }, 1500);
    }
    bool requested(const QString& path, int count)
    {
        return testsupport::waitFor([&] { return m_server.requestsFor(path).size() >= count; });
    }

    HttpFixtureServer m_server;
    QObject m_observer;
    int m_updates = 0;
};

TEST_F(ProfileUpdateTest, ANewerVersionMergesTheProfile)
{
    serveVersion("1");
    serveProfile();
    ProfileManager manager;
    manager.checkForUpdates();
    ASSERT_TRUE(updated());
    Configuration& configuration = Configuration::current();
    EXPECT_EQ(configuration.profileVersion(), 1);
    EXPECT_EQ(configuration.searchEngies().keys(), (QStringList {"Ask", "Default", "Extra", "Google"}));
    EXPECT_EQ(configuration.currentSearchEngineLaunchUrl(), "https://new.example/");
    EXPECT_EQ(configuration.currentSearchEngineDisplayUrl(), "new");
}

TEST_F(ProfileUpdateTest, TheSameVersionAsksForNoProfile)
{
    Configuration::current().setProfileVersion(3);
    serveVersion("3");
    serveProfile();
    ProfileManager manager;
    manager.checkForUpdates();
    ASSERT_TRUE(requested("/version.xml", 1));
    EXPECT_TRUE(noUpdateFollows());
    EXPECT_EQ(m_server.requestsFor("/version.xml").size(), 1);
    EXPECT_TRUE(m_server.requestsFor("/profile.xml").isEmpty());
}

TEST_F(ProfileUpdateTest, AProfileThatFailedIsFetchedAgain)
{
    serveVersion("2");
    ProfileManager manager;
    manager.checkForUpdates();
    ASSERT_TRUE(requested("/profile.xml", 1));
    EXPECT_TRUE(noUpdateFollows()); // profile.xml answers 404
    EXPECT_EQ(m_server.requestsFor("/profile.xml").size(), 1);
    EXPECT_EQ(Configuration::current().profileVersion(), 0);

    serveProfile();
    manager.checkForUpdates();
    ASSERT_TRUE(updated());
    EXPECT_EQ(Configuration::current().profileVersion(), 2);
}

} // namespace
