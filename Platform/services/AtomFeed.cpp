/*
 * Reads an Atom document, either a feed or a single entry, as its bytes arrive, using
 * QXmlStreamReader fed piece by piece. AtomStreamReader forwards every call to Private, which
 * keeps the depth, the entry being filled and the element whose text is gathered between calls to
 * addData. Once the bytes are in, finish, takeFeed or takeEntry decides the result. Only the first
 * error is kept, and it wins over the wrong-kind message. In Cells mode, feed entries become
 * AtomCell values that takeCells drains while reading goes on; readFeed and readEntry handle a
 * whole document at once.
 */
#include "AtomFeed.h"

#include <QXmlStreamReader>

namespace platform {

namespace {

const QString kAtom = QStringLiteral("http://www.w3.org/2005/Atom");
const QString kGData = QStringLiteral("http://schemas.google.com/g/2005");
const QString kSheets = QStringLiteral("http://schemas.google.com/spreadsheets/2006");
const QString kKindScheme = QStringLiteral("http://schemas.google.com/g/2005#kind");

// Takes the first link in list order whose rel matches, so an empty result means either no such
// link or an empty href.
QString firstLink(const QList<AtomLink>& links, const QString& rel)
{
    for (const AtomLink& link : links) {
        if (link.rel == rel)
            return link.href;
    }
    return {};
}

// An absent attribute gives an empty string, not an error.
AtomLink readLink(const QXmlStreamAttributes& attributes)
{
    return {attributes.value(QLatin1String("rel")).toString(),
        attributes.value(QLatin1String("type")).toString(),
        attributes.value(QLatin1String("href")).toString()};
}

} // namespace

// Reads token by token as the bytes come, keeping where it is in the
// document (the depth, the entry being read, the element whose text is
// being gathered) between pieces instead of on the stack.
class AtomStreamReader::Private
{
public:
    explicit Private(Mode mode)
        : m_mode(mode)
    {
    }

    // The size is counted before the bytes reach the reader, so a piece that crosses kMaxBytes is
    // refused whole and never parsed.
    bool addData(const QByteArray& data)
    {
        if (!m_error.isEmpty())
            return false;
        if (m_ended)
            return true; // what follows the document is not read
        m_bytes += data.size();
        if (m_bytes > AtomReader::kMaxBytes)
            return failWith(QStringLiteral("the document is too large"));
        m_reader.addData(data);
        return readOn();
    }

    // Succeeds only once EndDocument was seen; either failure is stored through failWith, so every
    // later call returns false too.
    bool finish()
    {
        if (!m_error.isEmpty())
            return false;
        if (m_ended)
            return true;
        if (!m_rootSeen)
            return failWith(QStringLiteral("the document is empty"));
        return failWith(QStringLiteral("the document ends early"));
    }

    QString error() const { return m_error; }
    qsizetype entryCount() const { return m_entryCount; }
    // Leaves the list empty, so a caller can collect cells after each addData without getting any
    // twice.
    QList<AtomCell> takeCells() { return std::exchange(m_feed.cells, {}); }

    // A well-formed document whose root is an entry is still refused here, as takeEntry refuses a
    // feed.
    std::optional<AtomFeed> takeFeed(QString* error)
    {
        if (!finish() || m_rootEntry)
            return refuse(error, QStringLiteral("the document is not an Atom feed"));
        return std::move(m_feed);
    }

    std::optional<AtomEntry> takeEntry(QString* error)
    {
        if (!finish() || !m_rootEntry)
            return refuse(error, QStringLiteral("the document is not an Atom entry"));
        return std::move(m_rootEntry);
    }

private:
    // Reads every token the bytes so far hold.
    bool readOn()
    {
        // Runs until the bytes so far are used up, an error occurs or the document ends; a single
        // call may therefore read many entries.
        for (;;) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::Invalid:
                // With data given through addData, QXmlStreamReader reports running out of input
                // this way and goes on from there after the next addData.
                if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return true; // the rest has not arrived yet
                return failWith(
                    QStringLiteral("the document cannot be read: %1").arg(m_reader.errorString()));
            // Any document type declaration fails the whole document, whatever it declares.
            case QXmlStreamReader::DTD:
                return failWith(QStringLiteral("the document declares a document type"));
            case QXmlStreamReader::StartElement:
                // The depth rises before startElement runs, so the root sits at depth 1 and its
                // children at depth 2.
                if (++m_depth > AtomReader::kMaxDepth)
                    return failWith(QStringLiteral("the document is nested too deeply"));
                if (!startElement())
                    return false;
                break;
            case QXmlStreamReader::EndElement:
                endElement();
                // Lowered only after endElement, so endElement compares the closing element's own
                // depth with m_textDepth and m_entryDepth.
                --m_depth;
                break;
            case QXmlStreamReader::Characters:
                // Only the element's own text: that of elements inside it is skipped.
                if (m_text && m_depth == m_textDepth)
                    *m_text += m_reader.text();
                break;
            case QXmlStreamReader::EndDocument:
                m_ended = true;
                return true;
            default:
                break;
            }
        }
    }

    // A later error never replaces the first, which is the one reported.
    bool failWith(const QString& error)
    {
        if (m_error.isEmpty())
            m_error = error;
        return false;
    }

    std::nullopt_t refuse(QString* error, const QString& wrongKind) const
    {
        if (error)
            *error = m_error.isEmpty() ? wrongKind : m_error;
        return std::nullopt;
    }

    // Gathers the text of the element just started into `text`.
    void readText(QString* text)
    {
        // Clearing makes a repeated element replace the earlier text instead of adding to it.
        text->clear();
        m_text = text;
        m_textDepth = m_depth;
    }

    bool startElement()
    {
        // Names first: they are short, the namespaces long.
        const QStringView name = m_reader.name();
        const QStringView ns = m_reader.namespaceUri();
        // A root with the wrong name or namespace fails even when the XML is well formed; a root
        // entry is read in full in both modes, with its fields at depth 2.
        if (m_depth == 1) {
            m_rootSeen = true;
            if (ns != kAtom || (name != u"entry" && name != u"feed"))
                return failWith(QStringLiteral("the document is not an Atom feed"));
            if (name == u"entry")
                startEntry(&m_rootEntry.emplace());
            return true;
        }
        if (m_entryDepth) {
            // Elements deeper inside an entry's fields are skipped.
            if (m_depth == m_entryDepth + 1)
                entryField(name, ns);
            return true;
        }
        if (m_depth != 2 || ns != kAtom)
            return true; // skipped with whatever is inside
        if (name == u"entry") {
            // Checked before counting, so with a limit of N the entry numbered N + 1 fails the
            // document.
            if (m_entryCount >= AtomReader::kMaxEntries)
                return failWith(QStringLiteral("the feed has too many entries"));
            ++m_entryCount;
            // Read in place: a cells feed holds up to kMaxEntries of them.
            startEntry(m_mode == Mode::Cells ? nullptr : &m_feed.entries.emplace_back());
        } else if (name == u"link") {
            m_feed.links.append(readLink(m_reader.attributes()));
        } else if (name == u"title") {
            readText(&m_feed.title);
        }
        return true;
    }

    // `entry` is null for a cell entry read alone.
    void startEntry(AtomEntry* entry)
    {
        // m_isCell is reset here, so a cell element seen in one entry never marks the next.
        m_entryDepth = m_depth;
        m_entry = entry;
        m_isCell = false;
        if (entry)
            entry->etag = m_reader.attributes().value(kGData, QLatin1String("etag")).toString();
    }

    void endEntry()
    {
        // In Cells mode an entry without a sheets cell element is dropped; m_cell is reset either
        // way, so no field leaks into the next entry.
        if (!m_entry && m_isCell)
            m_feed.cells.append(std::move(m_cell));
        m_cell = {};
        m_entry = nullptr;
        m_entryDepth = 0;
    }

    void entryField(QStringView name, QStringView ns)
    {
        // The attributes are taken only where used (building their list is
        // a good part of reading an element).
        if (!m_entry) {
            // A lone cell keeps only its title and input value; row and column are not read in
            // this path.
            if (name == u"title" && ns == kAtom) {
                readText(&m_cell.title);
            } else if (name == u"cell" && ns == kSheets) {
                m_isCell = true;
                m_cell.inputValue = m_reader.attributes().value(QLatin1String("inputValue")).toString();
            }
            return;
        }
        AtomEntry& entry = *m_entry;
        if (ns == kAtom) {
            if (name == u"title") {
                readText(&entry.title);
            } else if (name == u"id") {
                readText(&entry.id);
            } else if (name == u"updated") {
                // Gathered apart from the entry and turned into a date once the element closes.
                readText(&m_updated);
            } else if (name == u"link") {
                entry.links.append(readLink(m_reader.attributes()));
            } else if (name == u"category") {
                const QXmlStreamAttributes attributes = m_reader.attributes();
                // Only the category in the kind scheme sets the kind; any other category is
                // ignored.
                if (attributes.value(QLatin1String("scheme")) != kKindScheme)
                    return;
                entry.kind = attributes.value(QLatin1String("label")).toString();
                // Without a label the term's last part after '#' is used: a term ending in
                // "#folder" gives "folder".
                if (entry.kind.isEmpty())
                    entry.kind = attributes.value(QLatin1String("term")).toString().section(u'#', -1);
            } else if (name == u"content") {
                const QXmlStreamAttributes attributes = m_reader.attributes();
                entry.contentType = attributes.value(QLatin1String("type")).toString();
                entry.contentSrc = attributes.value(QLatin1String("src")).toString();
            }
        } else if (name == u"resourceId" && ns == kGData) {
            readText(&entry.resourceId);
        } else if (name == u"cell" && ns == kSheets) {
            const QXmlStreamAttributes attributes = m_reader.attributes();
            entry.isCell = true;
            // toInt gives 0 for an absent or non-numeric attribute.
            entry.cellRow = attributes.value(QLatin1String("row")).toInt();
            entry.cellColumn = attributes.value(QLatin1String("col")).toInt();
            entry.cellInputValue = attributes.value(QLatin1String("inputValue")).toString();
        }
    }

    void endElement()
    {
        if (m_text && m_depth == m_textDepth) {
            // m_updated is gathered only for an entry read in place, so m_entry is set here; text
            // that is not an ISO date leaves an invalid QDateTime.
            if (m_text == &m_updated)
                m_entry->updated = QDateTime::fromString(m_updated.trimmed(), Qt::ISODateWithMs);
            m_text = nullptr;
        }
        // Runs after the text check, so an entry that closes also ends any text gathering at its
        // own depth.
        if (m_depth == m_entryDepth)
            endEntry();
    }

    Mode m_mode;
    QXmlStreamReader m_reader;
    qint64 m_bytes = 0;
    int m_depth = 0;
    bool m_rootSeen = false;
    bool m_ended = false;
    QString m_error;
    AtomFeed m_feed;
    std::optional<AtomEntry> m_rootEntry;
    // Counts feed entries in both modes, including the cell entries that are dropped.
    qsizetype m_entryCount = 0;
    // The entry being read (depth 0: none), in place or as a cell.
    int m_entryDepth = 0;
    AtomEntry* m_entry = nullptr;
    AtomCell m_cell;
    bool m_isCell = false;
    // The element whose own text is being gathered, if any.
    QString* m_text = nullptr;
    int m_textDepth = 0;
    QString m_updated;
};

AtomStreamReader::AtomStreamReader(Mode mode)
    : d(std::make_unique<Private>(mode))
{
}

AtomStreamReader::~AtomStreamReader() = default;

bool AtomStreamReader::addData(const QByteArray& data)
{
    return d->addData(data);
}

bool AtomStreamReader::finish()
{
    return d->finish();
}

QString AtomStreamReader::error() const
{
    return d->error();
}

qsizetype AtomStreamReader::entryCount() const
{
    return d->entryCount();
}

QList<AtomCell> AtomStreamReader::takeCells()
{
    return d->takeCells();
}

std::optional<AtomFeed> AtomStreamReader::takeFeed(QString* error)
{
    return d->takeFeed(error);
}

std::optional<AtomEntry> AtomStreamReader::takeEntry(QString* error)
{
    return d->takeEntry(error);
}

QString AtomEntry::link(const QString& rel) const
{
    return firstLink(links, rel);
}

QString AtomFeed::link(const QString& rel) const
{
    return firstLink(links, rel);
}

namespace AtomReader {

// The result of addData can be ignored: takeFeed calls finish, which reports any stored error.
std::optional<AtomFeed> readFeed(const QByteArray& xml, QString* error)
{
    AtomStreamReader reader;
    reader.addData(xml);
    return reader.takeFeed(error);
}

std::optional<AtomEntry> readEntry(const QByteArray& xml, QString* error)
{
    AtomStreamReader reader;
    reader.addData(xml);
    return reader.takeEntry(error);
}

} // namespace AtomReader

} // namespace platform
