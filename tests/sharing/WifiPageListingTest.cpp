/*
 * Tests the directory listing page as a browser sees it. read() hands the URL to read_listing.py
 * and unpacks the JSON it prints (status, contentType, tags, anchors, buttons, texts, downloads)
 * into a Listing. The tests check several things. Hostile and unusual names are escaped, linked
 * and downloadable, and hidden entries are left out. Nested folders link to their parent. Missing
 * paths answer 404. Symlinks are shown by their own attributes. Control characters in names never
 * reach the page raw.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "WifiPageFixture.h"

namespace {

struct Listing
{
    QJsonObject json;
    QList<QPair<QString, QString>> anchors; // href, text
    QList<QStringList> buttons; // name, value, text
    QString text; // all text of the page
};

} // namespace

class WifiPageListing : public WifiPageFixture
{
protected:
    // If the script fails, the nonzero exit is reported with its stderr, and the JSON object and
    // every list stay empty.
    Listing read(const QString& path)
    {
        const Run result = run(QStringLiteral("python3"),
            {QStringLiteral(FOLIVANT_SHARING_TEST_DIR "/read_listing.py"), url(path)});
        EXPECT_EQ(result.exitCode, 0) << result.err.constData();
        Listing listing;
        listing.json = QJsonDocument::fromJson(result.out).object();
        for (const QJsonValue& anchor : listing.json.value(QStringLiteral("anchors")).toArray())
            listing.anchors.append({anchor.toArray().at(0).toString(), anchor.toArray().at(1).toString()});
        for (const QJsonValue& button : listing.json.value(QStringLiteral("buttons")).toArray()) {
            QStringList fields;
            for (const QJsonValue& field : button.toArray())
                fields.append(field.toString());
            listing.buttons.append(fields);
        }
        for (const QJsonValue& text : listing.json.value(QStringLiteral("texts")).toArray())
            listing.text += text.toString();
        return listing;
    }
};

TEST_F(WifiPageListing, BrowserSeesEveryVisibleItemEscapedAndLinked)
{
    // Left unescaped, this name would become a real img element; the tags check below catches
    // that.
    const QString hostile = QStringLiteral("<img src=x onerror=alert(1)>.txt");
    // The names cover &, spaces, non-ASCII, %, # and ?, and the "!DEL!" marker; QMap keeps them
    // sorted by key.
    const QMap<QString, QByteArray> files {
        {QStringLiteral("a.txt"), "alpha"},
        {hostile, "hostile"},
        {QStringLiteral("space name & more.txt"), "spaced"},
        {QStringLiteral("ünïcödé.txt"), "unicode"},
        {QStringLiteral("100%.txt"), "percent"},
        {QStringLiteral("#hash?.txt"), "hash"},
        {QStringLiteral("!DEL!odd.txt"), "marker"},
    };
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(m_root + QLatin1Char('/') + it.key(), it.value());
    // .hidden, mraid.js and the Inbox folder are created but left out of the expected list, so the
    // page must not show them.
    writeFile(m_root + QStringLiteral("/.hidden"), "h");
    writeFile(m_root + QStringLiteral("/mraid.js"), "m");
    QDir(m_root).mkpath(QStringLiteral("Inbox"));
    QDir(m_root).mkpath(QStringLiteral("Sub Folder/Deeper"));

    const Listing listing = read(QStringLiteral("/"));
    EXPECT_EQ(listing.json.value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(listing.json.value(QStringLiteral("contentType")).toString(),
        QStringLiteral("text/html; charset=utf-8"));
    const QJsonArray tags = listing.json.value(QStringLiteral("tags")).toArray();
    EXPECT_FALSE(tags.contains(QStringLiteral("img")));
    EXPECT_TRUE(listing.text.contains(QStringLiteral("Current Directory: Home/")));

    QStringList shown;
    for (const auto& [href, text] : listing.anchors) {
        shown.append(text);
        // The visible text must be exactly the decoded href, e.g. an href of "100%25.txt" must
        // decode to "100%.txt".
        EXPECT_EQ(QUrl::fromPercentEncoding(href.toUtf8()), text);
    }
    // Each row's "X" names its item.
    QStringList deletable;
    for (const QStringList& button : listing.buttons) {
        ASSERT_EQ(button.size(), 3);
        EXPECT_EQ(button.at(0), QStringLiteral("delete"));
        EXPECT_EQ(button.at(2), QStringLiteral("X"));
        // Buttons carry encoded values too, so they are decoded before comparing with the plain
        // names.
        deletable.append(QUrl::fromPercentEncoding(button.at(1).toUtf8()));
    }
    deletable.sort();
    shown.sort();
    QStringList expected = files.keys();
    // Folders are shown with a trailing slash, but their delete button names them without it (see
    // the named list below).
    expected.append(QStringLiteral("Sub Folder/"));
    expected.sort();
    EXPECT_EQ(shown, expected);
    QStringList named = files.keys();
    named << QStringLiteral("Sub Folder");
    named.sort();
    EXPECT_EQ(deletable, named);

    // Following each file link downloads that file, whatever its name.
    const QJsonObject downloads = listing.json.value(QStringLiteral("downloads")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(downloads.value(it.key()).toString().toLatin1(), it.value()) << it.key().toStdString();

    // Hidden names are not listed but still download when asked for.
    EXPECT_EQ(curl({url(QStringLiteral("/.hidden"))}).out, "h");
}

TEST_F(WifiPageListing, DeeperFolderLinksToItsParentAndMissingOnesSaySo)
{
    QDir(m_root).mkpath(QStringLiteral("Sub Folder/Deeper"));
    const Listing deeper = read(QStringLiteral("/Sub%20Folder/Deeper/"));
    EXPECT_TRUE(deeper.text.contains(QStringLiteral("Current Directory: Home/Sub Folder/Deeper/")));
    ASSERT_FALSE(deeper.anchors.isEmpty());
    // The ".." anchor comes first and keeps the parent's slash and its encoding; at the first
    // level it points to "/".
    EXPECT_EQ(deeper.anchors.first(),
        (QPair<QString, QString>(QStringLiteral("/Sub%20Folder/"), QStringLiteral(".."))));
    const Listing first = read(QStringLiteral("/Sub%20Folder/"));
    ASSERT_FALSE(first.anchors.isEmpty());
    EXPECT_EQ(first.anchors.first().first, QStringLiteral("/"));

    // A missing folder or file answers 404 with the page's own text, so a
    // download tool never keeps the page as the file it asked for.
    for (const char* path :
        {"/Nowhere/", "/Nowhere", "/missing.txt", "/Sub%20Folder/missing.pdf", "/Nowhere/deeper/file.txt"}) {
        // -i puts the headers in the output, so the status line and the body are checked together.
        const QByteArray missing = curl({QStringLiteral("-i"), url(QString::fromLatin1(path))}).out;
        EXPECT_TRUE(missing.startsWith("HTTP/1.1 404 Not Found\r\n")) << path;
        // Missing files answer with the same folder-not-found page as missing folders.
        EXPECT_TRUE(missing.endsWith("\r\n\r\n<html><head><title>Error in Filepath</title></head><body>"
                                     "<h1>Parent Directory Not Found</h1></body></html>"))
            << path << "\n"
            << missing.constData();
        // With -f, curl exits 22 on an HTTP error status, so a download tool never saves the error
        // page as the file.
        EXPECT_EQ(curl({QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                           url(QString::fromLatin1(path))})
                      .exitCode,
            22)
            << path;
    }
}

TEST_F(WifiPageListing, RowsShowEachItemsOwnAttributes)
{
    // A symlink is listed by its own attributes: a file row of the link's own
    // size, whatever it points at.
    writeFile(m_root + QStringLiteral("/big.bin"), QByteArray(5000, 'b'));
    QDir(m_root).mkpath(QStringLiteral("Folder"));
    // Shortcut points at the outside folder yet must be a file row. On POSIX a symlink's own size
    // is the length of its target path, hence the encodeName sizes below.
    ASSERT_TRUE(QFile::link(m_outside, m_root + QStringLiteral("/Shortcut")));
    ASSERT_TRUE(QFile::link(m_root + QStringLiteral("/big.bin"), m_root + QStringLiteral("/Alias")));
    // The size is bytes / 1024 in float, printed with "%8.1f", e.g. 5000 gives 4.8828 and then "
    // 4.9" (eight wide). The name goes unescaped into both href and value, which only fits names
    // with no special characters.
    auto fileRow = [](const QString& name, qint64 size) {
        return QStringLiteral("<tr><td><a href=\"%1\">%1</a></td><td>[<button form=\"delete\" class=\"x\" "
                              "name=\"delete\" value=\"%1\">X</button>] </td>"
                              "<td align=right> %2 Kb</td> </tr>")
            .arg(name, QString::asprintf("%8.1f", double(float(size) / 1024.0f)))
            .toUtf8();
    };
    const QByteArray page = curl({url(QStringLiteral("/"))}).out;
    EXPECT_TRUE(page.contains(fileRow(QStringLiteral("big.bin"), 5000))) << page.constData();
    EXPECT_TRUE(page.contains(fileRow(QStringLiteral("Shortcut"), QFile::encodeName(m_outside).size())));
    EXPECT_TRUE(
        page.contains(fileRow(QStringLiteral("Alias"), QFile::encodeName(m_root + "/big.bin").size())));
    // Folders get a trailing slash in link and text but not in the button value, and an empty size
    // cell.
    EXPECT_TRUE(
        page.contains("<tr><td><a href=\"Folder/\">Folder/</a></td><td>[<button form=\"delete\" class=\"x\" "
                      "name=\"delete\" value=\"Folder\">X</button>] </td><td align=right> </td> </tr>"));
    EXPECT_FALSE(page.contains("Shortcut/"));
}

// Names made on disk with control characters (not through the page, which
// refuses them) are listed with each one shown as U+FFFD, never raw, and still
// linked by their percent-encoded names.
TEST_F(WifiPageListing, ControlCharactersInNamesAreNeverWrittenRaw)
{
    // Written raw, the newline would make the rest look like a separate listing line.
    const QString forged = QStringLiteral("notes.txt\n-rw-r--r-- 1 root root 1 Jan 01 00:00 fake-entry.txt");
    writeFile(m_root + QLatin1Char('/') + forged, "n");
    writeFile(m_root + QStringLiteral("/bell\x07tab\tdel\x7f.txt"), "b");
    QDir(m_root).mkpath(QStringLiteral("Folder\r"));
    const QByteArray page = curl({url(QStringLiteral("/"))}).out;
    // Slices from the "File Size" header to the next "<form", i.e. the table rows.
    const QByteArray rows = page.mid(page.indexOf("File Size"),
        page.indexOf("<form", page.indexOf("File Size")) - page.indexOf("File Size"));
    ASSERT_FALSE(rows.isEmpty());
    // char is signed here, so UTF-8 bytes of 0x80 and above are negative and pass; only C0
    // controls and DEL fail.
    for (const char c : rows)
        EXPECT_FALSE((c >= 0 && c < 0x20) || c == 0x7f) << int(c) << "\n" << rows.constData();
    // EF BF BD is U+FFFD in UTF-8, standing in for the newline in the shown text.
    EXPECT_TRUE(rows.contains("notes.txt\xEF\xBF\xBD-rw-r--r-- 1 root root 1 Jan 01 00:00 fake-entry.txt"));
    // The link keeps the newline as %0A, so the file can still be fetched by that name.
    EXPECT_TRUE(rows.contains("href=\"notes.txt%0A-rw-r--r--"));
    EXPECT_TRUE(rows.contains("bell\xEF\xBF\xBDtab\xEF\xBF\xBD"
                              "del\xEF\xBF\xBD.txt"));
    // The carriage return in the folder name is replaced the same way, before the folder's slash.
    EXPECT_TRUE(rows.contains(">Folder\xEF\xBF\xBD/<"));
    // The link fetches the file.
    EXPECT_EQ(curl({url(QStringLiteral(
                       "/notes.txt%0A-rw-r--r--%201%20root%20root%201%20Jan%2001%2000:00%20fake-entry.txt"))})
                  .out,
        "n");
}
