/*
 * Holds one search engine's five strings, fills its query template with typed text, and turns the
 * strings into a keyed archive and back.
 */
#include "SearchEngine.h"

#include <QVariantMap>

#include "foundation/KeyedArchive.h"

namespace {
const QString kName = QStringLiteral("Name");
const QString kLaunchUrl = QStringLiteral("LaunchUrl");
const QString kDisplayUrl = QStringLiteral("DisplayUrl");
const QString kSearchQuery = QStringLiteral("SearchQuery");
const QString kIconFilename = QStringLiteral("IconFilename");
} // namespace

SearchEngine::SearchEngine(const QString& name, const QString& launchUrl, const QString& displayUrl,
    const QString& searchQuery, const QString& iconFilename)
    : m_name(name)
    , m_launchUrl(launchUrl)
    , m_displayUrl(displayUrl)
    , m_searchQuery(searchQuery)
    , m_iconFilename(iconFilename)
{
}

QString SearchEngine::queryUrlFor(const QString& text) const
{
    QString query = m_searchQuery;
    // Only the first "%@" is replaced, and the text goes in literally, so a "%@" inside it stays;
    // with no mark the template returns as it is, e.g. "find?q=%@" and "cats" give "find?q=cats".
    const qsizetype mark = query.indexOf(QLatin1String("%@"));
    if (mark >= 0)
        query.replace(mark, 2, text);
    return query;
}

QByteArray SearchEngine::encode() const
{
    QVariantMap record;
    // Null strings are left out of the record, so decode reads them back as null; an empty but
    // non-null string is still stored under its key.
    auto put = [&record](const QString& key, const QString& value) {
        if (!value.isNull())
            record.insert(key, value);
    };
    put(kName, m_name);
    put(kLaunchUrl, m_launchUrl);
    put(kDisplayUrl, m_displayUrl);
    put(kSearchQuery, m_searchQuery);
    put(kIconFilename, m_iconFilename);
    return platform::KeyedArchive::archive(record);
}

std::optional<SearchEngine> SearchEngine::decode(const QByteArray& archive)
{
    const std::optional<QVariantMap> record = platform::KeyedArchive::unarchive(archive);
    // Data the archive cannot read gives no engine at all, rather than one with every field empty.
    if (!record)
        return std::nullopt;
    auto get = [&record](const QString& key) {
        // A key absent from the record leaves that field a null string, the same as a field encode
        // skipped.
        const QVariant v = record->value(key);
        return v.isValid() ? v.toString() : QString();
    };
    return SearchEngine(get(kName), get(kLaunchUrl), get(kDisplayUrl), get(kSearchQuery), get(kIconFilename));
}
