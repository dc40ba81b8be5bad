/*
 * Runs the shared-folder service as a chain of background steps. startSharing only sets the flags
 * and asks for the host addresses. When the addresses arrive, hostAddressResolved queues
 * activateSharing on the global queue. activateSharing starts the kit's name daemon and server
 * loops on their own serial queues, then waits on m_changed until the kit hooks report that each
 * one runs. The running flags, server error, addresses, follower and step count are shared across
 * threads under m_mutex. Every outcome is published as the Context prompt message, followed by a
 * sharing notification sent by this object.
 */
#include "SMBManager.h"

#include <QCoreApplication>

#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "sharing/SMBGuestFollower.h"
#include "sharing/SharingManager.h"
#include "sharing/SmbKitHooks.h"
#include "sharing/localhostAddresses.h"
#include "smb/SambaSmbKit.h"

SMBManager& SMBManager::shared()
{
    static SMBManager* manager = new SMBManager; // never released
    return *manager;
}

SMBManager::SMBManager()
    : m_kit(std::make_unique<platform::SambaSmbKit>())
    // Never destroyed: their loops may hold them until the process ends.
    , m_daemonQueue(new platform::DispatchQueue(QStringLiteral("smbDaemonQueue")))
    , m_serverQueue(new platform::DispatchQueue(QStringLiteral("smbServerQueue")))
{
    // The hooks are installed before any loop can run, so the kit's first ready signal already
    // updates the flags.
    installKitHooks();
    // Heard at once on the resolving thread (observed for no object): the
    // addresses are taken under the lock, and a start waiting for them goes on.
    m_resolvedObservation = platform::NotificationCenter::defaultCenter().addObserver(nullptr,
        localhostAddresses::resolvedNotification(), nullptr,
        [this](const platform::Notification& n) { hostAddressResolved(n); });
    // Without an application object no quit hook is set. With one, quitting ends the server loop
    // through stopServer.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { stopServer(); });
}

SMBManager::~SMBManager()
{
    platform::NotificationCenter::defaultCenter().removeObservation(m_resolvedObservation);
}

void SMBManager::installKitHooks()
{
    platform::SmbKitHooks hooks = smbKitHooks();
    // The flag is set and the waiters are woken under the mutex, before the default hook runs, so
    // the wait in activateSharing sees the server accepting connections.
    hooks.serverReady = [this] {
        {
            std::lock_guard lock(m_mutex);
            m_serverRunning = true;
            m_changed.notify_all();
        }
        udDefServerReady();
    };
    hooks.daemonStarted = [this] {
        {
            std::lock_guard lock(m_mutex);
            m_daemonRunning = true;
            m_changed.notify_all();
        }
        udDefDaemonStarted();
    };
    m_kit->setHooks(std::move(hooks));
}

// Stops the current kit's server and daemon and waits for both queues to drain, so no loop still
// uses the old kit. Hooks belong to a kit, so they are installed again on the new one.
void SMBManager::setKit(std::unique_ptr<platform::SmbKit> kit)
{
    if (m_kit)
        m_kit->stopServer();
    if (m_daemonRunning) {
        m_kit->stopDaemon();
        m_daemonQueue->waitUntilIdle();
        m_daemonRunning = false;
    }
    m_serverQueue->waitUntilIdle();
    m_kit = std::move(kit);
    installKitHooks();
}

QString SMBManager::localAddress() const
{
    std::lock_guard lock(m_mutex);
    return m_localAddress;
}

QVariantMap SMBManager::addresses() const
{
    std::lock_guard lock(m_mutex);
    return m_addresses;
}

// A repeated call returns at once. The start goes on in hostAddressResolved once the address
// look-up answers.
void SMBManager::startSharing()
{
    if (m_sharingEnabled)
        return;
    m_busy = true;
    m_sharingEnabled = true;
    localhostAddresses::listInBackground();
}

void SMBManager::stopSharing()
{
    if (!m_sharingEnabled)
        return;
    m_busy = true;
    m_sharingEnabled = false;
    // Runs off the main thread because stopServer may wait up to kStopTimeoutMs for the loop to
    // end. The empty line clears the status.
    runInBackground([this] {
        stopServer();
        m_busy = false;
        publish(QString(), false);
    });
}

// An empty primary address turns sharing off. Otherwise a start goes on only while one is pending
// (busy and enabled), and the exchange lets only the first resolution launch it. Later resolutions
// only refresh the addresses and post.
void SMBManager::hostAddressResolved(const platform::Notification& notification)
{
    const QString address = notification.userInfo.value(localhostAddresses::primaryKey()).toString();
    {
        std::lock_guard lock(m_mutex);
        m_addresses = notification.userInfo;
        m_localAddress = address;
    }
    bool activate = false;
    if (address.isEmpty()) {
        Context::current()->setPromptMessage(QStringLiteral("WiFi: No Connection !\n"));
        m_busy = false;
        m_sharingEnabled = false;
    } else if (m_busy && m_sharingEnabled && !m_activating.exchange(true)) {
        Context::current()->setPromptMessage(
            Localization::localizedString(QStringLiteral("Initializing Share. Please wait...")));
        activate = true;
    }
    platform::NotificationCenter::defaultCenter().post(SharingManager::sharingUpdatedNotification(), this);
    // After the post, so that observers see the "Initializing" line before the start's own.
    if (activate)
        runInBackground([this] { activateSharing(); });
}

// The step is counted under the mutex before it is queued, so a waitUntilIdle right after this
// call cannot see zero before the step has run.
void SMBManager::runInBackground(std::function<void()> step)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_backgroundSteps;
    }
    platform::DispatchQueue::global().async([this, step = std::move(step)] {
        step();
        std::lock_guard lock(m_mutex);
        --m_backgroundSteps;
        m_changed.notify_all();
    });
}

void SMBManager::waitUntilIdle()
{
    // Address look-ups come first because their answer can queue another background step.
    localhostAddresses::waitUntilIdle();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_backgroundSteps == 0; });
}

// Each wait is bounded by m_startTimeoutMs and also ends when sharing is switched off. With 15000
// ms, a server that never accepts gives "within 15 s".
void SMBManager::activateSharing()
{
    const auto deadline = std::chrono::milliseconds(m_startTimeoutMs);
    if (!m_daemonRunning) {
        startDaemon();
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, deadline, [this] { return m_daemonRunning.load() || !m_sharingEnabled; });
    }
    if (!m_sharingEnabled) { // stopped meanwhile; the stop publishes
        m_activating = false;
        return;
    }
    if (!m_daemonRunning) {
        failStart(QStringLiteral("The name daemon did not start."));
        return;
    }
    startServer();
    QString error;
    {
        std::unique_lock lock(m_mutex);
        // settled is false only on timeout. A loop that ended (m_serverLoopActive false) without
        // running leaves m_serverError as the reason. An empty reason becomes "The server ended."
        // below.
        const bool settled = m_changed.wait_for(lock, deadline,
            [this] { return m_serverRunning.load() || !m_serverLoopActive || !m_sharingEnabled; });
        if (!m_serverRunning)
            error = !settled ? QStringLiteral("The server did not accept connections within %1 s.")
                                   .arg(m_startTimeoutMs / 1000)
                             : m_serverError;
    }
    if (!m_sharingEnabled) { // stopped meanwhile; the stop publishes
        m_activating = false;
        return;
    }
    if (!error.isNull() || !m_serverRunning) {
        failStart(error.isEmpty() ? QStringLiteral("The server ended.") : error);
        return;
    }
    // A refused share is no sharing: the line says why, and nothing runs.
    if (const QString refused = addShares(); !refused.isNull()) {
        failStart(refused);
        return;
    }
    {
        // The follower is built outside the lock, and only the hand-over is locked so that
        // stopServer can take it from another thread.
        auto follower = std::make_unique<SMBGuestFollower>(sharedFolders());
        std::lock_guard lock(m_mutex);
        m_follower = std::move(follower);
    }
    m_busy = false;
    m_activating = false;
    const quint16 port = m_kit->port();
    m_port = port;
    const QString address = localAddress();
    publish(port == platform::SmbKit::kDefaultPort
            ? QStringLiteral("Sharing @ \\\\%1").arg(address)
            : QStringLiteral("Sharing @ smb://%1:%2").arg(address).arg(port),
        false);
}

// Clears every flag so that a later startSharing passes its guard. The reason goes out as an error
// notification.
void SMBManager::failStart(const QString& reason)
{
    qCWarning(lcSharing).noquote() << "SMB server did not start:" << reason;
    stopServer();
    m_sharingEnabled = false;
    m_busy = false;
    m_activating = false;
    publish(QStringLiteral("Error starting SMB Server: %1").arg(reason), true);
}

void SMBManager::startDaemon()
{
    if (m_daemonRunning)
        return;
    // m_daemonRunning becomes true only through the daemonStarted hook and false when the loop
    // returns.
    m_daemonQueue->async([this] {
        qCInfo(lcSharing) << "Starting...";
        m_kit->runDaemonLoop(); // returns only when the daemon ends
        m_daemonRunning = false;
    });
}

void SMBManager::startServer()
{
    {
        // Marked active under the lock before queueing, so a second call queues no second loop and
        // stopServer waits for this one even before it starts.
        std::lock_guard lock(m_mutex);
        if (m_serverLoopActive)
            return;
        m_serverLoopActive = true;
        m_serverError.clear();
    }
    m_serverQueue->async([this] {
        platform::SmbKit::installTerminateHandler(m_kit.get());
        platform::Error error;
        // A stop that came before this block ran has nothing to stop yet.
        bool ok = m_sharingEnabled && m_kit->startConfiguration(&error);
        if (ok)
            ok = m_kit->runServerLoop(&error); // returns only when the server ends
        // Runs whether or not the configuration started.
        m_kit->stopConfiguration();
        std::lock_guard lock(m_mutex);
        m_serverRunning = false;
        m_serverLoopActive = false;
        // The error text is kept only on failure. activateSharing reads it after its wait.
        if (!ok)
            m_serverError = error.description;
        m_changed.notify_all();
    });
}

// The follower is taken out under the lock and destroyed outside it, so it stops following before
// the server is asked to stop. The wait for the loop flag is bounded by kStopTimeoutMs.
void SMBManager::stopServer()
{
    std::unique_ptr<SMBGuestFollower> follower;
    {
        std::lock_guard lock(m_mutex);
        follower = std::move(m_follower);
    }
    follower.reset();
    m_kit->stopServer(platform::SmbKit::kStopTimeoutMs);
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(platform::SmbKit::kStopTimeoutMs),
        [this] { return !m_serverLoopActive; });
    m_serverRunning = false;
}

// The kit answers with a bool. On refusal this becomes a text naming the path, and on success a
// null string, which callers test with isNull.
QString SMBManager::addShare(const QString& name, const QString& path)
{
    if (m_kit->addShare(name, path, 0, name))
        return QString();
    return QStringLiteral("The folder %1 cannot be shared.").arg(path);
}

QStringList SMBManager::sharedFolders()
{
    if (Configuration::current().useICloud())
        return {Directory::iCloudHomeDirectory(), Directory::localHomeDirectory()};
    return {Directory::homeDirectory()};
}

QString SMBManager::addShares()
{
    if (Configuration::current().useICloud()) {
        const QString refused
            = addShare(QStringLiteral("iCloud Documents"), Directory::iCloudHomeDirectory());
        const QString alsoRefused
            = addShare(QStringLiteral("Local Documents"), Directory::localHomeDirectory());
        return refused.isNull() ? alsoRefused : refused;
    }
    return addShare(QStringLiteral("Documents"), Directory::homeDirectory());
}

// The line is set before posting so that observers read the new prompt.
void SMBManager::publish(const QString& line, bool isError)
{
    Context::current()->setPromptMessage(line);
    platform::NotificationCenter::defaultCenter().post(
        isError ? SharingManager::sharingErrorNotification() : SharingManager::sharingUpdatedNotification(),
        this);
}
