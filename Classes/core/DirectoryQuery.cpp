/*
 * Builds the metadata-query predicate that picks a cloud folder's items, and turns the query's
 * results into browser rows. The predicate's wildcard patterns can match more than the folder:
 * with a folder "/docs", a path in "/docs2" also matches "/docs*". rowsFromResults() therefore
 * checks each result again against the folder with a trailing slash. It folds deeper items into
 * their first subfolder and collects the files that still have to be downloaded.
 */
#include "DirectoryQuery.h"

#include <algorithm>

#include <QSet>

#include "foundation/Paths.h"

using platform::MetadataPredicate;

MetadataPredicate DirectoryQuery::predicate(const QString& folder, const QString& searchText)
{
    using Key = MetadataPredicate::Key;
    // Companion files are named ".<name>.<suffix>", so excluding names that start with a dot and
    // hold a second dot drops them.
    const MetadataPredicate notCompanion
        = MetadataPredicate::negation(MetadataPredicate::like(Key::FSName, QStringLiteral(".*.*")));
    if (searchText.isEmpty()) {
        return MetadataPredicate::conjunction({
            MetadataPredicate::like(Key::Path, folder + QLatin1Char('*')),
            notCompanion,
            MetadataPredicate::negation(
                MetadataPredicate::like(Key::Path, folder + QStringLiteral("*/*/*/*"))),
        });
    }
    // With a text there is no depth limit, and the text may fall in any subfolder name or in the
    // file name below the folder.
    return MetadataPredicate::conjunction({
        MetadataPredicate::like(
            Key::Path, folder + QLatin1Char('*') + searchText + QLatin1Char('*'), Qt::CaseInsensitive),
        notCompanion,
    });
}

DirectoryQuery::Rows DirectoryQuery::rowsFromResults(
    const QString& folder, const QList<platform::MetadataItem>& results)
{
    // The fully encoded URL, with a trailing slash, is compared in the same encoding as each
    // result's URL, so "/docs2/x" does not count as lying in "/docs".
    QString folderUrl = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    if (!folderUrl.endsWith(QLatin1Char('/')))
        folderUrl += QLatin1Char('/');

    Rows rows;
    QList<File> folders;
    QList<File> files;
    QSet<QString> folderNames;
    for (const platform::MetadataItem& result : results) {
        const QString itemUrl = result.url.toString(QUrl::FullyEncoded);
        if (!itemUrl.startsWith(folderUrl))
            continue;
        // Text after the folder prefix holding a slash is a deeper item. Its first segment,
        // decoded (for example "a%20b/c.txt" gives "a b"), is the subfolder shown, and folderNames
        // lets each one in only once.
        const QString remainder = itemUrl.mid(folderUrl.size());
        const qsizetype slash = remainder.indexOf(QLatin1Char('/'));
        if (slash >= 0) {
            const QString name = QUrl::fromPercentEncoding(remainder.left(slash).toUtf8());
            // A hidden subfolder stays hidden, as in the local listing.
            if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || folderNames.contains(name))
                continue;
            folderNames.insert(name);
            folders.append(File(QUrl::fromLocalFile(platform::Paths::join(folder, name)), true));
            continue;
        }
        // Direct files with an empty or dot-leading name are skipped, as hidden files are in the
        // local listing.
        if (result.fsName.isEmpty() || result.fsName.startsWith(QLatin1Char('.')))
            continue;
        File file(result.url);
        file.setIsUploading(result.isUploading);
        if (!result.isDownloaded) {
            file.setIsDownloaded(false);
            rows.toDownload.append(result.url);
        }
        files.append(file);
    }
    // Each group is sorted on its own, so folders always come before files, whatever File's order
    // says.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    rows.items = folders + files;
    return rows;
}
