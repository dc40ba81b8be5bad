#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "core/File.h"
#include "foundation/MetadataItem.h"
#include "foundation/MetadataPredicate.h"

// The listing of a folder in the cloud through a metadata query: the
// predicate that selects the folder's items, and the conversion of the
// query's results into the browser's rows.
class DirectoryQuery
{
public:
    DirectoryQuery() = delete;

    // Without a search text: the items directly in `folder` and one level
    // below it (which make their subfolders show), companions left out.
    // With one: every item below `folder` whose path holds the text, in any
    // case. "*" and "?" in the folder or the text act as wildcards.
    static platform::MetadataPredicate predicate(const QString& folder, const QString& searchText);

    struct Rows
    {
        QList<File> items; // folders, then files, each group in File order
        QList<QUrl> toDownload; // items still in the cloud, to fetch now
    };

    // Files lying in `folder` become file rows (hidden names skipped, the
    // download flags taken over); an item deeper down gives the subfolder of
    // `folder` that holds it, once. Items outside `folder` are ignored.
    static Rows rowsFromResults(const QString& folder, const QList<platform::MetadataItem>& results);
};
