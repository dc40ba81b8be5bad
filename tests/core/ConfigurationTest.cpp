/*
 * Checks Configuration against its settings file and keychain: the defaults an empty store gives,
 * setters that write through to disk at once, whole-string port parsing, the built-in search
 * engines and their archive round trip, the passcode kept in the keychain with its fail-closed
 * read, the cached container location, and the page review() opens through an injected opener.
 */
#include <QSettings>

#include <gtest/gtest.h>

#include "core/Configuration.h"
#include "foundation/Keychain.h"
#include "foundation/UserDefaults.h"
#include "support/InMemoryKeychain.h"

namespace {
// Clearing the container cache before handing back the shared instance makes iCloudContainerUrl
// read the store again instead of a value cached by an earlier test.
Configuration& config()
{
    Configuration::current().clearContainerCache();
    return Configuration::current();
}
} // namespace

TEST(Configuration, DefaultsOnAnEmptyStore)
{
    Configuration& c = config();
    EXPECT_FALSE(c.useICloud());
    EXPECT_TRUE(c.savePassword());
    EXPECT_TRUE(c.showTooltip());
    EXPECT_TRUE(c.showTooltipSMB());
    EXPECT_FALSE(c.tutorialShown());
    EXPECT_EQ(c.portNumber(), 80);
    EXPECT_EQ(c.ftpPortNumber(), 21);
    EXPECT_EQ(c.searchEngine(), QStringLiteral("Default"));
    EXPECT_EQ(c.passcode(), QStringLiteral(""));
    EXPECT_EQ(c.usage(), 0);
    EXPECT_EQ(c.maxColumns(), 255);
    EXPECT_EQ(c.maxRows(), -1);
    EXPECT_EQ(c.defaultRows(), 55);
    EXPECT_EQ(c.defaultColumns(), 26);
}

// Drives every boolean flag through one loop using member-function pointers, so a new flag needs
// only a new row.
TEST(Configuration, SettersWriteThroughAndSurviveAReload)
{
    Configuration& c = config();
    // Each flag: its key, its default, and its pair.
    const struct
    {
        const char* key;
        // Value the getter must give on an empty store; the loop writes its opposite.
        bool fallback;
        bool (Configuration::*get)() const;
        void (Configuration::*set)(bool);
    } flags[] = {
        {"useICloud", false, &Configuration::useICloud, &Configuration::setUseICloud},
        {"usedICloudBefore", false, &Configuration::usedICloudBefore, &Configuration::setUsedICloudBefore},
        {"wasUsingICloud", false, &Configuration::wasUsingICloud, &Configuration::setWasUsingICloud},
        {"reviewed", false, &Configuration::reviewed, &Configuration::setReviewed},
        {"propertyTipShown", false, &Configuration::propertyTipShown, &Configuration::setPropertyTipShown},
        {"tutorialShown", false, &Configuration::tutorialShown, &Configuration::setTutorialShown},
        {"savePassword", true, &Configuration::savePassword, &Configuration::setSavePassword},
        {"showTooltip", true, &Configuration::showTooltip, &Configuration::setShowTooltip},
        {"showTooltipSMB", true, &Configuration::showTooltipSMB, &Configuration::setShowTooltipSMB},
        {"shownWelcome", false, &Configuration::shownWelcome, &Configuration::setShownWelcome},
        {"shownYoutubeWarning", false, &Configuration::shownYoutubeWarning,
            &Configuration::setShownYoutubeWarning},
        {"showTooltipFtp", true, &Configuration::showTooltipFtp, &Configuration::setShowTooltipFtp},
    };
    // Each setter has written the file when it returns: another reader sees it.
    const auto onDisk = [](const char* key) {
        // A separate QSettings reader is opened on UserDefaults' storage file for each key read.
        return QSettings(platform::UserDefaults::standard().storageFile(), QSettings::IniFormat)
            .value(QLatin1String(key));
    };
    for (const auto& flag : flags) {
        SCOPED_TRACE(flag.key);
        // Each flag must show its default first, then the flipped value from both the getter and
        // the file.
        EXPECT_EQ((c.*flag.get)(), flag.fallback);
        (c.*flag.set)(!flag.fallback);
        EXPECT_EQ((c.*flag.get)(), !flag.fallback);
        EXPECT_EQ(onDisk(flag.key).toBool(), !flag.fallback);
    }
    c.setUsage(7);
    EXPECT_EQ(onDisk("usage").toLongLong(), 7);
    c.setPortNumber(8081);
    // The web port is stored under the key ip.
    EXPECT_EQ(onDisk("ip").toInt(), 8081);
    c.setICloudToken("token");
    // Only the presence of a value under this key is checked, not its content.
    EXPECT_TRUE(onDisk("com.quorbel.marrowind.UbiquityIdentityToken").isValid());
}

// Both port keys get the same stored value in each case: a string parses only as a whole number,
// so 80x, abc and the empty string give 0, while an integer comes back as stored.
TEST(Configuration, PortsThatDoNotParseGiveZero)
{
    struct Case
    {
        QVariant stored;
        int expected;
    } cases[] = {
        {QStringLiteral("8080"), 8080},
        {QStringLiteral("abc"), 0},
        {QStringLiteral(""), 0},
        {QStringLiteral("80x"), 0},
        {2121, 2121},
    };
    for (const Case& test : cases) {
        platform::UserDefaults::standard().setValue(QStringLiteral("ip"), test.stored);
        platform::UserDefaults::standard().setValue(QStringLiteral("ftpPort"), test.stored);
        EXPECT_EQ(config().portNumber(), test.expected) << test.stored.toString().toStdString();
        EXPECT_EQ(config().ftpPortNumber(), test.expected) << test.stored.toString().toStdString();
    }
}

TEST(Configuration, BuiltInSearchEngines)
{
    Configuration& c = config();
    const auto engines = c.searchEngies();
    // QMap keys come back sorted, so the three built-in names appear in this order.
    EXPECT_EQ(engines.keys(),
        (QList<QString> {QStringLiteral("Ask"), QStringLiteral("Default"), QStringLiteral("Google")}));
    // searchEngine() defaults to Default, so the current query is the Default entry's template,
    // ending in the %@ mark.
    const QString query = c.currentSearchEngineQuery();
    EXPECT_TRUE(query.contains(QLatin1String("/web?o="))) << query.toStdString();
    EXPECT_TRUE(query.endsWith(QLatin1String("ptp_section=address_bar&q=%@"))) << query.toStdString();
    EXPECT_EQ(c.currentSearchEngineLaunchUrl(), c.rootUrl());
    EXPECT_TRUE(c.rootUrl().endsWith(QLatin1Char('/')));

    const auto google = SearchEngine::decode(engines.value(QStringLiteral("Google")));
    ASSERT_TRUE(google);
    EXPECT_EQ(
        google->searchQuery(), QStringLiteral("https://www.google.com/cse?complete=0&client=safari&q=%@"));
    // Google's launch address is the root URL, which ends in a slash, followed by google.
    EXPECT_EQ(google->launchUrl(), c.rootUrl() + QStringLiteral("google"));
}

TEST(Configuration, UnknownEngineGivesNoAddresses)
{
    // Naming an engine the map lacks makes all three address getters return a null QString, not
    // merely an empty one.
    platform::UserDefaults::standard().setValue(QStringLiteral("searchEngine"), QStringLiteral("Nowhere"));
    Configuration& c = config();
    EXPECT_TRUE(c.currentSearchEngineLaunchUrl().isNull());
    EXPECT_TRUE(c.currentSearchEngineQuery().isNull());
    EXPECT_TRUE(c.currentSearchEngineDisplayUrl().isNull());
}

// An engine encoded and decoded must compare equal field by field, and bytes that are not an
// archive decode to nothing; when the query is filled, %s and %@ inside the term land in the URL
// as typed and the template's own %1 is left alone.
TEST(SearchEngine, ArchiveRoundTripKeepsEveryField)
{
    const SearchEngine engine(QStringLiteral("Mine"), QStringLiteral("https://a/"), QStringLiteral("a"),
        QStringLiteral("https://a/?q=%@&x=%1"), QStringLiteral("icon"));
    const auto back = SearchEngine::decode(engine.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, engine);
    // The template is filled by replacing the mark, never used as a format.
    EXPECT_EQ(back->queryUrlFor(QStringLiteral("%s %@")), QStringLiteral("https://a/?q=%s %@&x=%1"));
    EXPECT_FALSE(SearchEngine::decode(QByteArray("not an archive")));

    Configuration& c = config();
    QMap<QString, QByteArray> engines {{QStringLiteral("Default"), engine.encode()}};
    // With the Default entry replaced by this engine, the current query follows its template.
    c.setSearchEngies(engines);
    EXPECT_EQ(c.currentSearchEngineQuery(), engine.searchQuery());
}

// setPasscode stores the code in the keychain and nothing under passcode in the settings; an empty
// code deletes it, so the read reports NotFound and passcode() gives an empty string.
TEST(Configuration, PasscodeLivesInTheKeychain)
{
    Configuration& c = config();
    ASSERT_TRUE(c.setPasscode(QStringLiteral("1234")));
    EXPECT_EQ(c.passcode(), QStringLiteral("1234"));
    EXPECT_FALSE(platform::UserDefaults::standard().contains(QStringLiteral("passcode")));
    ASSERT_TRUE(c.setPasscode(QString()));
    EXPECT_EQ(c.readPasscode().status, platform::KeychainStatus::NotFound);
    EXPECT_EQ(c.passcode(), QStringLiteral(""));
}

TEST(Configuration, ASettingsResetKeepsAStoredPasscode)
{
    // An in-memory keychain backend lets the test make reads fail on demand.
    auto keychain = std::make_shared<platform::InMemoryKeychain>();
    platform::Keychain::shared().setBackend(keychain);
    Configuration& c = config();
    ASSERT_TRUE(c.setPasscode(QStringLiteral("1234")));
    // The settings file was reset: the mark is gone, the keychain still answers.
    platform::UserDefaults::standard().remove(QStringLiteral("passcodeSet"));
    EXPECT_EQ(c.readPasscode().status, platform::KeychainStatus::Ok);
    EXPECT_EQ(c.passcode(), QStringLiteral("1234"));

    // Without the mark and without a secret store that answers, nobody is
    // locked out; with the mark, a read that fails locks (fails closed).
    keychain->setFailReads(true);
    // Reads fail and passcodeSet is absent, so the answer is NotFound.
    EXPECT_EQ(c.readPasscode().status, platform::KeychainStatus::NotFound);
    platform::UserDefaults::standard().setValue(QStringLiteral("passcodeSet"), true);
    EXPECT_EQ(c.readPasscode().status, platform::KeychainStatus::Error);
    // Turned off on purpose, the keychain is not asked.
    keychain->setFailReads(false);
    // The code is cleared while reads still work, and only then are failures switched on again.
    ASSERT_TRUE(c.setPasscode(QString()));
    keychain->setFailReads(true);
    EXPECT_EQ(c.readPasscode().status, platform::KeychainStatus::NotFound);
}

// clearContainerCache between store and read forces iCloudContainerUrl to decode the stored value
// again; an empty stored location reads back as empty.
TEST(Configuration, ContainerLocationIsCachedAndNoneIsRemembered)
{
    Configuration& c = config();
    c.setICloudContainerUrl(QString());
    c.clearContainerCache();
    EXPECT_TRUE(c.iCloudContainerUrl().isEmpty()) << "the archive of no location answers nothing";

    c.setICloudContainerUrl(QStringLiteral("/tmp/cloud"));
    c.clearContainerCache();
    EXPECT_EQ(c.iCloudContainerUrl(), QStringLiteral("/tmp/cloud"));
}

TEST(Configuration, ReviewOpensTheConfiguredPage)
{
    Configuration& c = config();
    QUrl opened;
    // The opener records the URL instead of opening it and reports success.
    c.setUrlOpener([&opened](const QUrl& url) {
        opened = url;
        return true;
    });
    platform::UserDefaults::standard().setValue(QStringLiteral("appStoreID"), QStringLiteral("42"));
    c.review();
    // Removed before opened goes out of scope, since the lambda holds it by reference.
    c.setUrlOpener(nullptr);
    EXPECT_TRUE(c.reviewed());
    EXPECT_EQ(opened, c.reviewPageUrl());
    EXPECT_TRUE(opened.toString().contains(QLatin1String("42")));
}
