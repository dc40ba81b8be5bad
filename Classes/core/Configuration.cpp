/*
 * Keeps the process's settings in the user defaults. Each setting is a key with a fallback in one
 * constant table. The overloaded read() helpers answer the fallback while the key is absent, and
 * store() writes a value and synchronizes at once. The passcode lives in the keychain, and a mark
 * in the defaults records whether one was set. The cloud container location is cached in memory
 * under m_mutex and kept as an archived record. Search engines come from the defaults or, while
 * none are stored, are built from the web-search and root settings, and the current one is found
 * by the searchEngine name.
 */
#include "Configuration.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QVariantMap>

#include "foundation/Clock.h"
#include "foundation/CloudFolder.h"
#include "foundation/KeyedArchive.h"
#include "foundation/UserDefaults.h"

namespace {

// Every read and write goes through this one shared store, so Configuration keeps no copy of the
// user settings itself.
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// A user setting: its key in the user defaults and the value it has while
// none is stored.
template <typename T> struct Setting
{
    const char* key;
    T fallback;
};
using Text = const char*;

// Every user setting, each key and default written once.
namespace setting {
constexpr Setting<bool> useICloud {"useICloud", false};
constexpr Setting<bool> usedICloudBefore {"usedICloudBefore", false};
constexpr Setting<bool> wasUsingICloud {"wasUsingICloud", false};
constexpr Setting<qint64> profileVersion {"profileVersion", 0};
constexpr Setting<Text> searchEngine {"searchEngine", "Default"};
// The key is "ip" although it holds a port; stored values stay readable only under this exact key,
// since read() falls back when the key is absent.
constexpr Setting<Text> portNumber {"ip", "80"}; // stored as text or number
constexpr Setting<Text> ftpPortNumber {"ftpPort", "21"};
constexpr Setting<bool> reviewed {"reviewed", false};
constexpr Setting<qint64> usage {"usage", 0};
constexpr Setting<bool> propertyTipShown {"propertyTipShown", false};
constexpr Setting<bool> tutorialShown {"tutorialShown", false};
constexpr Setting<bool> savePassword {"savePassword", true};
constexpr Setting<bool> showTooltip {"showTooltip", true};
constexpr Setting<bool> showTooltipSMB {"showTooltipSMB", true};
constexpr Setting<bool> shownWelcome {"shownWelcome", false};
constexpr Setting<bool> shownYoutubeWarning {"shownYoutubeWarning", false};
constexpr Setting<bool> showTooltipFtp {"showTooltipFtp", true};
constexpr Setting<Text> rootUrl {"rootUrl", "https://start.folivant.org/"};
constexpr Setting<Text> webSearchUrl {"webSearchUrl", "https://search.folivant.org"};
constexpr Setting<Text> webSearchPartnerCode {"webSearchPartnerCode", "folivant"};
constexpr Setting<Text> appStoreID {"appStoreID", "0"};
constexpr Setting<Text> reviewUrl {"reviewUrl", "https://folivant.org/review?id=%1"};
constexpr Setting<Text> helpUrl {"helpUrl", "https://folivant.org/help"};
constexpr Setting<Text> productUrl {"productUrl", "https://folivant.org/"};
constexpr Setting<Text> videoSiteHost {"videoSiteHost", "youtube.com"};
constexpr Setting<Text> videoSiteShortHost {"videoSiteShortHost", "youtu.be"};
constexpr Setting<Text> videoInfoUrl {"videoInfoUrl", "https://www.youtube.com/get_video_info"};
// Records and values whose absence the getters answer themselves.
// Whether a passcode was stored (no secret: the passcode stays in the keychain).
constexpr const char* passcodeSet = "passcodeSet";
// Written only by setICloudToken, as an archived map with one "token" field.
constexpr const char* iCloudToken = "com.quorbel.marrowind.UbiquityIdentityToken";
// Absent until a container look-up or setICloudContainerUrl stores a record; its absence makes
// iCloudContainerUrl() look the container up.
constexpr const char* iCloudContainerUrl = "iCloudContainerUrl";
// While absent, searchEngies() builds the built-in engines instead.
constexpr const char* searchEngines = "searchEngines";
} // namespace setting

// Keys are ASCII literals, so a Latin-1 conversion keeps them exact.
QString keyOf(const char* key)
{
    return QString::fromLatin1(key);
}

// The contains() check tells a stored false apart from an absent key: savePassword answers true
// while unset but false once false is stored.
bool read(const Setting<bool>& s)
{
    return defaults().contains(keyOf(s.key)) ? defaults().boolForKey(keyOf(s.key)) : s.fallback;
}

qint64 read(const Setting<qint64>& s)
{
    return defaults().contains(keyOf(s.key)) ? defaults().integerForKey(keyOf(s.key)) : s.fallback;
}

QString read(const Setting<Text>& s)
{
    // The fallback text is decoded as UTF-8.
    return defaults().contains(keyOf(s.key)) ? defaults().stringForKey(keyOf(s.key))
                                             : QString::fromUtf8(s.fallback);
}

// Every setter stores and writes the store to disk at once, so that a value
// set survives the process ending without a clean exit.
void store(const char* key, const QVariant& value)
{
    defaults().setValue(keyOf(key), value);
    defaults().synchronize();
}

// Value may differ from T: setPortNumber stores an int under a text setting, and readPort reads it
// back through the text path.
template <typename T, typename Value> void write(const Setting<T>& s, const Value& value)
{
    store(s.key, QVariant::fromValue(value));
}

// A port stored as text or number; text that is not a decimal number gives 0.
int readPort(const Setting<Text>& s)
{
    // Trimmed first, so " 8080 " gives 8080; "80abc" or an empty string fails the decimal parse
    // and gives 0.
    const QString text = read(s).trimmed();
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok ? port : 0;
}

// The keychain item's name; the other two are field names inside archived records.
const QString kPasscodeItem = QStringLiteral("passcode");
const QString kContainerField = QStringLiteral("url");
const QString kTokenField = QStringLiteral("token");

} // namespace

Configuration::Configuration() = default;

Configuration& Configuration::current()
{
    // A function-local static is made once, even with several threads calling, and lives until the
    // process exits.
    static Configuration configuration;
    return configuration;
}

platform::KeychainRead Configuration::readPasscode() const
{
    const QString mark = keyOf(setting::passcodeSet);
    // What "no passcode" looks like: NotFound with an empty value.
    const platform::KeychainRead none {platform::KeychainStatus::NotFound, QString(), {}};
    // Turned off (or never set) on purpose: nothing to read.
    if (defaults().contains(mark) && !defaults().boolForKey(mark))
        return none;
    // Reached with the mark set to true or absent; with the mark set, an Error status is passed
    // through to the caller unchanged.
    const platform::KeychainRead read = platform::Keychain::shared().readPassword(kPasscodeItem);
    // Without the mark (a settings file made anew) the keychain decides; a
    // secret store that cannot answer then must not lock out a user who
    // never set a passcode.
    if (!defaults().contains(mark) && read.status == platform::KeychainStatus::Error)
        return none;
    return read;
}

QString Configuration::passcode() const
{
    const platform::KeychainRead read = readPasscode();
    // Any status but Ok, including Error, answers ""; only readPasscode() tells a failure apart
    // from no passcode.
    return read.status == platform::KeychainStatus::Ok ? read.value : QString(QLatin1String(""));
}

bool Configuration::setPasscode(const QString& passcode, platform::Error* error)
{
    // An empty passcode removes the keychain item rather than storing an empty secret.
    const bool stored = passcode.isEmpty()
        ? platform::Keychain::shared().removePassword(kPasscodeItem, error)
        : platform::Keychain::shared().writePassword(kPasscodeItem, passcode, error);
    // The mark follows only a change that took: a failed removal stays locked.
    if (stored) {
        // Stores true after a write and false after a removal; false makes readPasscode() answer
        // NotFound without asking the keychain.
        store(setting::passcodeSet, !passcode.isEmpty());
    }
    return stored;
}

void Configuration::setICloudToken(const QByteArray& token)
{
    // Removal needs its own synchronize, since store() is only used for setting values.
    if (token.isEmpty()) {
        defaults().remove(keyOf(setting::iCloudToken));
        defaults().synchronize();
    } else {
        // The token is wrapped in a one-field map and archived through KeyedArchive.
        store(setting::iCloudToken, platform::KeyedArchive::archive({{kTokenField, token}}));
    }
}

bool Configuration::useICloud() const
{
    return read(setting::useICloud);
}
void Configuration::setUseICloud(bool value)
{
    write(setting::useICloud, value);
}
bool Configuration::usedICloudBefore() const
{
    return read(setting::usedICloudBefore);
}
void Configuration::setUsedICloudBefore(bool value)
{
    write(setting::usedICloudBefore, value);
}
bool Configuration::wasUsingICloud() const
{
    return read(setting::wasUsingICloud);
}
void Configuration::setWasUsingICloud(bool value)
{
    write(setting::wasUsingICloud, value);
}

// Three tiers: a non-empty in-memory value, then the stored record, then a look-up whose result is
// stored. An empty cached value does not short-circuit, so the stored record is read again.
QString Configuration::iCloudContainerUrl()
{
    {
        // The lock is held only for the cache, never across the store or the cloud look-up.
        std::lock_guard lock(m_mutex);
        if (m_containerUrl && !m_containerUrl->isEmpty())
            return *m_containerUrl;
    }
    if (defaults().contains(keyOf(setting::iCloudContainerUrl))) {
        // The key holds the archive of no location after a look-up found none:
        // answer nothing until a new location is stored.
        const std::optional<QVariantMap> record
            = platform::KeyedArchive::unarchive(defaults().dataForKey(keyOf(setting::iCloudContainerUrl)));
        // An archive that does not read back, or a record without the field, gives an empty path.
        const QString path = record ? record->value(kContainerField).toString() : QString();
        std::lock_guard lock(m_mutex);
        m_containerUrl = path;
        return path;
    }
    // Runs without the lock, so two callers arriving together may both look up and both store; the
    // later store stands.
    const QString found = platform::CloudFolder::shared().defaultUbiquityContainer();
    // Even an empty result is stored, so later calls answer from the defaults instead of looking
    // up again.
    setICloudContainerUrl(found);
    return found;
}

void Configuration::setICloudContainerUrl(const QString& path)
{
    {
        std::lock_guard lock(m_mutex);
        m_containerUrl = path;
    }
    QVariantMap record;
    // An empty path archives an empty map, which iCloudContainerUrl() reads back as "".
    if (!path.isEmpty())
        record.insert(kContainerField, path);
    store(setting::iCloudContainerUrl, platform::KeyedArchive::archive(record));
}

// Only the memory copy goes; the stored record remains, so the next iCloudContainerUrl() answers
// from the defaults.
void Configuration::clearContainerCache()
{
    std::lock_guard lock(m_mutex);
    m_containerUrl.reset();
}

qint64 Configuration::profileVersion() const
{
    return read(setting::profileVersion);
}
void Configuration::setProfileVersion(qint64 value)
{
    write(setting::profileVersion, value);
}
QString Configuration::searchEngine() const
{
    return read(setting::searchEngine);
}

// With the key absent, the built-ins are made afresh on each call from the current settings.
// Stored values are converted to byte arrays.
QMap<QString, QByteArray> Configuration::searchEngies() const
{
    if (!defaults().contains(keyOf(setting::searchEngines)))
        return builtInSearchEngines();
    QMap<QString, QByteArray> engines;
    const QVariantMap stored = defaults().dictionaryForKey(keyOf(setting::searchEngines));
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        engines.insert(it.key(), it.value().toByteArray());
    return engines;
}

// Replaces the whole map; once stored, the built-ins are no longer consulted, even if rootUrl
// changes.
void Configuration::setSearchEngies(const QMap<QString, QByteArray>& engines)
{
    QVariantMap stored;
    for (auto it = engines.cbegin(); it != engines.cend(); ++it)
        stored.insert(it.key(), it.value());
    store(setting::searchEngines, stored);
}

int Configuration::portNumber() const
{
    return readPort(setting::portNumber);
}
// Stored as a number under a setting whose fallback is text; readPort accepts either.
void Configuration::setPortNumber(int port)
{
    write(setting::portNumber, port);
}
int Configuration::ftpPortNumber() const
{
    return readPort(setting::ftpPortNumber);
}
void Configuration::setFtpPortNumber(int port)
{
    write(setting::ftpPortNumber, port);
}
bool Configuration::reviewed() const
{
    return read(setting::reviewed);
}
void Configuration::setReviewed(bool value)
{
    write(setting::reviewed, value);
}
qint64 Configuration::usage() const
{
    return read(setting::usage);
}
void Configuration::setUsage(qint64 value)
{
    write(setting::usage, value);
}
bool Configuration::propertyTipShown() const
{
    return read(setting::propertyTipShown);
}
void Configuration::setPropertyTipShown(bool value)
{
    write(setting::propertyTipShown, value);
}
bool Configuration::tutorialShown() const
{
    return read(setting::tutorialShown);
}
void Configuration::setTutorialShown(bool value)
{
    write(setting::tutorialShown, value);
}
bool Configuration::savePassword() const
{
    return read(setting::savePassword);
}
void Configuration::setSavePassword(bool value)
{
    write(setting::savePassword, value);
}
bool Configuration::showTooltip() const
{
    return read(setting::showTooltip);
}
void Configuration::setShowTooltip(bool value)
{
    write(setting::showTooltip, value);
}
bool Configuration::showTooltipSMB() const
{
    return read(setting::showTooltipSMB);
}
void Configuration::setShowTooltipSMB(bool value)
{
    write(setting::showTooltipSMB, value);
}
bool Configuration::shownWelcome() const
{
    return read(setting::shownWelcome);
}
void Configuration::setShownWelcome(bool value)
{
    write(setting::shownWelcome, value);
}
bool Configuration::shownYoutubeWarning() const
{
    return read(setting::shownYoutubeWarning);
}
void Configuration::setShownYoutubeWarning(bool value)
{
    write(setting::shownYoutubeWarning, value);
}
bool Configuration::showTooltipFtp() const
{
    return read(setting::showTooltipFtp);
}
void Configuration::setShowTooltipFtp(bool value)
{
    write(setting::showTooltipFtp, value);
}

// The theme colours are fixed, not user settings.
QColor Configuration::textColor() const
{
    return QColor(Qt::white);
}
QColor Configuration::backgroundColor() const
{
    // 0.168 of full scale is about 43 of 255 per channel; the separator's 0.137 is about 35.
    return QColor::fromRgbF(0.168f, 0.168f, 0.168f, 1.0f);
}
QColor Configuration::separatorColor() const
{
    return QColor::fromRgbF(0.137f, 0.137f, 0.137f, 1.0f);
}
QColor Configuration::barTintColor() const
{
    return QColor(Qt::black);
}

QString Configuration::applicationName() const
{
    // Falls back to the built-in name when the application set no display name.
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Folivant") : name;
}

QString Configuration::rootUrl() const
{
    QString url = read(setting::rootUrl);
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

QString Configuration::videoSiteHost() const
{
    return read(setting::videoSiteHost);
}

QString Configuration::videoSiteShortHost() const
{
    return read(setting::videoSiteShortHost);
}

QString Configuration::videoInfoUrl() const
{
    return read(setting::videoInfoUrl);
}

QMap<QString, QByteArray> Configuration::builtInSearchEngines() const
{
    const QString service = read(setting::webSearchUrl);
    const QString partner = read(setting::webSearchPartnerCode);
    QString base = service;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The partner code is percent-encoded; "%@" is left in place in the query template.
    const QString webSearch = base + QStringLiteral("/web?o=")
        + QString::fromLatin1(QUrl::toPercentEncoding(partner))
        + QStringLiteral("&ptp_section=address_bar&q=%@");
    const QString googleSearch = QStringLiteral("https://www.google.com/cse?complete=0&client=safari&q=%@");
    const QString root = rootUrl();
    const QString empty = QLatin1String("");

    QMap<QString, QByteArray> engines;
    // Default differs from Ask only in its name and in taking the root itself where Ask takes root
    // + "ask".
    engines.insert(QStringLiteral("Default"),
        SearchEngine(QStringLiteral("Default"), root, empty, webSearch, QStringLiteral("ask")).encode());
    engines.insert(QStringLiteral("Ask"),
        SearchEngine(
            QStringLiteral("Ask"), root + QStringLiteral("ask"), empty, webSearch, QStringLiteral("ask"))
            .encode());
    engines.insert(QStringLiteral("Google"),
        SearchEngine(QStringLiteral("Google"), root + QStringLiteral("google"), empty, googleSearch,
            QStringLiteral("google"))
            .encode());
    return engines;
}

std::optional<SearchEngine> Configuration::currentEngine() const
{
    const QMap<QString, QByteArray> engines = searchEngies();
    // Looked up by the name in the searchEngine setting; a name missing from the map answers
    // nullopt.
    const auto it = engines.constFind(searchEngine());
    if (it == engines.cend())
        return std::nullopt;
    return SearchEngine::decode(it.value());
}

QString Configuration::currentSearchEngineLaunchUrl() const
{
    const auto engine = currentEngine();
    // Each of these getters looks the engine up and decodes it anew; no engine gives an empty
    // string.
    return engine ? engine->launchUrl() : QString();
}

QString Configuration::currentSearchEngineQuery() const
{
    const auto engine = currentEngine();
    return engine ? engine->searchQuery() : QString();
}

QString Configuration::currentSearchEngineDisplayUrl() const
{
    const auto engine = currentEngine();
    return engine ? engine->displayUrl() : QString();
}

QString Configuration::appStoreID() const
{
    return read(setting::appStoreID);
}
QString Configuration::helpUrl() const
{
    return read(setting::helpUrl);
}

QString Configuration::productUrl() const
{
    return read(setting::productUrl);
}

QUrl Configuration::reviewPageUrl() const
{
    const QString pattern = read(setting::reviewUrl);
    // Every "%1" is replaced by the percent-encoded ID; with the fallback ID "0" the address ends
    // in "id=0".
    return QUrl(QString(pattern).replace(
        QLatin1String("%1"), QString::fromLatin1(QUrl::toPercentEncoding(appStoreID()))));
}

void Configuration::review()
{
    // Marked reviewed before anything opens; the opener's boolean result is ignored, so the mark
    // stands even if no page opens.
    setReviewed(true);
    UrlOpener opener;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called outside it, so an opener that calls setUrlOpener cannot
        // deadlock on the non-recursive mutex.
        opener = m_urlOpener;
    }
    const QUrl url = reviewPageUrl();
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void Configuration::noReview()
{
    setReviewed(true);
}

void Configuration::setUrlOpener(UrlOpener opener)
{
    std::lock_guard lock(m_mutex);
    // An empty function restores the desktop opener, since review() tests the opener before
    // calling it.
    m_urlOpener = std::move(opener);
}
