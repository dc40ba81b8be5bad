/*
 * Runs the kit's daemon and server loops without serving anything: each loop calls the hooks, then
 * blocks on one condition variable until its stop call sets a flag. One mutex guards the shares,
 * workgroup, serving flag and start count, so a test thread can read them while a loop blocks on
 * another thread.
 */
#include "support/FakeSmbKit.h"

#include "smb/SmbNames.h"

#include <cerrno>

namespace platform {

QList<FakeSmbKit::Share> FakeSmbKit::shares() const
{
    std::lock_guard lock(m_mutex);
    return m_shares;
}

QString FakeSmbKit::workgroup() const
{
    std::lock_guard lock(m_mutex);
    return m_workgroup;
}

bool FakeSmbKit::isServing() const
{
    std::lock_guard lock(m_mutex);
    return m_serving;
}

int FakeSmbKit::serverStarts() const
{
    std::lock_guard lock(m_mutex);
    return m_serverStarts;
}

bool FakeSmbKit::startConfiguration(Error*)
{
    // Zeroed so the workgroup reads as empty when no hook is set or the hook writes nothing.
    char name[64] = {};
    int isWorkgroup = 0;
    if (hooks().getWorkgroup)
        hooks().getWorkgroup(name, sizeof name, &isWorkgroup);
    std::lock_guard lock(m_mutex);
    m_workgroup = QString::fromUtf8(name);
    return true;
}

void FakeSmbKit::runDaemonLoop()
{
    if (hooks().daemonStarted)
        hooks().daemonStarted();
    std::unique_lock lock(m_mutex);
    // Cleared before waiting so a stop left over from an earlier run does not end this one at
    // once.
    m_stopDaemon = false;
    m_changed.wait(lock, [this] { return m_stopDaemon; });
    lock.unlock();
    if (hooks().daemonClosed)
        hooks().daemonClosed();
}

void FakeSmbKit::stopDaemon()
{
    std::lock_guard lock(m_mutex);
    m_stopDaemon = true;
    m_changed.notify_all();
}

bool FakeSmbKit::runServerLoop(Error* error)
{
    std::unique_lock lock(m_mutex);
    ++m_serverStarts;
    // The start is counted even when it fails; the failure carries EADDRINUSE and the description
    // the test set.
    if (!m_startError.isEmpty())
        return fail(error, Errno(EADDRINUSE), m_startError);
    m_shares.clear();
    m_serving = true;
    m_stopServer = false;
    // Released while the hooks run, because addShare takes the same non-recursive mutex.
    lock.unlock();
    if (hooks().getNextShare) {
        char name[256], path[4096], comment[256];
        int printQueue = 0;
        // The hook returns 1 for each share it fills in; any other value ends the list.
        while (
            hooks().getNextShare(name, sizeof name, path, sizeof path, &printQueue, comment, sizeof comment)
            == 1)
            addShare(
                QString::fromUtf8(name), QString::fromUtf8(path), printQueue, QString::fromUtf8(comment));
    }
    // With setNeverReady the ready hook is skipped, but the loop still waits for stopServer as
    // usual.
    if (!m_neverReady && hooks().serverReady)
        hooks().serverReady();
    lock.lock();
    m_changed.wait(lock, [this] { return m_stopServer; });
    m_serving = false;
    // Wakes stopServer, which is waiting for m_serving to turn false.
    m_changed.notify_all();
    lock.unlock();
    if (hooks().serverClosed)
        hooks().serverClosed();
    return true;
}

bool FakeSmbKit::stopServer(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_stopServer = true;
    m_changed.notify_all();
    // False when the loop did not leave its wait within timeoutMs.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_serving; });
}

bool FakeSmbKit::addShare(const QString& name, const QString& path, int, const QString& comment)
{
    // The same texts as the real kit refuses.
    if (!SmbNames::isValidShareName(name) || !SmbNames::isValidSharePath(path)
        || !SmbNames::isValidComment(comment))
        return false;
    std::lock_guard lock(m_mutex);
    m_shares.append({name, path, comment});
    return true;
}

} // namespace platform
