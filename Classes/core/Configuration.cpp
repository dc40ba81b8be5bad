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

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

bool boolSetting(const QString& key, bool fallback)
{
    return defaults().contains(key) ? defaults().boolForKey(key) : fallback;
}

qint64 integerSetting(const QString& key, qint64 fallback)
{
    return defaults().contains(key) ? defaults().integerForKey(key) : fallback;
}

QString stringSetting(const QString& key, const QString& fallback)
{
    return defaults().contains(key) ? defaults().stringForKey(key) : fallback;
}

void store(const QString& key, const QVariant& value, bool synchronize = true)
{
    defaults().setValue(key, value);
    if (synchronize)
        defaults().synchronize();
}

// A port stored as text or number; text that is not a decimal number gives 0.
int portSetting(const QString& key, const QString& fallback)
{
    const QString text = stringSetting(key, fallback).trimmed();
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    return ok ? port : 0;
}

const QString kPasscodeItem = QStringLiteral("passcode");
// Whether a passcode was stored (no secret: the passcode stays in the keychain).
const QString kPasscodeSetKey = QStringLiteral("passcodeSet");
const QString kTokenKey = QStringLiteral("com.quorbel.marrowind.UbiquityIdentityToken");
const QString kContainerKey = QStringLiteral("iCloudContainerUrl");
const QString kContainerField = QStringLiteral("url");
const QString kSearchEnginesKey = QStringLiteral("searchEngines");
const QString kTokenField = QStringLiteral("token");

} // namespace

Configuration::Configuration() = default;

Configuration& Configuration::current()
{
    static Configuration configuration;
    return configuration;
}

platform::KeychainRead Configuration::readPasscode() const
{
    // Without a passcode ever stored there is nothing to read: an unavailable
    // secret store must not lock out a user who never set one.
    if (!defaults().boolForKey(kPasscodeSetKey))
        return platform::KeychainRead {platform::KeychainStatus::NotFound, QString(), {}};
    return platform::Keychain::shared().readPassword(kPasscodeItem);
}

QString Configuration::passcode() const
{
    const platform::KeychainRead read = readPasscode();
    return read.status == platform::KeychainStatus::Ok ? read.value : QString(QLatin1String(""));
}

bool Configuration::setPasscode(const QString& passcode, platform::Error* error)
{
    const bool stored = passcode.isEmpty() ? platform::Keychain::shared().removePassword(kPasscodeItem, error)
                                           : platform::Keychain::shared().writePassword(kPasscodeItem, passcode, error);
    // The mark follows only a change that took: a failed removal stays locked.
    if (stored) {
        defaults().setValue(kPasscodeSetKey, !passcode.isEmpty());
        defaults().synchronize();
    }
    return stored;
}

QByteArray Configuration::iCloudToken() const
{
    const std::optional<QVariantMap> record = platform::KeyedArchive::unarchive(defaults().dataForKey(kTokenKey));
    return record ? record->value(kTokenField).toByteArray() : QByteArray();
}

void Configuration::setICloudToken(const QByteArray& token)
{
    if (token.isEmpty())
        defaults().remove(kTokenKey);
    else
        defaults().setValue(kTokenKey, platform::KeyedArchive::archive({{kTokenField, token}}));
}

bool Configuration::useICloud() const { return boolSetting(QStringLiteral("useICloud"), false); }
void Configuration::setUseICloud(bool value) { store(QStringLiteral("useICloud"), value, false); }
bool Configuration::usedICloudBefore() const { return boolSetting(QStringLiteral("usedICloudBefore"), false); }
void Configuration::setUsedICloudBefore(bool value) { store(QStringLiteral("usedICloudBefore"), value); }
bool Configuration::wasUsingICloud() const { return boolSetting(QStringLiteral("wasUsingICloud"), false); }
void Configuration::setWasUsingICloud(bool value) { store(QStringLiteral("wasUsingICloud"), value); }

QString Configuration::iCloudContainerUrl()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_containerUrl && !m_containerUrl->isEmpty())
            return *m_containerUrl;
    }
    if (defaults().contains(kContainerKey)) {
        // The key holds the archive of no location after a look-up found none:
        // answer nothing until a new location is stored.
        const std::optional<QVariantMap> record =
            platform::KeyedArchive::unarchive(defaults().dataForKey(kContainerKey));
        const QString path = record ? record->value(kContainerField).toString() : QString();
        std::lock_guard lock(m_mutex);
        m_containerUrl = path;
        return path;
    }
    const QString found = platform::CloudFolder::shared().defaultUbiquityContainer();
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
    if (!path.isEmpty())
        record.insert(kContainerField, path);
    store(kContainerKey, platform::KeyedArchive::archive(record));
}

void Configuration::clearContainerCache()
{
    std::lock_guard lock(m_mutex);
    m_containerUrl.reset();
}

qint64 Configuration::profileVersion() const { return integerSetting(QStringLiteral("profileVersion"), 0); }
void Configuration::setProfileVersion(qint64 value) { store(QStringLiteral("profileVersion"), value); }
QString Configuration::searchEngine() const { return stringSetting(QStringLiteral("searchEngine"), QStringLiteral("Default")); }

QMap<QString, QByteArray> Configuration::searchEngies() const
{
    if (!defaults().contains(kSearchEnginesKey))
        return builtInSearchEngines();
    QMap<QString, QByteArray> engines;
    const QVariantMap stored = defaults().dictionaryForKey(kSearchEnginesKey);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        engines.insert(it.key(), it.value().toByteArray());
    return engines;
}

void Configuration::setSearchEngies(const QMap<QString, QByteArray>& engines)
{
    QVariantMap stored;
    for (auto it = engines.cbegin(); it != engines.cend(); ++it)
        stored.insert(it.key(), it.value());
    store(kSearchEnginesKey, stored);
}

int Configuration::portNumber() const { return portSetting(QStringLiteral("ip"), QStringLiteral("80")); }
void Configuration::setPortNumber(int port) { store(QStringLiteral("ip"), port); }
int Configuration::ftpPortNumber() const { return portSetting(QStringLiteral("ftpPort"), QStringLiteral("21")); }
void Configuration::setFtpPortNumber(int port) { store(QStringLiteral("ftpPort"), port); }
bool Configuration::reviewed() const { return boolSetting(QStringLiteral("reviewed"), false); }
void Configuration::setReviewed(bool value) { store(QStringLiteral("reviewed"), value); }
qint64 Configuration::usage() const { return integerSetting(QStringLiteral("usage"), 0); }
void Configuration::setUsage(qint64 value) { store(QStringLiteral("usage"), value); }
bool Configuration::propertyTipShown() const { return boolSetting(QStringLiteral("propertyTipShown"), false); }
void Configuration::setPropertyTipShown(bool value) { store(QStringLiteral("propertyTipShown"), value); }
bool Configuration::tutorialShown() const { return boolSetting(QStringLiteral("tutorialShown"), false); }
void Configuration::setTutorialShown(bool value) { store(QStringLiteral("tutorialShown"), value); }
bool Configuration::savePassword() const { return boolSetting(QStringLiteral("savePassword"), true); }
void Configuration::setSavePassword(bool value) { store(QStringLiteral("savePassword"), value); }
bool Configuration::showTooltip() const { return boolSetting(QStringLiteral("showTooltip"), true); }
void Configuration::setShowTooltip(bool value) { store(QStringLiteral("showTooltip"), value); }
bool Configuration::showTooltipSMB() const { return boolSetting(QStringLiteral("showTooltipSMB"), true); }
void Configuration::setShowTooltipSMB(bool value) { store(QStringLiteral("showTooltipSMB"), value); }
bool Configuration::shownWelcome() const { return boolSetting(QStringLiteral("shownWelcome"), false); }
void Configuration::setShownWelcome(bool value) { store(QStringLiteral("shownWelcome"), value); }
bool Configuration::shownYoutubeWarning() const { return boolSetting(QStringLiteral("shownYoutubeWarning"), false); }
void Configuration::setShownYoutubeWarning(bool value) { store(QStringLiteral("shownYoutubeWarning"), value); }

QDateTime Configuration::lastReminder() const
{
    const QVariant stored = defaults().value(QStringLiteral("lastReminder"));
    const QDateTime date = stored.toDateTime();
    return date.isValid() ? date : platform::Clock::now();
}

void Configuration::setLastReminder(const QDateTime& date) { store(QStringLiteral("lastReminder"), date); }
QString Configuration::lastEmailAddress() const { return stringSetting(QStringLiteral("lastEmailAddress"), QString(QLatin1String(""))); }
void Configuration::setLastEmailAddress(const QString& value) { store(QStringLiteral("lastEmailAddress"), value); }
bool Configuration::showTooltipFtp() const { return boolSetting(QStringLiteral("showTooltipFtp"), true); }
void Configuration::setShowTooltipFtp(bool value) { store(QStringLiteral("showTooltipFtp"), value); }

QColor Configuration::textColor() const { return QColor(Qt::white); }
QColor Configuration::backgroundColor() const { return QColor::fromRgbF(0.168f, 0.168f, 0.168f, 1.0f); }
QColor Configuration::separatorColor() const { return QColor::fromRgbF(0.137f, 0.137f, 0.137f, 1.0f); }
QColor Configuration::barTintColor() const { return QColor(Qt::black); }

QString Configuration::applicationName() const
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Folivant") : name;
}

QString Configuration::rootUrl() const
{
    QString url = stringSetting(QStringLiteral("rootUrl"), QStringLiteral("https://start.folivant.org/"));
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}

QStringList Configuration::searchEngineNames() const
{
    return {QStringLiteral("Default"), QStringLiteral("Ask"), QStringLiteral("Google")};
}

QMap<QString, QByteArray> Configuration::builtInSearchEngines() const
{
    const QString service = stringSetting(QStringLiteral("webSearchUrl"), QStringLiteral("https://search.folivant.org"));
    const QString partner = stringSetting(QStringLiteral("webSearchPartnerCode"), QStringLiteral("folivant"));
    QString base = service;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString webSearch = base + QStringLiteral("/web?o=")
        + QString::fromLatin1(QUrl::toPercentEncoding(partner)) + QStringLiteral("&ptp_section=address_bar&q=%@");
    const QString googleSearch = QStringLiteral("https://www.google.com/cse?complete=0&client=safari&q=%@");
    const QString root = rootUrl();
    const QString empty = QLatin1String("");

    QMap<QString, QByteArray> engines;
    engines.insert(QStringLiteral("Default"),
                   SearchEngine(QStringLiteral("Default"), root, empty, webSearch, QStringLiteral("ask")).encode());
    engines.insert(QStringLiteral("Ask"),
                   SearchEngine(QStringLiteral("Ask"), root + QStringLiteral("ask"), empty, webSearch, QStringLiteral("ask"))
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
    const auto it = engines.constFind(searchEngine());
    if (it == engines.cend())
        return std::nullopt;
    return SearchEngine::decode(it.value());
}

QString Configuration::currentSearchEngineLaunchUrl() const
{
    const auto engine = currentEngine();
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

QImage Configuration::currentSearchEngineIcon() const
{
    const auto engine = currentEngine();
    if (!engine || engine->iconFilename().isEmpty())
        return QImage();
    return QImage(QStringLiteral(":/images/") + engine->iconFilename() + QStringLiteral(".png"));
}

QString Configuration::appStoreID() const { return stringSetting(QStringLiteral("appStoreID"), QStringLiteral("0")); }
QString Configuration::serverUrl() const { return stringSetting(QStringLiteral("serverUrl"), QStringLiteral("https://api.folivant.org/")); }

QUrl Configuration::reviewPageUrl() const
{
    const QString pattern = stringSetting(QStringLiteral("reviewUrl"), QStringLiteral("https://folivant.org/review?id=%1"));
    return QUrl(QString(pattern).replace(QLatin1String("%1"), QString::fromLatin1(QUrl::toPercentEncoding(appStoreID()))));
}

void Configuration::review()
{
    setReviewed(true);
    UrlOpener opener;
    {
        std::lock_guard lock(m_mutex);
        opener = m_urlOpener;
    }
    const QUrl url = reviewPageUrl();
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void Configuration::noReview() { setReviewed(true); }
void Configuration::reviewLater() { setLastReminder(platform::Clock::now()); }
bool Configuration::isAirPrintSupported() const { return true; }

void Configuration::setUrlOpener(UrlOpener opener)
{
    std::lock_guard lock(m_mutex);
    m_urlOpener = std::move(opener);
}
