/*
 * Answers the SMB server kit's callbacks from the application's settings and passes the kit's
 * state changes to the main thread as notifications. smbKitHooks() gathers the functions into the
 * kit's table, along with the name patterns the server hides. The state hooks only queue a post.
 * The workgroup and share hooks read UserDefaults on every call and copy UTF-8 text into the kit's
 * buffers through copyText, logging each entry they leave out. Shares are handed out one per call
 * through a file-wide cursor that returns to the first entry after the last one.
 */
#include "SmbKitHooks.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <QVariantMap>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "smb/SmbNames.h"

namespace {

// Entries of "SHARE_FOLDERS" handed out since the server started.
std::atomic<int> g_shareCursor {0};

// The posts of the kit's state notices reach the main thread without making the
// kit's thread wait for it (the main thread may be waiting for the kit).
void postOnMain(const QString& name)
{
    // The name is captured by value, so the queued post does not depend on the caller's string
    // once the kit's thread has returned.
    platform::dispatchAsyncMain([name] { platform::NotificationCenter::defaultCenter().post(name); });
}

// Copies the text with its terminating zero, so the buffer needs one byte more than the text: with
// size 10, the 9 bytes of "WORKGROUP" fit and a 10-byte text is refused. A null buffer or a text
// too long leaves the buffer untouched and gives false.
bool copyText(const QString& text, char* buffer, std::size_t size)
{
    const QByteArray bytes = text.toUtf8();
    if (!buffer || std::size_t(bytes.size()) >= size)
        return false;
    std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()) + 1);
    return true;
}

// The logged form of a text from settings or the kit: everything but unreserved characters, spaces
// and slashes is percent-encoded, so a name cannot break or forge a log line.
QByteArray shown(const QString& text)
{
    return text.toUtf8().toPercentEncoding(" /");
}

} // namespace

void udDefServerReady()
{
    postOnMain(QStringLiteral("cifsServerStarted"));
    qCInfo(lcSharing) << "SMB server is ready (no printer)";
}

void udDefServerClosed()
{
    qCInfo(lcSharing) << "SMB server closed";
    postOnMain(QStringLiteral("cifsServerClosed"));
}

void udDefDaemonStarted()
{
    qCInfo(lcSharing) << "name daemon started";
    postOnMain(QStringLiteral("netBiosDaemonStarted"));
}

void udDefDaemonClosed()
{
    qCInfo(lcSharing) << "name daemon closed";
    postOnMain(QStringLiteral("netBiosDaemonClosed"));
}

int udDefGetWorkgroup(char* name, std::size_t size, int* isWorkgroup)
{
    const QString fallback = QStringLiteral("WORKGROUP");
    const QVariant setting = platform::UserDefaults::standard().value(QStringLiteral("WORKGROUP"));
    QString workgroup = setting.isValid() ? setting.toString() : fallback;
    // A setting that fails the workgroup check, or does not fit the kit's buffer, gives way to
    // "WORKGROUP".
    if (!platform::SmbNames::isValidWorkgroup(workgroup) || !copyText(workgroup, name, size)) {
        qCWarning(lcSharing).noquote() << "workgroup setting left out:" << shown(workgroup);
        copyText(fallback, name, size);
    }
    if (isWorkgroup)
        *isWorkgroup = 1;
    // Returns 1 on every path.
    return 1;
}

int udDefGetNextShare(char* name, std::size_t nameSize, char* path, std::size_t pathSize, int* printQueue,
    char* comment, std::size_t commentSize)
{
    const QVariantMap folders
        = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("SHARE_FOLDERS"));
    // QVariantMap keys come in sorted order, so while the setting is unchanged each call sees the
    // same order and the cursor indexes into it.
    const QStringList keys = folders.keys();
    for (int index = g_shareCursor; index < keys.size(); ++index) {
        const QString folder = keys.at(index);
        const QString shareName
            = folders.value(folder).toMap().value(QStringLiteral("FOLDER_NAME")).toString();
        // Advanced before the entry is checked, so a refused entry is passed over rather than
        // offered again on the next call.
        g_shareCursor = index + 1;
        // The comment also receives the share name; all three copies must fit, or the entry is
        // skipped.
        if (!platform::SmbNames::isValidShareName(shareName) || !platform::SmbNames::isValidSharePath(folder)
            || !copyText(shareName, name, nameSize) || !copyText(folder, path, pathSize)
            || !copyText(shareName, comment, commentSize)) {
            qCWarning(lcSharing).noquote() << "shared folder left out:" << shown(shareName) << shown(folder);
            continue;
        }
        qCInfo(lcSharing).noquote() << "Initial Shared Folder:" << shareName;
        if (printQueue)
            *printQueue = 0;
        return 1;
    }
    g_shareCursor = 0; // the next server start begins again at the first entry
    return 0;
}

int udDefGetNextMount(char* name, std::size_t nameSize, char* path, std::size_t pathSize)
{
    // Empty strings are written where the buffers allow, and 0 tells the kit there is no mount.
    copyText(QString(), name, nameSize);
    copyText(QString(), path, pathSize);
    return 0;
}

int udDefGetPassword(const char* user, char* password, std::size_t size, int* isHashed, unsigned* userNumber)
{
    if (userNumber)
        *userNumber = 501;
    if (isHashed)
        *isHashed = 0;
    // A null user is read as the empty name, which only the unknown-user answer matches.
    const QString name = QString::fromUtf8(user ? user : "");
    qCInfo(lcSharing).noquote() << "password asked for" << shown(name);
    // Only a guest whose password buffer can hold the terminator gets the empty password; with a
    // null or zero-sized buffer the guest is reported as unknown too.
    if (name.compare(QStringLiteral("Guest"), Qt::CaseInsensitive) == 0
        && copyText(QString(), password, size))
        return platform::SmbPasswordGiven;
    return platform::SmbNoSuchUser;
}

unsigned udDefMapErrno(int error)
{
    // SMB1 DOS errors: the class in the low 16 bits, the code in the high ones.
    static constexpr struct
    {
        int error;
        unsigned code;
    } table[] = {
        {ENOENT, 0x20001},
        {EBADF, 0x60001},
        {EACCES, 0x50001},
        {ENOTEMPTY, 0x910001},
        {EEXIST, 0x500001},
        {EXDEV, 0x110001},
        {EMFILE, 0x40001},
        {ENAMETOOLONG, 0x7b0001},
        {ENOSPC, 0x270003},
        {EROFS, 0x50001},
        {EMLINK, 0x40001},
        {EISDIR, 0x20001},
    };
    // A linear search over the table; an error not listed, 0 included, gets 0x10002.
    for (const auto& row : table) {
        if (row.error == error)
            return row.code;
    }
    return 0x10002;
}

platform::SmbKitHooks smbKitHooks()
{
    platform::SmbKitHooks hooks;
    // The kit calls these through the table; no state beyond the share cursor is kept between
    // calls.
    hooks.serverReady = udDefServerReady;
    hooks.serverClosed = udDefServerClosed;
    hooks.daemonStarted = udDefDaemonStarted;
    hooks.daemonClosed = udDefDaemonClosed;
    hooks.getWorkgroup = udDefGetWorkgroup;
    hooks.getNextShare = udDefGetNextShare;
    hooks.getNextMount = udDefGetNextMount;
    hooks.getPassword = udDefGetPassword;
    hooks.mapErrno = udDefMapErrno;
    // As the page and FTP refuse them: a document's companions ("." + its
    // name + ".thumbnail", ".metadata" or ".txt", as Document::isCompanionName
    // tells them) and every hidden file of an upload, save, copy or rename in
    // progress (HiddenTemporary's kinds, a sheet's save mark).
    hooks.vetoedNames = {QStringLiteral(".*.thumbnail"), QStringLiteral(".*.metadata"),
        QStringLiteral(".*.txt"), QStringLiteral(".upload-*"), QStringLiteral(".rtfd-*"),
        QStringLiteral(".*.part"), QStringLiteral(".*.tmp"), QStringLiteral(".*.new"),
        QStringLiteral(".*.original"), QStringLiteral(".*.rename"), QStringLiteral(".*.saving")};
    return hooks;
}
