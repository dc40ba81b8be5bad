#include "SambaSmbKit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "SmbNames.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/ReplacingFile.h"
#include "foundation/WholeWrite.h"
#include "net/BonjourPublisher.h"

namespace platform {

namespace {

constexpr int kPollMs = 100;
constexpr int kReadyPollMs = 20; // how often the port is tried while smbd starts
constexpr int kHelperStopMs = 3000;
// How long a signal handler waits for smbd to end: 100 steps of 20 ms.
constexpr long kSignalWaitStepNs = 20'000'000;
constexpr int kSignalWaitSteps = 100;
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kPathSize = 4096;

// The run's folders, and their modes when smbd runs as root. Its processes
// then act as the guest ("nobody") for a client's work and still open the
// share mode and lock databases: those folders need the modes Samba itself
// gives them (0755), and the run's folder must let them through (0711,
// without listing it). The secrets and the configuration stay root's alone.
// Run as a user, smbd acts as that user throughout and everything is 0700.
struct Subfolder
{
    const char* name;
    mode_t modeAsRoot;
};
const Subfolder kSubfolders[] = {{"private", 0700}, {"lock", 0755}, {"state", 0755}, {"cache", 0755},
    {"pid", 0755}, {"ncalrpc", 0755}, {"log", 0700}, {"binddns", 0700}};
constexpr mode_t kFolderModeAsRoot = 0711;

// Whether every folder on the way to `path` lets other users pass.
bool passableByOthers(const QString& path)
{
    QString folder = QDir::cleanPath(path);
    for (;;) {
        struct stat st = {};
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
        if (folder == QLatin1String("/"))
            return true;
        folder = QFileInfo(folder).path();
    }
}

// The account guests act as: ours, but never root, for whom it would be every
// anonymous client on the network.
QString guestAccount()
{
    if (::geteuid() == 0)
        return QStringLiteral("nobody");
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("nobody");
}

// The IPv4 address to listen on and to probe ("" listens everywhere, probes loopback).
bool toAddress(const QString& text, in_addr* address)
{
    const QByteArray ascii = (text.isEmpty() ? QStringLiteral("127.0.0.1") : text).toLatin1();
    return ::inet_pton(AF_INET, ascii.constData(), address) == 1;
}

// Removes what the folder holds with system calls only (async-signal-safe):
// symlinks are unlinked, never followed.
void removeTree(int parent, const char* name, int depth) noexcept
{
    if (depth > 16)
        return;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const char* child = entry->d_name;
            if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0')))
                continue;
            if (::unlinkat(fd, child, 0) != 0 && (errno == EISDIR || errno == EPERM)) {
                removeTree(fd, child, depth + 1);
                ::unlinkat(fd, child, AT_REMOVEDIR);
            }
        }
    }
    ::close(fd);
}

// Removes the folder and what it holds (async-signal-safe). A process of
// smbd's that has not ended yet may still write a last file into it: removed
// again until the folder itself is gone; no file can be made in it after that.
void removeFolderUntilGone(const char* path) noexcept
{
    const timespec step {0, kSignalWaitStepNs};
    for (int tries = 0; tries < kSignalWaitSteps; ++tries) {
        removeTree(AT_FDCWD, path, 0);
        if (::rmdir(path) == 0 || errno == ENOENT)
            return;
        ::nanosleep(&step, nullptr);
    }
}

pid_t readPid(const char* path) noexcept
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[32] = {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    pid_t pid = 0;
    for (ssize_t i = 0; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
        pid = pid * 10 + (buffer[i] - '0');
    return pid;
}

} // namespace

// A change to what the SIGTERM handler reads. SIGTERM waits on this thread
// until the change is made, and a handler running on another thread waits for
// it; once the handler runs, no change is allowed (the process is ending).
class SambaSmbKit::SignalSafeChange
{
public:
    explicit SignalSafeChange(SambaSmbKit& kit)
        : m_kit(kit)
    {
        sigset_t terminate;
        ::sigemptyset(&terminate);
        ::sigaddset(&terminate, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &terminate, &m_previousMask);
        m_kit.m_signalSafeChanges.fetch_add(1);
        m_allowed = !m_kit.m_terminating.load();
    }
    ~SignalSafeChange()
    {
        m_kit.m_signalSafeChanges.fetch_sub(1);
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
    SignalSafeChange(const SignalSafeChange&) = delete;
    SignalSafeChange& operator=(const SignalSafeChange&) = delete;

    bool allowed() const { return m_allowed; }

private:
    SambaSmbKit& m_kit;
    sigset_t m_previousMask {};
    bool m_allowed = false;
};

SambaSmbKit::SambaSmbKit()
{
    m_program = QStandardPaths::findExecutable(
        QStringLiteral("smbd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (m_program.isEmpty())
        m_program = QStandardPaths::findExecutable(QStringLiteral("smbd"));
}

SambaSmbKit::~SambaSmbKit()
{
    stopServer();
    stopDaemon();
    removeFolder();
}

void SambaSmbKit::removeFolder()
{
    // Samba's databases of a run are not kept: the next start writes everything anew.
    std::lock_guard lock(m_mutex);
    if (m_folder.isEmpty())
        return;
    removeFolderUntilGone(QFile::encodeName(m_folder).constData());
    // The SIGTERM handler keeps the path until here: cut short by its exit, the
    // removal above is done again by the handler.
    if (SignalSafeChange change(*this); change.allowed())
        m_folderPath[0] = '\0';
    m_folder.clear();
}

void SambaSmbKit::setPublisher(std::unique_ptr<BonjourPublisher> publisher)
{
    m_publisher = std::move(publisher);
}

QString SambaSmbKit::configurationPath() const
{
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/smb.conf");
}

bool SambaSmbKit::startConfiguration(Error* error)
{
    const SmbKitHooks& host = hooks();
    QString workgroup = QStringLiteral("WORKGROUP");
    if (host.getWorkgroup) {
        char name[kNameSize] = {};
        int isWorkgroup = 1;
        if (host.getWorkgroup(name, sizeof name, &isWorkgroup) == 1) {
            const QString given = QString::fromUtf8(name);
            if (SmbNames::isValidWorkgroup(given))
                workgroup = given;
            else
                qCWarning(lcSharing).noquote()
                    << "workgroup refused:" << given.toUtf8().toPercentEncoding(" ");
        }
    }
    std::lock_guard lock(m_mutex);
    m_workgroup = workgroup;
    return makeFolder(error);
}

void SambaSmbKit::stopConfiguration() { }

bool SambaSmbKit::makeFolder(Error* error)
{
    if (!m_folder.isEmpty())
        return true;
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // As root, the guest's processes must reach the folder's databases: a
    // runtime folder closed to others (as it is meant to be) would stop them.
    if (base.isEmpty() || (::geteuid() == 0 && !passableByOthers(base)))
        base = QDir::tempPath();
    QByteArray pattern = QFile::encodeName(base + QStringLiteral("/folivant-smb-XXXXXX"));
    const QByteArray pidFile = QByteArrayLiteral("/pid/samba-dcerpcd.pid");
    if (std::size_t(pattern.size() + pidFile.size()) >= sizeof m_helperPidFile)
        return fail(error, errnoCode(ENAMETOOLONG),
            QStringLiteral("Cannot make the server's folder in %1: the path is too long").arg(base));
    // The folder exists only once the SIGTERM handler can remove it.
    SignalSafeChange change(*this);
    if (!change.allowed())
        return fail(error, errnoCode(ECANCELED), QStringLiteral("The program is ending"));
    if (!::mkdtemp(pattern.data())) // made 0700
        return fail(error, errnoCode(errno),
            QStringLiteral("Cannot make the server's folder in %1: %2")
                .arg(base, QString::fromLocal8Bit(std::strerror(errno))));
    std::memcpy(m_folderPath, pattern.constData(), std::size_t(pattern.size()) + 1);
    const QByteArray pidPath = pattern + pidFile;
    std::memcpy(m_helperPidFile, pidPath.constData(), std::size_t(pidPath.size()) + 1);
    m_folder = QFile::decodeName(pattern);
    const bool asRoot = ::geteuid() == 0;
    for (const Subfolder& subfolder : kSubfolders) {
        const QByteArray path = QFile::encodeName(m_folder + u'/' + QLatin1String(subfolder.name));
        ::mkdir(path.constData(), 0700);
        if (asRoot)
            ::chmod(path.constData(), subfolder.modeAsRoot); // never narrowed by the umask
    }
    if (asRoot)
        ::chmod(pattern.constData(), kFolderModeAsRoot);
    return true;
}

void SambaSmbKit::runDaemonLoop()
{
    // NetBIOS (UDP 137/138, broadcasts) is not served; the loop only marks
    // the daemon's life for the host.
    std::unique_lock lock(m_mutex);
    m_daemonStopRequested = false;
    lock.unlock();
    if (hooks().daemonStarted)
        hooks().daemonStarted();
    lock.lock();
    m_changed.wait(lock, [this] { return m_daemonStopRequested; });
    lock.unlock();
    if (hooks().daemonClosed)
        hooks().daemonClosed();
}

void SambaSmbKit::stopDaemon()
{
    std::lock_guard lock(m_mutex);
    m_daemonStopRequested = true;
    m_changed.notify_all();
}

bool SambaSmbKit::choosePort(Error* error)
{
    in_addr address {};
    if (!toAddress(listenAddress(), &address))
        return fail(error, errnoCode(EINVAL), QStringLiteral("Invalid address %1").arg(listenAddress()));
    if (listenAddress().isEmpty())
        address.s_addr = htonl(INADDR_ANY);
    auto tryBind = [&](quint16 port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in socketAddress {};
        socketAddress.sin_family = AF_INET;
        socketAddress.sin_port = htons(port);
        socketAddress.sin_addr = address;
        const int result
            = ::bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) == 0 ? 0 : errno;
        ::close(fd);
        return result;
    };
    quint16 port = requestedPort() ? requestedPort() : kDefaultPort;
    int result = tryBind(port);
    if (result == EACCES && port == kDefaultPort) {
        qCInfo(lcSharing) << "port" << port << "needs privileges; using" << kFallbackPort;
        port = kFallbackPort;
        result = tryBind(port);
    }
    if (result != 0)
        return fail(error, errnoCode(result),
            QStringLiteral("Cannot listen on port %1: %2")
                .arg(port)
                .arg(QString::fromLocal8Bit(std::strerror(result))));
    m_activePort = port;
    return true;
}

void SambaSmbKit::readConfiguredShares()
{
    QList<Share> shares;
    if (const auto& next = hooks().getNextShare) {
        char name[kNameSize];
        char path[kPathSize];
        char comment[kNameSize];
        int printQueue = 0;
        for (int guard = 0; guard < 1000; ++guard) {
            name[0] = path[0] = comment[0] = '\0';
            if (next(name, sizeof name, path, sizeof path, &printQueue, comment, sizeof comment) != 1)
                break;
            Share share {QString::fromUtf8(name), QString::fromUtf8(path), QString::fromUtf8(comment)};
            if (!SmbNames::isValidShareName(share.name) || !SmbNames::isValidSharePath(share.path)
                || !SmbNames::isValidComment(share.comment)) {
                qCWarning(lcSharing).noquote()
                    << "share refused:" << share.name.toUtf8().toPercentEncoding(" ");
                continue;
            }
            shares.append(share);
        }
    }
    std::lock_guard lock(m_mutex);
    m_configuredShares = shares;
}

bool SambaSmbKit::writeConfiguration(Error* error)
{
    // Called with m_mutex held.
    const QString folder = m_folder;
    const unsigned mask = FileManager::creationMask();
    const auto octal = [](unsigned mode) { return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0')); };
    QString text;
    auto line = [&text](const QString& key, const QString& value) {
        text += QStringLiteral("    %1 = %2\n").arg(key, value);
    };
    text += QStringLiteral(
        "# Written by the application for its shared folder; rewritten at each start.\n[global]\n");
    line(QStringLiteral("workgroup"), m_workgroup);
    line(QStringLiteral("server role"), QStringLiteral("standalone server"));
    line(QStringLiteral("disable netbios"), QStringLiteral("yes"));
    line(QStringLiteral("smb ports"), QString::number(m_activePort));
    if (!listenAddress().isEmpty()) {
        line(QStringLiteral("interfaces"), listenAddress());
        line(QStringLiteral("bind interfaces only"), QStringLiteral("yes"));
    }
    line(QStringLiteral("passdb backend"), QStringLiteral("tdbsam:%1/private/passdb.tdb").arg(folder));
    line(QStringLiteral("map to guest"), QStringLiteral("Bad User"));
    line(QStringLiteral("guest account"), guestAccount());
    line(QStringLiteral("load printers"), QStringLiteral("no"));
    line(QStringLiteral("printing"), QStringLiteral("bsd"));
    line(QStringLiteral("printcap name"), QStringLiteral("/dev/null"));
    line(QStringLiteral("disable spoolss"), QStringLiteral("yes"));
    line(QStringLiteral("usershare max shares"), QStringLiteral("0"));
    line(QStringLiteral("usershare path"), QString());
    line(QStringLiteral("registry shares"), QStringLiteral("no"));
    line(QStringLiteral("private dir"), folder + QStringLiteral("/private"));
    line(QStringLiteral("lock directory"), folder + QStringLiteral("/lock"));
    line(QStringLiteral("state directory"), folder + QStringLiteral("/state"));
    line(QStringLiteral("cache directory"), folder + QStringLiteral("/cache"));
    line(QStringLiteral("pid directory"), folder + QStringLiteral("/pid"));
    line(QStringLiteral("ncalrpc dir"), folder + QStringLiteral("/ncalrpc"));
    line(QStringLiteral("binddns dir"), folder + QStringLiteral("/binddns"));
    line(QStringLiteral("smb passwd file"), folder + QStringLiteral("/private/smbpasswd"));
    QList<Share> shares = m_addedShares;
    for (const Share& configured : m_configuredShares) {
        if (std::none_of(shares.cbegin(), shares.cend(), [&](const Share& added) {
                return added.name.compare(configured.name, Qt::CaseInsensitive) == 0;
            }))
            shares.prepend(configured);
    }
    // Samba separates the patterns with "/"; one holding it, or a control
    // character, cannot be written and is left out.
    QString vetoed;
    for (const QString& pattern : hooks().vetoedNames) {
        if (pattern.isEmpty() || pattern.contains(QLatin1Char('/'))
            || std::any_of(pattern.begin(), pattern.end(), [](QChar c) { return c.unicode() < 0x20; })) {
            qCWarning(lcSharing).noquote()
                << "vetoed name refused:" << pattern.toUtf8().toPercentEncoding(" ");
            continue;
        }
        vetoed += QLatin1Char('/') + pattern;
    }
    for (const Share& share : shares) {
        text += QStringLiteral("\n[%1]\n").arg(share.name);
        if (!vetoed.isEmpty()) {
            line(QStringLiteral("veto files"), vetoed + QLatin1Char('/'));
            // A folder holding only vetoed files can still be deleted.
            line(QStringLiteral("delete veto files"), QStringLiteral("yes"));
        }
        line(QStringLiteral("path"), share.path);
        line(QStringLiteral("comment"), share.comment);
        line(QStringLiteral("guest ok"), QStringLiteral("yes"));
        line(QStringLiteral("read only"), QStringLiteral("no"));
        line(QStringLiteral("wide links"), QStringLiteral("no"));
        line(QStringLiteral("follow symlinks"), QStringLiteral("yes"));
        // New files are plain documents, not programs: no archive bit mapped
        // to the owner's execute bit, and the modes of a file or folder made
        // here by the user (smbd applies no umask of its own).
        line(QStringLiteral("map archive"), QStringLiteral("no"));
        line(QStringLiteral("create mask"), octal(0644 & ~mask));
        line(QStringLiteral("directory mask"), octal(0755 & ~mask));
    }
    ReplacingFile file(configurationPath());
    // Readable by smbd alone, whatever the folder around it lets through.
    file.setMode(0600);
    QString reason;
    if (!file.open())
        reason = file.errorString();
    else if (!writeWhole(file.device(), text.toUtf8(), &reason))
        file.cancel(); // the server keeps the configuration it has
    else if (!file.commit())
        reason = file.errorString();
    if (!reason.isEmpty())
        return fail(
            error, errnoCode(EIO), QStringLiteral("Cannot write %1: %2").arg(configurationPath(), reason));
    return true;
}

bool SambaSmbKit::addShare(const QString& name, const QString& path, int printQueue, const QString& comment)
{
    Q_UNUSED(printQueue);
    if (!SmbNames::isValidShareName(name) || !SmbNames::isValidSharePath(path)
        || !SmbNames::isValidComment(comment)) {
        qCWarning(lcSharing).noquote() << "share refused:" << name.toUtf8().toPercentEncoding(" ");
        return false;
    }
    std::lock_guard lock(m_mutex);
    bool replaced = false;
    for (Share& share : m_addedShares) {
        if (share.name.compare(name, Qt::CaseInsensitive) == 0) {
            share = {name, path, comment};
            replaced = true;
        }
    }
    if (!replaced)
        m_addedShares.append({name, path, comment});
    const pid_t pid = m_pid;
    if (pid > 0) {
        if (!writeConfiguration(nullptr))
            return false;
        ::kill(pid, SIGHUP); // smbd reloads its configuration
    }
    return true;
}

bool SambaSmbKit::checkProgram(Error* error)
{
    if (m_program.isEmpty())
        return fail(error, errnoCode(ENOENT), QStringLiteral("smbd is not installed"));
    return true;
}

bool SambaSmbKit::runServerLoop(Error* error)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_serverLoopRunning)
            return fail(error, errnoCode(EBUSY), QStringLiteral("The server runs already"));
        m_serverLoopRunning = true;
        m_stopRequested = false;
    }
    auto finish = [this](bool ok) {
        std::lock_guard lock(m_mutex);
        m_serverLoopRunning = false;
        m_pid = 0;
        m_activePort = 0;
        m_changed.notify_all();
        return ok;
    };
    if (!checkProgram(error))
        return finish(false);
    bool folderMade = false;
    {
        std::lock_guard lock(m_mutex);
        folderMade = makeFolder(error);
    }
    if (!folderMade || !choosePort(error))
        return finish(false);
    readConfiguredShares();
    {
        std::lock_guard lock(m_mutex);
        if (!writeConfiguration(error))
            return finish(false);
    }

    const QByteArray program = QFile::encodeName(m_program);
    const QByteArray configuration = QFile::encodeName(configurationPath());
    const QByteArray logFolder = QFile::encodeName(m_folder + QStringLiteral("/log"));
    std::vector<const char*> argv {program.constData(), "--foreground", "--no-process-group",
        "--debug-stdout", "-s", configuration.constData(), "-l", logFolder.constData(), nullptr};
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return finish(fail(error, errnoCode(errno), QStringLiteral("Cannot make a pipe")));
    const pid_t parent = ::getpid();
    // smbd starts only once the SIGTERM handler can stop it.
    std::optional<SignalSafeChange> change(std::in_place, *this);
    if (!change->allowed()) {
        ::close(output[0]);
        ::close(output[1]);
        return finish(fail(error, errnoCode(ECANCELED), QStringLiteral("The program is ending")));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. smbd ends with the thread
        // that started it (this loop's), hence with the process.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        // A group of its own: smbd signals its whole process group when it ends.
        ::setsid();
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        const int input = ::open("/dev/null", O_RDONLY);
        ::dup2(input, 0);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        ::closefrom(3);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    const int forkError = errno;
    if (pid > 0)
        m_pid = pid;
    change.reset();
    ::close(output[1]);
    if (pid < 0) {
        ::close(output[0]);
        return finish(fail(error, errnoCode(forkError), QStringLiteral("Cannot start smbd")));
    }
    qCInfo(lcSharing) << "smbd started, pid" << pid << "port" << m_activePort.load();
    const bool ok = serve(output[0], error);
    ::close(output[0]);
    endHelpers();
    removeFolder();
    if (hooks().serverClosed)
        hooks().serverClosed();
    return finish(ok);
}

bool SambaSmbKit::serve(int outputFd, Error* error)
{
    const pid_t pid = m_pid;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QElapsedTimer sinceTerm;
    bool ready = false;
    bool outputOpen = true;
    bool timedOut = false;
    QByteArray pending;
    int status = 0;
    for (;;) {
        if (outputOpen) {
            pollfd item {outputFd, POLLIN, 0};
            if (::poll(&item, 1, ready ? kPollMs : kReadyPollMs) > 0) {
                char buffer[4096];
                const ssize_t n = ::read(outputFd, buffer, sizeof buffer);
                if (n > 0) {
                    pending.append(buffer, n);
                    int end;
                    while ((end = pending.indexOf('\n')) >= 0) {
                        const QByteArray text = pending.left(end).trimmed();
                        if (!text.isEmpty())
                            qCDebug(lcSharing).noquote() << "smbd:" << QString::fromUtf8(text);
                        pending.remove(0, end + 1);
                    }
                } else if (n == 0) {
                    outputOpen = false;
                }
            }
        } else {
            QThread::msleep(ready ? kPollMs : kReadyPollMs);
        }
        if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        bool stopNow = false;
        {
            std::lock_guard lock(m_mutex);
            stopNow = m_stopRequested;
        }
        if (!ready && !stopNow) {
            if (isAccepting()) {
                ready = true;
                qCInfo(lcSharing) << "smbd accepts connections on port" << m_activePort.load();
                if (m_publisher || (m_publisher = BonjourPublisher::createDefault()))
                    m_publisher->publish(
                        QStringLiteral("_smb._tcp."), QStringLiteral("local."), QString(), m_activePort);
                if (hooks().serverReady)
                    hooks().serverReady();
            } else if (sinceStart.elapsed() > m_readyTimeoutMs) {
                timedOut = true;
                std::lock_guard lock(m_mutex);
                m_stopRequested = stopNow = true;
            }
        }
        if (stopNow && !sinceTerm.isValid()) {
            ::kill(pid, SIGTERM);
            sinceTerm.start();
        } else if (sinceTerm.isValid() && sinceTerm.elapsed() > kStopTimeoutMs) {
            ::kill(pid, SIGKILL);
        }
    }
    if (ready && m_publisher)
        m_publisher->unpublish();
    bool asked = false;
    {
        std::lock_guard lock(m_mutex);
        asked = m_stopRequested;
    }
    qCInfo(lcSharing) << "smbd ended" << (WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
    if (timedOut)
        return fail(error, errnoCode(ETIMEDOUT),
            QStringLiteral("The server did not accept connections within %1 s").arg(m_readyTimeoutMs / 1000));
    if (!asked) {
        const QString last = QString::fromUtf8(pending.trimmed().right(200));
        return fail(error, errnoCode(ECHILD),
            WIFEXITED(status) && WEXITSTATUS(status) == 127
                ? QStringLiteral("Cannot run %1").arg(m_program)
                : QStringLiteral("smbd ended unexpectedly%1")
                      .arg(last.isEmpty() ? QString() : QStringLiteral(": ") + last));
    }
    return true;
}

bool SambaSmbKit::isAccepting() const
{
    in_addr address {};
    if (!toAddress(listenAddress(), &address))
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in socketAddress {};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(m_activePort);
    socketAddress.sin_addr = address;
    const bool connected
        = ::connect(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) == 0;
    ::close(fd);
    return connected;
}

void SambaSmbKit::endHelpers()
{
    // samba-dcerpcd, started by smbd for share listings, leaves smbd's
    // session and would outlive it by up to a minute.
    if (!m_helperPidFile[0])
        return;
    const pid_t helper = readPid(m_helperPidFile);
    if (helper <= 0)
        return;
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(helper));
    if (!commandLine.open(QIODevice::ReadOnly)
        || !commandLine.readAll().contains(QFile::encodeName(m_folder)))
        return; // not ours (any more)
    ::kill(helper, SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (::kill(helper, 0) == 0 && waited.elapsed() < kHelperStopMs)
        QThread::msleep(20);
    if (::kill(helper, 0) == 0)
        ::kill(helper, SIGKILL);
}

bool SambaSmbKit::stopServer(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (!m_serverLoopRunning)
        return true;
    m_stopRequested = true;
    if (m_changed.wait_for(
            lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_serverLoopRunning; }))
        return true;
    if (const pid_t pid = m_pid; pid > 0)
        ::kill(pid, SIGKILL);
    return m_changed.wait_for(
        lock, std::chrono::milliseconds(kHelperStopMs + 1000), [this] { return !m_serverLoopRunning; });
}

void SambaSmbKit::stopFromSignalHandler() noexcept
{
    // Nothing the handler reads changes from here on; a change under way on
    // another thread is waited for.
    m_terminating = true;
    const timespec step {0, kSignalWaitStepNs};
    for (int waited = 0; m_signalSafeChanges.load() > 0 && waited < kSignalWaitSteps; ++waited)
        ::nanosleep(&step, nullptr);
    const pid_t pid = m_pid;
    if (pid > 0)
        ::kill(pid, SIGTERM);
    if (m_helperPidFile[0]) {
        if (const pid_t helper = readPid(m_helperPidFile); helper > 0)
            ::kill(helper, SIGTERM);
    }
    if (!m_folderPath[0])
        return;
    // smbd writes its databases until it ends: the folder goes after it. The
    // server loop may have reaped it already (ECHILD).
    if (pid > 0) {
        for (int waited = 0; waited < kSignalWaitSteps; ++waited) {
            const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
            if (ended == pid || (ended < 0 && errno == ECHILD))
                break;
            ::nanosleep(&step, nullptr);
        }
    }
    // Removed here whatever the server loop's own removal has reached: the
    // process ends right after this.
    removeFolderUntilGone(m_folderPath);
}

} // namespace platform
