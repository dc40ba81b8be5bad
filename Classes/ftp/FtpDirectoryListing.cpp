#include "FtpDirectoryListing.h"

#include <cerrno>
#include <climits>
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

#include "FtpPaths.h"
#include "foundation/Log.h"

namespace {

// English month names whatever the user's locale: clients parse them.
const char* const kMonths[]
    = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Half a Gregorian year, the bound `ls -l` takes for a recent time.
constexpr time_t kSixMonthsSeconds = 31556952 / 2;

// The name of account `id` (`field` of what `lookup` finds), looked up the
// first time only; the number where the system knows no such account.
template <typename Id, typename Entry>
const QByteArray& cachedName(std::unordered_map<Id, QByteArray>& names, Id id,
    int (*lookup)(Id, Entry*, char*, size_t, Entry**), char* Entry::*field)
{
    auto it = names.find(id);
    if (it != names.end())
        return it->second;
    Entry entry;
    Entry* found = nullptr;
    char buffer[4096];
    lookup(id, &entry, buffer, sizeof buffer, &found);
    return names.emplace(id, found ? QByteArray(found->*field) : QByteArray::number(id)).first->second;
}

// Account names by id, looked up once per listing.
class AccountNames
{
public:
    const QByteArray& owner(uid_t uid) { return cachedName(m_users, uid, &getpwuid_r, &passwd::pw_name); }
    const QByteArray& group(gid_t gid) { return cachedName(m_groups, gid, &getgrgid_r, &::group::gr_name); }

private:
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

// Whether a listing shows the name.
bool shown(const char* name, bool all)
{
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    if (name[0] != '.')
        return true;
    return all && !ftpIsPrivateName(QFile::decodeName(name));
}

// A name as a listing line holds it: control characters (which would
// start a line of their own or end the reply) become "?", as `ls -q` does.
void appendName(std::string& text, const char* name)
{
    for (const char* c = name; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        text.push_back(byte < 0x20 || byte == 0x7f ? '?' : *c);
    }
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

// One listing line for the entry `name` of the folder `parent`; false
// when it cannot be described (nothing is added for one gone meanwhile).
bool appendLongLine(std::string& listing, AccountNames& accounts, time_t now, int parent, const char* name)
{
    struct stat st = {};
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT; // gone since it was read: no loss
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
    // As `ls -l`: the time of day for the last six months, else the year.
    const bool recent = modified <= now && now - modified < kSixMonthsSeconds;
    char line[256];
    const int length = recent
        ? std::snprintf(line, sizeof line, "%c%s %5lu %12s %12s %10llu %s %02d %02d:%02d ",
            isFolder ? 'd' : '-', permissions, links, accounts.owner(st.st_uid).constData(),
            accounts.group(st.st_gid).constData(), static_cast<unsigned long long>(st.st_size),
            kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min)
        : std::snprintf(line, sizeof line, "%c%s %5lu %12s %12s %10llu %s %02d %5d ", isFolder ? 'd' : '-',
            permissions, links, accounts.owner(st.st_uid).constData(), accounts.group(st.st_gid).constData(),
            static_cast<unsigned long long>(st.st_size), kMonths[local.tm_mon], local.tm_mday,
            local.tm_year + 1900);
    listing.append(line, std::size_t(qMin<int>(length, int(sizeof line) - 1)));
    appendName(listing, name);
    listing.push_back('\n');
    return true;
}

} // namespace

struct FtpListingReader::State
{
    QString path;
    bool all = false;
    bool names = false;
    DIR* folder = nullptr;
    int parent = -1; // for a file: its folder
    QByteArray fileName; // for a file: its name
    AccountNames accounts;
    time_t now = 0;
    bool done = false;
    bool failed = false;
};

FtpListingReader::FtpListingReader(const QString& path, bool all, bool names)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.path = path;
    state.all = all;
    state.names = names;
    state.now = std::time(nullptr);
    if (!names)
        qCInfo(lcFtp).noquote() << "Get LS for" << path;
    const QByteArray encoded = QFile::encodeName(path);
    state.folder = opendir(encoded.constData());
    if (!state.folder && errno == ENOTDIR) {
        // A file named itself: its one entry, as `ls -l file` shows it.
        const qsizetype slash = encoded.lastIndexOf('/');
        state.parent
            = ::open(slash <= 0 ? "/" : encoded.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        state.fileName = encoded.mid(slash + 1);
    }
    if (!state.folder && state.parent < 0)
        state.done = state.failed = true;
}

FtpListingReader::~FtpListingReader()
{
    if (m_state->folder)
        closedir(m_state->folder);
    if (m_state->parent >= 0)
        ::close(m_state->parent);
}

bool FtpListingReader::atEnd() const
{
    return m_state->done;
}

bool FtpListingReader::failed() const
{
    return m_state->failed;
}

void FtpListingReader::readMore(int entries, std::size_t bytes, std::string* text)
{
    State& state = *m_state;
    const auto add = [&](int parent, const char* name) {
        if (!state.names)
            return appendLongLine(*text, state.accounts, state.now, parent, name);
        appendName(*text, name);
        text->append("\r\n");
        return true;
    };
    if (state.done)
        return;
    if (!state.folder) {
        state.failed = !add(state.parent, state.fileName.constData());
        state.done = true;
        return;
    }
    for (int read = 0; read < entries && text->size() < bytes; ++read) {
        // readdir's NULL is the end only when errno stays 0; otherwise part
        // of the folder was not read, and the listing is no whole one.
        errno = 0;
        const dirent* entry = readdir(state.folder);
        if (!entry) {
            state.failed = errno != 0;
            state.done = true;
            break;
        }
        if (shown(entry->d_name, state.all) && !add(dirfd(state.folder), entry->d_name)) {
            state.failed = state.done = true;
            break;
        }
    }
    if (state.failed)
        qCWarning(lcFtp).noquote() << "could not read the whole folder" << state.path << ":"
                                   << qt_error_string(errno);
}

namespace {

// The whole listing of a kind in file-system bytes, or nullopt.
std::optional<QByteArray> wholeListing(const QString& path, bool all, bool names)
{
    FtpListingReader reader(path, all, names);
    // Built in a std::string: QByteArray's append copies the whole text
    // again and again in Qt 6.4, which is quadratic on a large folder.
    std::string text;
    while (!reader.atEnd())
        reader.readMore(INT_MAX, std::string::npos, &text);
    if (reader.failed())
        return std::nullopt;
    return QByteArray(text.data(), qsizetype(text.size()));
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

std::optional<QString> ftpDirectoryListing(const QString& path, bool all)
{
    // Names are file-system bytes; shown as text they are decoded as the
    // system decodes file names.
    const auto listing = wholeListing(path, all, false);
    if (!listing)
        return std::nullopt;
    return QFile::decodeName(*listing);
}

std::optional<QString> ftpNameList(const QString& path, bool all)
{
    const auto names = wholeListing(path, all, true);
    if (!names)
        return std::nullopt;
    return QFile::decodeName(*names);
}

QByteArray ftpListingText(const std::string& text)
{
    return asUtf8(QByteArray(text.data(), qsizetype(text.size())));
}

QByteArray ftpNameLine(const QString& name)
{
    std::string line;
    appendName(line, name.toUtf8().constData());
    line.append("\r\n");
    return QByteArray(line.data(), qsizetype(line.size()));
}
