#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/File.h"
#include "foundation/Error.h"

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
    // Whether a name the user typed can name one visible item of a folder:
    // not empty, no leading "." (so neither "." nor ".."), no "/" and no NUL.
    static bool isValidFilename(const QString& name);
    static bool isFileHidden(QStringView name);
    // The same for a name as the file system gives it (QFile::encodeName).
    static bool isEncodedFileHidden(QByteArrayView name);

    // Folders first, each group in plain name order; hidden names skipped.
    // *readError (when given) is the errno value of a folder that could not
    // be read (an empty list is then no empty folder), 0 otherwise.
    static QList<File> listContentsAtPath(
        const QString& folder, bool ignoreHiddenFiles = true, int* readError = nullptr);
    // The listing narrowed to names containing `text` (case-sensitive).
    static QList<File> listContentsAtPath(
        const QString& folder, const QString& filenameLike, int* readError = nullptr);
    static QStringList listFolders();
    static QStringList listAllItemsInPath(const QString& folder);
    // The names in the folder (the current one by default) longer than four
    // characters that the photo screen shows (".jpg" and ".png" in any
    // case), in name order.
    static QStringList listImages();
    static QStringList listImages(const QString& folder);

    static bool isPathICloud(const QString& path);
    // The longest name the file systems take, in bytes of its encoded form.
    static constexpr int kMaxNameBytes = 255;
    // `base` + `suffix`, the base cut at a character boundary until the
    // whole name fits kMaxNameBytes; the suffix (a number and an extension)
    // stays whole.
    static QString fittedName(const QString& base, const QString& suffix);
    // Free names like the given one: "Report.txt" → "Report 1.txt", ..., each
    // shortened to fit kMaxNameBytes.
    static QString uniqueFilenameLike(const QString& name);
    static QString uniqueFilePathLike(const QString& path);
    // Writes the data into a new file at the path, or under the name
    // uniqueFilePathLike() gives when the path is taken at that moment; never
    // replaces a file and leaves none behind when the write fails. Answers
    // the path written.
    static std::optional<QString> createUniqueFile(
        const QString& path, const QByteArray& data, platform::Error* error = nullptr);
};
