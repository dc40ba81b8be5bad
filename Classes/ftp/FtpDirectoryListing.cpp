#include "FtpDirectoryListing.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "foundation/Log.h"

namespace {

// English month names whatever the user's locale: clients parse them.
const char* const kMonths[]
    = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Account names by id, looked up once per listing.
class AccountNames
{
public:
    const QByteArray& owner(uid_t uid)
    {
        auto it = m_users.find(uid);
        if (it != m_users.end())
            return it->second;
        passwd entry;
        passwd* found = nullptr;
        char buffer[4096];
        getpwuid_r(uid, &entry, buffer, sizeof buffer, &found);
        return m_users.emplace(uid, found ? QByteArray(found->pw_name) : QByteArray::number(uid))
            .first->second;
    }

    const QByteArray& group(gid_t gid)
    {
        auto it = m_groups.find(gid);
        if (it != m_groups.end())
            return it->second;
        group_entry entry;
        group_entry* found = nullptr;
        char buffer[4096];
        getgrgid_r(gid, &entry, buffer, sizeof buffer, &found);
        return m_groups.emplace(gid, found ? QByteArray(found->gr_name) : QByteArray::number(gid))
            .first->second;
    }

private:
    using group_entry = ::group;
    std::unordered_map<uid_t, QByteArray> m_users;
    std::unordered_map<gid_t, QByteArray> m_groups;
};

// Names directly inside a real folder, "." and ".." left out.
unsigned long countEntries(int parent, const char* name)
{
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return 0;
    }
    unsigned long count = 0;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    closedir(folder);
    return count;
}

template <typename Visit> bool forEachEntry(const QString& path, Visit visit)
{
    DIR* folder = opendir(QFile::encodeName(path).constData());
    if (!folder)
        return false;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        visit(dirfd(folder), entry->d_name);
    }
    closedir(folder);
    return true;
}

// The names' file-system bytes as UTF-8: as they are when they are ASCII,
// else decoded as the system decodes file names.
QByteArray asUtf8(QByteArray bytes)
{
    for (const char c : std::as_const(bytes)) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return QFile::decodeName(bytes).toUtf8();
    }
    return bytes;
}

// The long listing in file-system bytes, handed out in pieces of about
// `pieceBytes` that end with a line; nothing when the folder lists nothing.
void longListing(const QString& path, std::size_t pieceBytes, const std::function<void(QByteArray)>& piece)
{
    qCInfo(lcFtp).noquote() << "Get LS for" << path;
    AccountNames accounts;
    // Built in a std::string: QByteArray's append copies the whole text
    // again and again in Qt 6.4, which is quadratic on a large folder.
    std::string listing = "\r\n";
    bool any = false;
    forEachEntry(path, [&](int parent, const char* name) {
        any = true;
        if (name[0] == '.')
            return;
        struct stat st = {};
        if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        const bool isFolder = S_ISDIR(st.st_mode);
        // The nine permission letters of the low nine mode bits.
        char permissions[10];
        for (int i = 0; i < 9; ++i)
            permissions[i] = (st.st_mode & (0400u >> i)) ? "rwx"[i % 3] : '-';
        permissions[9] = 0;
        unsigned long links = isFolder ? countEntries(parent, name) : 0;
        if (links < 1)
            links = 1;
        tm local = {};
        const time_t modified = st.st_mtim.tv_sec;
        localtime_r(&modified, &local);
        char line[256];
        const int length = std::snprintf(line, sizeof line, "%c%s %5lu %12s %12s %10llu %s %02d %02d:%02d ",
            isFolder ? 'd' : '-', permissions, links, accounts.owner(st.st_uid).constData(),
            accounts.group(st.st_gid).constData(), static_cast<unsigned long long>(st.st_size),
            kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min);
        listing.append(line, std::size_t(qMin<int>(length, int(sizeof line) - 1)));
        listing.append(name);
        listing.push_back('\n');
        if (listing.size() >= pieceBytes) {
            piece(QByteArray(listing.data(), qsizetype(listing.size())));
            listing.clear();
        }
    });
    if (any && (!listing.empty() || pieceBytes == 0))
        piece(QByteArray(listing.data(), qsizetype(listing.size())));
}

QByteArray longListing(const QString& path)
{
    QByteArray whole;
    longListing(path, std::string::npos, [&whole](QByteArray text) { whole = std::move(text); });
    return whole;
}

QByteArray nameList(const QString& path)
{
    std::string names;
    forEachEntry(path, [&](int, const char* name) {
        names.append(name);
        names.append("\r\n");
    });
    return QByteArray(names.data(), qsizetype(names.size()));
}

} // namespace

QString permissionBitsString(unsigned int bits)
{
    QString text(8, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        if (bits & (0x80u >> i))
            text[i] = QLatin1Char('1');
    }
    return text;
}

QString ftpDirectoryListing(const QString& path)
{
    // Names are file-system bytes; shown as text they are decoded as the
    // system decodes file names.
    return QFile::decodeName(longListing(path));
}

void ftpDirectoryListingPieces(
    const QString& path, qsizetype pieceBytes, const std::function<void(const QByteArray&)>& piece)
{
    longListing(path, std::size_t(pieceBytes), [&piece](QByteArray text) { piece(asUtf8(std::move(text))); });
}

QString ftpNameList(const QString& path)
{
    return QFile::decodeName(nameList(path));
}

QByteArray ftpNameListBytes(const QString& path)
{
    return asUtf8(nameList(path));
}
