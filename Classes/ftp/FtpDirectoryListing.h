#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

// The listings of LIST and NLST.
//
// LIST: one line per entry in the form of the Unix long listing, each ending
// in "\n"; the year stands in for the time for entries older than six
// months or in the future, as in `ls -l`. NLST: the names, each followed by
// "\r\n". Names starting with "." are left out unless `all`; the program's
// own hidden files always (ftpIsPrivateName). A control character in a name
// is written as "?". Symlinks are described, never followed. For a file,
// its one line.

// Reads a listing a slice at a time, so that one thread can take turns
// among many listings: a small folder's waits for a slice of each large
// one, never for a whole large one.
class FtpListingReader
{
public:
    FtpListingReader(const QString& path, bool all, bool names);
    ~FtpListingReader();
    FtpListingReader(const FtpListingReader&) = delete;
    FtpListingReader& operator=(const FtpListingReader&) = delete;

    // Appends the lines of up to `entries` more entries, stopping early once
    // `text` holds `bytes`; lines are in file-system bytes.
    void readMore(int entries, std::size_t bytes, std::string* text);
    bool atEnd() const;
    // The folder could not be read completely (or not at all): what was
    // read is no whole listing.
    bool failed() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Lines of a reader as sent: UTF-8 (without a detour through text where the
// names are ASCII).
QByteArray ftpListingText(const std::string& text);

// The whole LIST listing, or the NLST names, as text; nullopt when the
// folder cannot be read completely.
std::optional<QString> ftpDirectoryListing(const QString& path, bool all = false);
std::optional<QString> ftpNameList(const QString& path, bool all = false);

// The one name of NLST for a file, as LIST would write it.
QByteArray ftpNameLine(const QString& name);

// Eight characters "0" or "1" for the low eight bits, most significant first.
QString permissionBitsString(unsigned int bits);
