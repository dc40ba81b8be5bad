#pragma once

#include <QString>
#include <QUrl>

namespace platform {

// One result of a metadata query: an item of the cloud folder with the
// attributes the queries look at.
struct MetadataItem
{
    QString path; // absolute path
    QString fsName; // the item's name in its folder
    QUrl url; // file URL of the path
    bool isDownloaded = true; // the contents are on this machine
    bool isUploading = false; // still being sent to the cloud

    static MetadataItem fromPath(const QString& path);
};

} // namespace platform
