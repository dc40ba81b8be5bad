/*
 * Keeps the bookmark map in memory and moves it to and from one user-defaults string. storedText
 * writes each entry as a Bookmark element with escaped name and url attributes, and parse reads
 * them back with a stream reader. The constructor, reached only through shared(), loads once.
 * save() and load() each replace the whole stored map or the whole in-memory map, so changes made
 * through bookmarks() stay in memory until save() runs.
 */
#include "BookmarkManager.h"

#include <QXmlStreamReader>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace {

const QString kBookmarksKey = QStringLiteral("Bookmarks");

// The characters XML 1.0 allows in a document. escaped() drops anything else, since a stored text
// holding it could not be read back as XML.
bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The attribute value escaped, in the stored form's order; line breaks and
// tabs as character references so that reading gives them back unchanged.
QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // toUcs4 joins surrogate pairs, so a character above U+FFFF is tested and copied as one code
    // point rather than as two halves.
    for (char32_t c : text.toUcs4()) {
        if (!isXmlCharacter(c))
            continue;
        switch (c) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#x27;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        // A reader turns a raw tab, line feed or carriage return inside an attribute into a space.
        // As a reference it comes back unchanged: "a\nb" is stored as a&#xA;b and read as "a\nb".
        case '\t':
            out += QLatin1String("&#x9;");
            break;
        case '\n':
            out += QLatin1String("&#xA;");
            break;
        case '\r':
            out += QLatin1String("&#xD;");
            break;
        default:
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

} // namespace

BookmarkManager& BookmarkManager::shared()
{
    static BookmarkManager manager;
    return manager;
}

BookmarkManager::BookmarkManager()
{
    load();
}

void BookmarkManager::save()
{
    platform::UserDefaults::standard().setValue(kBookmarksKey, storedText(m_bookmarks));
}

void BookmarkManager::load()
{
    m_bookmarks = parse(platform::UserDefaults::standard().stringForKey(kBookmarksKey).toUtf8());
}

QString BookmarkManager::storedText(const QMap<QString, QString>& bookmarks)
{
    QString text = QStringLiteral("<Bookmarks>");
    // QMap iterates in key order, so the text is sorted by title and equal maps always give equal
    // text.
    for (auto it = bookmarks.cbegin(); it != bookmarks.cend(); ++it) {
        text += QStringLiteral("<Bookmark name=\"") + escaped(it.key()) + QStringLiteral("\" url=\"")
            + escaped(it.value()) + QStringLiteral("\" />");
    }
    text += QStringLiteral("</Bookmarks>");
    return text;
}

QMap<QString, QString> BookmarkManager::parse(const QByteArray& text)
{
    QMap<QString, QString> bookmarks;
    if (text.isEmpty())
        return bookmarks;
    // Checked before any reading, so an oversized value gives no bookmarks at all rather than some
    // of them.
    if (text.size() > kMaxStoredBytes) {
        qCWarning(lcWeb) << "the stored bookmarks are too large to read";
        return bookmarks;
    }
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Refused whole: bookmarks already read before the document type are dropped too.
        if (token == QXmlStreamReader::DTD) {
            qCWarning(lcWeb) << "the stored bookmarks carry a document type; they are not read";
            return {};
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Only an element named exactly Bookmark counts. Any other element, the Bookmarks root
        // included, is skipped.
        const QStringView name = reader.qualifiedName().isEmpty() ? reader.name() : reader.qualifiedName();
        if (name != QLatin1String("Bookmark"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString title = attributes.value(QLatin1String("name")).toString();
        // A Bookmark without url removes any earlier entry of that title. A repeated title keeps
        // its last url, and a missing name reads as the empty title.
        if (attributes.hasAttribute(QLatin1String("url")))
            bookmarks.insert(title, attributes.value(QLatin1String("url")).toString());
        else
            bookmarks.remove(title);
    }
    // The entries read before the error are still returned; for example, a text cut off after its
    // second element gives those two bookmarks.
    if (reader.hasError())
        qCWarning(lcWeb) << "the stored bookmarks are damaged after" << bookmarks.size() << "of them";
    return bookmarks;
}
