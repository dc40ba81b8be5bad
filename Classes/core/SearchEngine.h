#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// One search engine of the web browser: its home page, the text shown in the
// address field there, and the query template whose "%@" marks where the
// typed search text goes.
class SearchEngine
{
public:
    SearchEngine() = default;
    SearchEngine(const QString& name, const QString& launchUrl, const QString& displayUrl,
        const QString& searchQuery, const QString& iconFilename);

    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    QString launchUrl() const { return m_launchUrl; }
    void setLaunchUrl(const QString& v) { m_launchUrl = v; }
    QString displayUrl() const { return m_displayUrl; }
    void setDisplayUrl(const QString& v) { m_displayUrl = v; }
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& v) { m_searchQuery = v; }
    QString iconFilename() const { return m_iconFilename; }
    void setIconFilename(const QString& v) { m_iconFilename = v; }

    // The query address for `text`: the "%@" mark replaced by the text, which
    // is never interpreted as a format.
    QString queryUrlFor(const QString& text) const;

    // Keyed archive under the keys "Name", "LaunchUrl", "DisplayUrl",
    // "SearchQuery" and "IconFilename"; a missing key leaves the field unset.
    QByteArray encode() const;
    static std::optional<SearchEngine> decode(const QByteArray& archive);

    bool operator==(const SearchEngine& other) const = default;

private:
    QString m_name;
    QString m_launchUrl;
    QString m_displayUrl;
    QString m_searchQuery;
    QString m_iconFilename;
};
