#include "AtomFeed.h"

#include <QXmlStreamReader>

namespace platform {

namespace {

const QString kAtom = QStringLiteral("http://www.w3.org/2005/Atom");
const QString kGData = QStringLiteral("http://schemas.google.com/g/2005");
const QString kSheets = QStringLiteral("http://schemas.google.com/spreadsheets/2006");
const QString kKindScheme = QStringLiteral("http://schemas.google.com/g/2005#kind");

QString firstLink(const QList<AtomLink>& links, const QString& rel)
{
    for (const AtomLink& link : links) {
        if (link.rel == rel)
            return link.href;
    }
    return {};
}

AtomLink readLink(const QXmlStreamAttributes& attributes)
{
    return {attributes.value(QLatin1String("rel")).toString(),
        attributes.value(QLatin1String("type")).toString(),
        attributes.value(QLatin1String("href")).toString()};
}

class Reader
{
public:
    explicit Reader(const QByteArray& xml)
        : m_xml(xml)
    {
    }

    // Reads the document; `entry` set when the root is an entry, not a feed.
    bool read(AtomFeed& feed, std::optional<AtomEntry>& rootEntry)
    {
        if (m_xml.size() > AtomReader::kMaxBytes)
            return failWith(QStringLiteral("the document is too large"));
        while (next()) {
            if (!m_reader.isStartElement())
                continue;
            if (m_reader.namespaceUri() != kAtom)
                return failWith(QStringLiteral("the document is not an Atom feed"));
            if (m_reader.name() == u"entry") {
                rootEntry = AtomEntry();
                return readEntry(*rootEntry) && finishDocument();
            }
            if (m_reader.name() != u"feed")
                return failWith(QStringLiteral("the document is not an Atom feed"));
            return readFeed(feed) && finishDocument();
        }
        return m_error.isEmpty() ? failWith(QStringLiteral("the document is empty")) : false;
    }

    QString error() const { return m_error; }

private:
    bool next()
    {
        if (!m_error.isEmpty())
            return false;
        const QXmlStreamReader::TokenType token = m_reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return failWith(QStringLiteral("the document declares a document type"));
        if (token == QXmlStreamReader::StartElement && ++m_depth > AtomReader::kMaxDepth)
            return failWith(QStringLiteral("the document is nested too deeply"));
        if (token == QXmlStreamReader::EndElement)
            --m_depth;
        if (token == QXmlStreamReader::EndDocument)
            return false;
        if (m_reader.hasError())
            return failWith(QStringLiteral("the document cannot be read: %1").arg(m_reader.errorString()));
        return true;
    }

    bool failWith(const QString& error)
    {
        if (m_error.isEmpty())
            m_error = error;
        return false;
    }

    bool finishDocument()
    {
        while (next()) { }
        return m_error.isEmpty();
    }

    // Text of the current element; nested elements are skipped.
    bool readText(QString& text)
    {
        const int depth = m_depth;
        text.clear();
        while (next()) {
            if (m_reader.isCharacters() && m_depth == depth)
                text += m_reader.text();
            if (m_reader.isEndElement() && m_depth < depth)
                return true;
        }
        return m_error.isEmpty() ? failWith(QStringLiteral("the document ends early")) : false;
    }

    bool skipElement()
    {
        const int depth = m_depth;
        while (next()) {
            if (m_reader.isEndElement() && m_depth < depth)
                return true;
        }
        return m_error.isEmpty() ? failWith(QStringLiteral("the document ends early")) : false;
    }

    // Calls `child` at each start element inside the current element (it reads
    // or skips that element whole); true once the current element ends.
    template <typename Child> bool readChildren(Child child)
    {
        const int depth = m_depth;
        while (next()) {
            if (m_reader.isEndElement() && m_depth < depth)
                return true;
            if (m_reader.isStartElement() && !child())
                return false;
        }
        return m_error.isEmpty() ? failWith(QStringLiteral("the document ends early")) : false;
    }

    bool readFeed(AtomFeed& feed)
    {
        // Room for the entries up front: growing a list of a hundred thousand
        // copies it (and touches fresh memory) time and again. A count of the
        // tags (a prefixed or commented one miscounted) is only a hint.
        feed.entries.reserve(qMin<qsizetype>(QByteArrayView(m_xml).count("<entry"), AtomReader::kMaxEntries));
        return readChildren([&] {
            const bool atom = m_reader.namespaceUri() == kAtom;
            if (atom && m_reader.name() == u"entry") {
                if (feed.entries.size() >= AtomReader::kMaxEntries)
                    return failWith(QStringLiteral("the feed has too many entries"));
                // Read in place: a cells feed holds up to kMaxEntries of them.
                return readEntry(feed.entries.emplace_back());
            }
            if (atom && m_reader.name() == u"link") {
                feed.links.append(readLink(m_reader.attributes()));
                return skipElement();
            }
            if (atom && m_reader.name() == u"title")
                return readText(feed.title);
            return skipElement();
        });
    }

    bool readEntry(AtomEntry& entry)
    {
        entry.etag = m_reader.attributes().value(kGData, QLatin1String("etag")).toString();
        return readChildren([&] {
            // Names first: they are short, the namespaces long. The attributes
            // are taken only where used and let go before reading on (a copy
            // kept while the reader moves on would be copied whole).
            const QStringView ns = m_reader.namespaceUri();
            const QStringView name = m_reader.name();
            if (name == u"title" && ns == kAtom)
                return readText(entry.title);
            if (name == u"id" && ns == kAtom)
                return readText(entry.id);
            if (name == u"updated" && ns == kAtom) {
                QString text;
                if (!readText(text))
                    return false;
                entry.updated = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
                return true;
            }
            if (name == u"resourceId" && ns == kGData)
                return readText(entry.resourceId);
            readEntryAttributes(entry, ns, name);
            return skipElement();
        });
    }

    // The fields an entry's empty elements carry in their attributes.
    void readEntryAttributes(AtomEntry& entry, QStringView ns, QStringView name)
    {
        if (name == u"cell" && ns == kSheets) {
            const QXmlStreamAttributes attributes = m_reader.attributes();
            entry.isCell = true;
            entry.cellRow = attributes.value(QLatin1String("row")).toInt();
            entry.cellColumn = attributes.value(QLatin1String("col")).toInt();
            entry.cellInputValue = attributes.value(QLatin1String("inputValue")).toString();
        } else if (name == u"link" && ns == kAtom) {
            entry.links.append(readLink(m_reader.attributes()));
        } else if (name == u"category" && ns == kAtom) {
            const QXmlStreamAttributes attributes = m_reader.attributes();
            if (attributes.value(QLatin1String("scheme")) != kKindScheme)
                return;
            entry.kind = attributes.value(QLatin1String("label")).toString();
            if (entry.kind.isEmpty())
                entry.kind = attributes.value(QLatin1String("term")).toString().section(u'#', -1);
        } else if (name == u"content" && ns == kAtom) {
            const QXmlStreamAttributes attributes = m_reader.attributes();
            entry.contentType = attributes.value(QLatin1String("type")).toString();
            entry.contentSrc = attributes.value(QLatin1String("src")).toString();
        }
    }

    const QByteArray& m_xml;
    QXmlStreamReader m_reader {m_xml};
    int m_depth = 0;
    QString m_error;
};

} // namespace

QString AtomEntry::link(const QString& rel) const
{
    return firstLink(links, rel);
}

QString AtomFeed::link(const QString& rel) const
{
    return firstLink(links, rel);
}

namespace AtomReader {

std::optional<AtomFeed> readFeed(const QByteArray& xml, QString* error)
{
    Reader reader(xml);
    AtomFeed feed;
    std::optional<AtomEntry> root;
    if (!reader.read(feed, root) || root) {
        if (error)
            *error = root ? QStringLiteral("the document is not an Atom feed") : reader.error();
        return std::nullopt;
    }
    return feed;
}

std::optional<AtomEntry> readEntry(const QByteArray& xml, QString* error)
{
    Reader reader(xml);
    AtomFeed feed;
    std::optional<AtomEntry> root;
    if (!reader.read(feed, root) || !root) {
        if (error)
            *error = root || !reader.error().isEmpty() ? reader.error()
                                                       : QStringLiteral("the document is not an Atom entry");
        return std::nullopt;
    }
    return root;
}

} // namespace AtomReader

} // namespace platform
