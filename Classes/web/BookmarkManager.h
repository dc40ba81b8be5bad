#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The browser's bookmarks, page title to address (a title occurs once),
// stored in the user defaults under "Bookmarks" as a small XML text.
// Main thread only.
class BookmarkManager
{
public:
    static BookmarkManager& shared(); // loads the stored bookmarks when made

    // Callers change the bookmarks here, then call save().
    QMap<QString, QString>& bookmarks() { return m_bookmarks; }
    void save();
    // Replaces the bookmarks by the stored ones.
    void load();

    // "<Bookmarks><Bookmark name="…" url="…" />…</Bookmarks>", values
    // escaped; characters XML 1.0 does not allow are left out.
    static QString storedText(const QMap<QString, QString>& bookmarks);
    // The bookmarks of a stored text, up to the first error; nothing for a
    // text with a document type or over kMaxStoredBytes.
    static QMap<QString, QString> parse(const QByteArray& text);
    static constexpr qsizetype kMaxStoredBytes = 1024 * 1024;

private:
    BookmarkManager();
    QMap<QString, QString> m_bookmarks;
};
