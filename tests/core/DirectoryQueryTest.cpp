/*
 * Tests both halves of DirectoryQuery: rowsFromResults, which turns metadata search results under
 * a folder into listing rows plus a download list, and predicate, which decides which items a
 * folder listing or a name search sees. Helpers build MetadataItems from paths with download and
 * upload flags and flatten the converted Files into Rows that compare field by field and print
 * readably in failure messages.
 */
#include <gtest/gtest.h>

#include "core/DirectoryQuery.h"

using platform::MetadataItem;

namespace {

// Defaults describe a file that is downloaded and not uploading.
MetadataItem item(const QString& path, bool downloaded = true, bool uploading = false)
{
    MetadataItem result = MetadataItem::fromPath(path);
    result.isDownloaded = downloaded;
    result.isUploading = uploading;
    return result;
}

struct Row
{
    QString name;
    bool isDirectory;
    bool isDownloaded;
    bool isUploading;
    bool operator==(const Row&) const = default;
};

// Prints a trailing slash for folders and marks cloud-only and uploading rows, so a mismatch shows
// which flag differs.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.name.toStdString() << (row.isDirectory ? "/" : "")
               << (row.isDownloaded ? "" : " (cloud)") << (row.isUploading ? " (uploading)" : "");
}

std::vector<Row> rows(const DirectoryQuery::Rows& converted)
{
    std::vector<Row> result;
    for (const File& file : converted.items)
        result.push_back(
            {file.localizedFilename(), file.isDirectory(), file.isDownloaded(), file.isUploading()});
    return result;
}

TEST(DirectoryQueryTest, ResultsBecomeRows)
{
    const QString folder = QStringLiteral("/cloud/Documents/Work");
    const QList<MetadataItem> results = {
        item(folder + "/b.txt"), // a direct file
        item(folder + "/Q1/deep/report.csv"), // deep file: gives its subfolder
        item(folder + "/Q1/summary.txt"), // same subfolder: once only
        item(folder + "/My Trips/.empty"), // a marker makes a new folder show
        item(folder + "/.hidden.txt"), // hidden names skipped
        item(folder + "/.Trash/old.txt"), // hidden subfolders too
        item(folder + "/A big file.mov", false), // not downloaded yet
        item(folder + "/sending.pdf", true, true), // still uploading
        item(QStringLiteral("/cloud/Documents/Work2/x.txt")), // sibling with a shared prefix
        item(QStringLiteral("/cloud/Documents/top.txt")), // outside the folder
    };
    const DirectoryQuery::Rows converted = DirectoryQuery::rowsFromResults(folder, results);
    // Folders come first, then files, each group sorted by name; the deep file and its sibling in
    // Q1 give one Q1 row, and Work2 is left out though its path starts with Work.
    const std::vector<Row> expected = {
        {"My Trips", true, true, false},
        {"Q1", true, true, false},
        {"A big file.mov", false, false, false},
        {"b.txt", false, true, false},
        {"sending.pdf", false, true, true},
    };
    EXPECT_EQ(rows(converted), expected);
    // The folder row made from a marker points at the folder, not at .empty.
    EXPECT_EQ(converted.items.at(0).path(), folder + "/My Trips");
    // Only the item not yet downloaded is queued for download.
    EXPECT_EQ(converted.toDownload, (QList<QUrl> {QUrl::fromLocalFile(folder + "/A big file.mov")}));
}

TEST(DirectoryQueryTest, NoResultsNoRows)
{
    EXPECT_TRUE(DirectoryQuery::rowsFromResults(QStringLiteral("/cloud/Documents"), {}).items.isEmpty());
}

TEST(DirectoryQueryTest, PredicateSelectsTheFolderAndTheSearch)
{
    const QString folder = QStringLiteral("/cloud/Documents");
    const auto listing = DirectoryQuery::predicate(folder, QString());
    struct Case
    {
        QString path;
        bool listed;
    };
    // A listing sees files in the folder and one level down, so subfolders can be built from them;
    // anything two levels down, hidden companions and other folders are left out.
    const Case listingCases[] = {
        {folder + "/a.txt", true},
        {folder + "/Sub/b.txt", true},
        {folder + "/Sub/.empty", true},
        {folder + "/Sub/Deeper/c.txt", false}, // too deep to show
        {folder + "/.a.png.thumbnail", false}, // companions never come back
        {QStringLiteral("/elsewhere/a.txt"), false},
    };
    for (const Case& c : listingCases)
        EXPECT_EQ(listing.evaluate(MetadataItem::fromPath(c.path)), c.listed) << c.path.toStdString();

    // A search reaches any depth, ignores case and matches a double quote in the term literally.
    const auto search = DirectoryQuery::predicate(folder, QStringLiteral("rep\"o"));
    EXPECT_TRUE(search.evaluate(MetadataItem::fromPath(folder + "/Deep/er/still/Rep\"ort.txt")));
    EXPECT_FALSE(search.evaluate(MetadataItem::fromPath(folder + "/report.txt")));
    const auto plain = DirectoryQuery::predicate(folder, QStringLiteral("rep"));
    EXPECT_TRUE(plain.evaluate(MetadataItem::fromPath(folder + "/Report.txt")));
    EXPECT_TRUE(plain.evaluate(MetadataItem::fromPath(folder + "/report.txt")));
}

} // namespace
