/*
 * Follows guests' changes in the shared folder trees with inotify on a thread of its own, and
 * carries each document's companion files along when it is renamed or moved, or removes and sets
 * them aside when it is deleted. The constructor opens the inotify and eventfd descriptors,
 * watches every folder of each tree and then starts Watch::run, so the folder table is complete
 * before the thread reads it and after that only the thread touches it. Moves are paired by their
 * inotify cookie, and a move-out whose partner does not arrive with it counts as a removal. The
 * destructor wakes the thread through the eventfd, joins it, and only then closes the descriptors.
 */
#include "SMBGuestFollower.h"

#include <cerrno>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDirIterator>
#include <QHash>

#include "core/CompanionFiles.h"
#include "document/Document.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "spreadsheet/Spreadsheet.h"

namespace Paths = platform::Paths;
using platform::FileManager;

namespace {

// Watched events are creations, deletions and both halves of moves. IN_ONLYDIR makes the watch
// fail on anything but a folder, and IN_DONT_FOLLOW keeps a symbolic link from being followed;
// edits to files are not watched.
constexpr uint32_t kWatched
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

// The program's own hidden files (companions, temporaries, marks, formatting
// set aside) all start with a dot; guests' changes to them are not followed.
bool followed(QStringView name)
{
    // An empty name is not followed either.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.'));
}

} // namespace

struct SMBGuestFollower::Watch
{
    int inotifyFd = -1;
    int stopFd = -1;
    std::thread thread;
    // Values are full folder paths, kept current by folderMoved when a watched folder is renamed.
    QHash<int, QString> folders; // by watch descriptor; used on the thread only once it runs

    void addTree(const QString& root)
    {
        addFolder(root);
        // Hidden folders are watched too, and symbolic links are skipped, so the watches stay
        // inside the trees.
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            addFolder(it.next());
    }

    void addFolder(const QString& folder)
    {
        // If the folder is already watched, inotify returns the same descriptor, so the insert
        // replaces the old entry instead of adding a second one.
        const int wd = ::inotify_add_watch(inotifyFd, Paths::encodeName(folder).constData(), kWatched);
        if (wd < 0)
            qCWarning(lcSharing).noquote()
                << "guests' changes in a folder are not followed:" << qt_error_string(errno);
        else
            folders.insert(wd, folder);
    }

    void folderMoved(const QString& from, const QString& to)
    {
        // The trailing slash keeps "/s/a" from matching "/s/ab"; moving /s/a to /s/z turns /s/a/x
        // into /s/z/x.
        const QString below = from + QLatin1Char('/');
        for (auto it = folders.begin(); it != folders.end(); ++it) {
            if (*it == from)
                *it = to;
            else if (it->startsWith(below))
                *it = to + it->mid(from.size());
        }
    }

    static void documentMoved(const QString& from, const QString& to)
    {
        // Nothing moves when either name starts with a dot, so renaming a document to a hidden
        // name leaves its companions where they are.
        if (followed(Paths::lastComponent(from)) && followed(Paths::lastComponent(to)))
            CompanionFiles::moveAlong(from, to);
    }

    static void documentRemoved(const QString& path)
    {
        if (!followed(Paths::lastComponent(path)))
            return;
        const QString formatting = Document::metadataCompanionPath(path);
        // The formatting companion is set aside under an earlier-version name, and it is deleted
        // only when that move fails.
        if (FileManager::fileExists(formatting)
            && !FileManager::moveItem(formatting, Spreadsheet::earlierVersionName(formatting)))
            FileManager::removeItem(formatting); // never applied to another file of the name
        CompanionFiles::removeDerivedAlong(path);
    }

    void run()
    {
        // The alignment lets the first event be read in place, and 64 KiB holds many events per
        // read.
        alignas(inotify_event) char buffer[64 * 1024];
        // Moves out of a folder whose other half has not been read yet.
        QHash<uint32_t, std::pair<QString, bool>> movedOut;
        for (;;) {
            pollfd entries[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            // A move whose other half did not come with it left the shared trees.
            const int timeout = movedOut.isEmpty() ? -1 : 0;
            const int ready = ::poll(entries, 2, timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            // The stop signal is honoured even when inotify also has events ready.
            if (ready < 0 || (entries[1].revents & POLLIN))
                return;
            if (ready == 0) {
                // Only documents are cleaned up; a folder that leaves needs nothing here.
                for (const auto& [path, isFolder] : std::as_const(movedOut)) {
                    if (!isFolder)
                        documentRemoved(path);
                }
                movedOut.clear();
                continue;
            }
            const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
            // End of file or any other read error ends the thread.
            if (length <= 0) {
                if (length < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                return;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // Each record is a header followed by len bytes of padded name.
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_IGNORED) {
                    // IN_IGNORED means the watch is gone, for example because its folder was
                    // deleted, so its descriptor is forgotten.
                    folders.remove(event->wd);
                    continue;
                }
                const QString folder = folders.value(event->wd);
                // Skips descriptors no longer known and events about the watched folder itself,
                // which carry no name.
                if (folder.isEmpty() || event->len == 0)
                    continue;
                const QString path = Paths::join(folder, Paths::decodeName(QByteArray(event->name)));
                const bool isFolder = event->mask & IN_ISDIR;
                if (event->mask & IN_MOVED_FROM) {
                    movedOut.insert(event->cookie, {path, isFolder});
                } else if (event->mask & IN_MOVED_TO) {
                    const auto from = movedOut.constFind(event->cookie);
                    if (from == movedOut.constEnd()) {
                        // The item came from outside the trees: a folder gets watched with its
                        // whole subtree, and a document needs nothing.
                        if (isFolder)
                            addTree(path);
                        continue;
                    }
                    // The watched paths are renamed first; documentMoved then runs for folders as
                    // well as for documents.
                    if (isFolder)
                        folderMoved(from->first, path);
                    documentMoved(from->first, path);
                    movedOut.erase(from);
                } else if (event->mask & IN_CREATE) {
                    // addTree also covers subfolders made before the new watch existed.
                    if (isFolder)
                        addTree(path);
                } else if ((event->mask & IN_DELETE) && !isFolder) {
                    documentRemoved(path);
                }
            }
        }
    }
};

SMBGuestFollower::SMBGuestFollower(const QStringList& roots)
    : m_watch(std::make_unique<Watch>())
{
    m_watch->inotifyFd = ::inotify_init1(IN_CLOEXEC);
    m_watch->stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_watch->inotifyFd < 0 || m_watch->stopFd < 0) {
        qCWarning(lcSharing).noquote() << "guests' changes are not followed:" << qt_error_string(errno);
        // Without either descriptor no thread starts, and isFollowing returns false.
        return;
    }
    for (const QString& root : roots)
        m_watch->addTree(root);
    // The raw pointer stays valid because the destructor joins the thread before m_watch is freed.
    m_watch->thread = std::thread([watch = m_watch.get()] { watch->run(); });
}

SMBGuestFollower::~SMBGuestFollower()
{
    if (m_watch->thread.joinable()) {
        const uint64_t one = 1;
        // Adding to the eventfd counter makes it readable, which ends the thread's poll.
        if (::write(m_watch->stopFd, &one, sizeof one) < 0)
            qCWarning(lcSharing) << "cannot stop following guests' changes";
        m_watch->thread.join();
    }
    // Closed only after the join, so the thread never polls a closed descriptor.
    for (const int fd : {m_watch->inotifyFd, m_watch->stopFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool SMBGuestFollower::isFollowing() const
{
    // True once the constructor has started the thread, and it stays true until the destructor
    // joins it.
    return m_watch->thread.joinable();
}
