#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/File.h"

// Where the user's documents live and how a folder is listed. Class
// operations only. An empty path stands for an absent folder (the cloud
// folder while its location is unknown): it stays absent through every join.
class Directory
{
public:
    Directory() = delete;

    static QString localHomeDirectory();
    static QString iCloudHomeDirectory();
    static QString homeDirectory();
    static QString downloadsDirectory();

    static QString currentDirectory();
    static void setCurrentDirectory(const QString& path);
    static void reset();

    static bool isFileHidden(const QString& name);
    static bool isFileHidden(QStringView name);
    // The same for a name as the file system gives it (QFile::encodeName).
    static bool isEncodedFileHidden(QByteArrayView name);

    // Folders first, each group in plain name order; hidden names skipped.
    static QList<File> listContentsAtPath(const QString& folder, bool ignoreHiddenFiles = true);
    // The listing narrowed to names containing `text` (case-sensitive).
    static QList<File> listContentsAtPath(const QString& folder, const QString& filenameLike);
    static QStringList listFolders();
    static QStringList listAllItemsInPath(const QString& folder);
    static QStringList listImages();

    static bool isPathICloud(const QString& path);
    static QString uniqueFilenameLike(const QString& name);
    static QString uniqueFilePathLike(const QString& path);
};
