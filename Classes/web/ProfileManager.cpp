/*
 * Keeps the browser's search engines in step with a remote profile service. checkForUpdates asks
 * for the version document through fetch; versionArrived parses its number and, only when it beats
 * the stored profile version, fetches the profile, whose handler profileArrived merges the parsed
 * engines into m_profileDictionary and saves them and the version to Configuration. One network
 * manager, made on the first request, serves every fetch, and m_context receives every connection,
 * so callbacks end with the manager object.
 */
#include "ProfileManager.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QXmlStreamReader>

#include "core/Configuration.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

namespace {

// Both parsers turn namespace processing off, so names are compared as written, prefix included;
// the local name is the fallback when no qualified name is given.
QStringView elementName(const QXmlStreamReader& reader)
{
    return reader.qualifiedName().isEmpty() ? reader.name() : reader.qualifiedName();
}

// The integer of the leading digits (an optional sign first); nullopt without digits.
std::optional<qint64> leadingInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    if (i < trimmed.size() && (trimmed.at(i) == QLatin1Char('-') || trimmed.at(i) == QLatin1Char('+')))
        ++i;
    const qsizetype digits = i;
    // Only ASCII digits count, at most 18, so toLongLong cannot overflow; e.g. " +0042abc" is
    // trimmed, the sign skipped, four digits counted and "+0042" gives 42, while "-" or "abc" give
    // nullopt.
    while (i < trimmed.size() && trimmed.at(i).isDigit() && trimmed.at(i).unicode() < 128 && i - digits < 18)
        ++i;
    if (i == digits)
        return std::nullopt;
    return trimmed.left(i).toLongLong();
}

bool isWebAddressText(const QString& text)
{
    const QString scheme = QUrl(text).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

ProfileManager& ProfileManager::shared()
{
    static ProfileManager manager;
    return manager;
}

ProfileManager::ProfileManager()
    : m_profileDictionary(Configuration::current().searchEngies())
{
}

ProfileManager::~ProfileManager()
{
    delete m_network;
}

QString ProfileManager::profileUpdatedNotification()
{
    return QStringLiteral("ProfileUpdated");
}

bool ProfileManager::isAllowedServiceUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    const QHostAddress host(url.host());
    return scheme == QLatin1String("http") && (host.isLoopback() || url.host() == QLatin1String("localhost"));
}

void ProfileManager::checkForUpdates()
{
    fetch(QStringLiteral("version.xml"), [this](const QByteArray& answer) { versionArrived(answer); });
}

void ProfileManager::fetch(const QString& name, std::function<void(const QByteArray&)> handler)
{
    const QUrl url(Configuration::current().rootUrl() + name);
    if (!isAllowedServiceUrl(url)) {
        qCWarning(lcWeb) << "the profile service must be an https address; not asked:" << url.scheme();
        return;
    }
    if (!m_network) {
        m_network = new QNetworkAccessManager;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // At aboutToQuit the manager is deleted while the application still exists, rather
            // than when the static instance is destroyed.
            QObject::connect(app, &QCoreApplication::aboutToQuit, &m_context, [this] {
                delete m_network;
                m_network = nullptr;
            });
        }
    }
    QNetworkReply* reply = m_network->get(QNetworkRequest(url));
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, &m_context, [reply](qint64 received, qint64 total) {
            // An answer that announces or has received more than kMaxAnswerBytes is aborted; the
            // abort ends it with an error that the finished handler refuses.
            if (received > kMaxAnswerBytes || total > kMaxAnswerBytes)
                reply->abort();
        });
    QObject::connect(reply, &QNetworkReply::finished, &m_context, [reply, handler = std::move(handler)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            qCInfo(lcWeb) << "the profile service did not answer:" << status << reply->errorString();
            return;
        }
        // Reading one byte past the limit tells an answer of exactly kMaxAnswerBytes, which is
        // kept, from a longer one, which is dropped without calling the handler.
        const QByteArray answer = reply->read(kMaxAnswerBytes + 1);
        if (answer.size() > kMaxAnswerBytes)
            return;
        handler(answer);
    });
}

void ProfileManager::versionArrived(const QByteArray& answer)
{
    // Stored version 5 with answer 5 fetches nothing; answer 6 fetches the profile.
    const std::optional<qint64> version = parseVersion(answer);
    if (!version || Configuration::current().profileVersion() >= *version)
        return;
    const qint64 v = *version;
    fetch(
        QStringLiteral("profile.xml"), [this, v](const QByteArray& profile) { profileArrived(v, profile); });
}

void ProfileManager::profileArrived(qint64 version, const QByteArray& answer)
{
    const std::optional<QList<SearchEngine>> engines = parseProfile(answer);
    if (!engines)
        return;
    // QMap::insert keys engines by name: a new name is added, an existing one replaced, and
    // engines the profile does not list stay.
    for (const SearchEngine& engine : *engines)
        m_profileDictionary.insert(engine.name(), engine.encode());
    Configuration::current().setSearchEngies(m_profileDictionary);
    // Stored only now: a profile that failed to arrive is asked for again.
    Configuration::current().setProfileVersion(version);
    platform::NotificationCenter::defaultCenter().post(profileUpdatedNotification(), this);
}

std::optional<qint64> ProfileManager::parseVersion(const QByteArray& answer)
{
    if (answer.size() > kMaxAnswerBytes)
        return std::nullopt;
    QXmlStreamReader reader(answer);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // A document type declaration ends the parse with nullopt, so no declared entities are
        // read.
        if (token == QXmlStreamReader::DTD)
            return std::nullopt;
        // Only the first Version element counts; without its "version" attribute the parse stops
        // rather than looking further.
        if (token == QXmlStreamReader::StartElement && elementName(reader) == QLatin1String("Version")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (!attributes.hasAttribute(QLatin1String("version")))
                return std::nullopt;
            return leadingInteger(attributes.value(QLatin1String("version")).toString());
        }
    }
    return std::nullopt;
}

std::optional<QList<SearchEngine>> ProfileManager::parseProfile(const QByteArray& answer)
{
    if (answer.size() > kMaxAnswerBytes)
        return std::nullopt;
    QXmlStreamReader reader(answer);
    reader.setNamespaceProcessing(false);
    QList<SearchEngine> engines;
    // atEnd() also turns true on an XML error, so a malformed or cut-off answer leaves the loop
    // with nullopt; only the closing Profile tag returns the list, even an empty one, which still
    // gets its version stored.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return std::nullopt;
        if (token == QXmlStreamReader::EndElement && elementName(reader) == QLatin1String("Profile"))
            return engines;
        if (token != QXmlStreamReader::StartElement || elementName(reader) != QLatin1String("SearchEngine"))
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        auto value = [&a](const char* key) {
            const QLatin1String name(key);
            return a.hasAttribute(name) ? a.value(name).toString() : QString();
        };
        const SearchEngine engine(value("name"), value("launchUrl"), value("displayUrl"),
            value("searchQuery"), value("iconFilename"));
        // A bad engine is skipped, not the whole profile; displayUrl and iconFilename are not
        // checked.
        if (engine.name().isEmpty() || !isWebAddressText(engine.launchUrl())
            || !isWebAddressText(engine.searchQuery())) {
            qCInfo(lcWeb) << "a profile engine without web addresses is left out";
            continue;
        }
        engines.append(engine);
    }
    return std::nullopt;
}
