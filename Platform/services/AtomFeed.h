#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace platform {

struct AtomLink
{
    QString rel;
    QString type;
    QString href;
};

// One entry of a Google Data feed, with the fields the clients use.
struct AtomEntry
{
    QString id;
    QString title;
    // The kind's label in the kind scheme ("document", "spreadsheet", "folder").
    QString kind;
    QDateTime updated;
    QString etag;
    QString resourceId;
    QString contentType;
    QString contentSrc;
    QList<AtomLink> links;
    // A spreadsheet cell entry: row and column from 1, and the input as typed.
    bool isCell = false;
    int cellRow = 0;
    int cellColumn = 0;
    QString cellInputValue;

    // The first link with this rel ("edit", "next", a feed's own rel URI).
    QString link(const QString& rel) const;
};

// A cell entry of a cells feed read for what an import needs, without the
// rest of its entry.
struct AtomCell
{
    QString title; // its A1 reference
    QString inputValue; // the input as typed
};

} // namespace platform

// Moved as plain memory when a list of them grows (a cells feed holds up to
// AtomReader::kMaxEntries of them).
Q_DECLARE_TYPEINFO(platform::AtomLink, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(platform::AtomEntry, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(platform::AtomCell, Q_RELOCATABLE_TYPE);

namespace platform {

struct AtomFeed
{
    QString title;
    QList<AtomLink> links;
    QList<AtomEntry> entries;
    // A feed read for its cells (AtomStreamReader::Mode::Cells) has these
    // in place of entries: one for each entry holding a gs:cell.
    QList<AtomCell> cells;
    // A listing that held more entries than CloudDecoders::listingBound():
    // these are its first ones.
    bool truncated = false;

    QString link(const QString& rel) const;
};

// A reader for the Atom documents of the Google Data interface on
// QXmlStreamReader. It refuses a document type declaration (and so any
// entity of its own), elements nested deeper than kMaxDepth, more than
// kMaxEntries entries and documents above kMaxBytes.
namespace AtomReader {

constexpr int kMaxDepth = 32;
constexpr int kMaxEntries = 100000;
constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

std::optional<AtomFeed> readFeed(const QByteArray& xml, QString* error = nullptr);
// A document whose root is one entry (an upload's or a metadata answer).
std::optional<AtomEntry> readEntry(const QByteArray& xml, QString* error = nullptr);

} // namespace AtomReader

// The same reader taking a document piece by piece as it arrives, so that
// reading overlaps the transfer. A reader reads one document; to read it
// again (a request sent again) take a new one.
class AtomStreamReader
{
public:
    enum class Mode {
        Entries, // every field of AtomEntry
        Cells, // only the cells (AtomFeed::cells), for a cells feed
    };

    explicit AtomStreamReader(Mode mode = Mode::Entries);
    ~AtomStreamReader();
    AtomStreamReader(const AtomStreamReader&) = delete;
    AtomStreamReader& operator=(const AtomStreamReader&) = delete;

    // Reads on as far as these bytes go; false once the document is refused.
    bool addData(const QByteArray& data);
    // After the last piece: false unless the whole document has been read.
    bool finish();
    QString error() const;
    // The entries met so far, cells or not.
    qsizetype entryCount() const;
    // The cells read since the last call (Mode::Cells), so they can be used
    // before the document ends; the feed keeps only those not taken.
    QList<AtomCell> takeCells();

    // Once the last piece is in (they finish() first): the feed, or the
    // entry when the root was one; none (and why in `error`) when the
    // document was refused, cut short or of the other kind.
    std::optional<AtomFeed> takeFeed(QString* error = nullptr);
    std::optional<AtomEntry> takeEntry(QString* error = nullptr);

private:
    class Private;
    std::unique_ptr<Private> d;
};

// The link rel of the feeds of the Google Data interface.
namespace AtomRel {
inline const QString next = QStringLiteral("next");
inline const QString edit = QStringLiteral("edit");
inline const QString worksheetsFeed
    = QStringLiteral("http://schemas.google.com/spreadsheets/2006#worksheetsfeed");
inline const QString cellsFeed = QStringLiteral("http://schemas.google.com/spreadsheets/2006#cellsfeed");
} // namespace AtomRel

} // namespace platform
