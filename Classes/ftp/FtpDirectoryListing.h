#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

// The long listing that LIST sends for a folder: an empty first line ("\r\n"),
// then one line per entry whose name does not start with "." in the form of
// the Unix long listing, each ending in "\n". Empty when the folder is empty,
// cannot be read or is no folder. Symlinks are described, never followed.
QString ftpDirectoryListing(const QString& path);
// The same in UTF-8 (without a detour through text where the names are
// ASCII), handed out as it is made in pieces of about `pieceBytes` that end
// with a line; no piece for an empty folder.
void ftpDirectoryListingPieces(
    const QString& path, qsizetype pieceBytes, const std::function<void(const QByteArray&)>& piece);

// Eight characters "0" or "1" for the low eight bits, most significant first.
QString permissionBitsString(unsigned int bits);

// Every name in the folder, hidden ones included, each followed by "\r\n".
QString ftpNameList(const QString& path);
QByteArray ftpNameListBytes(const QString& path);
