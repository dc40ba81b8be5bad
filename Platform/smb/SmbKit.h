#pragma once

#include <cstddef>
#include <functional>

#include <QString>
#include <QStringList>

#include "foundation/Error.h"

namespace platform {

// What an SMB server kit asks its host. The kit fills its buffers through these
// with UTF-8 text ending in a NUL; a text that does not fit is refused by the
// host, never cut.
struct SmbKitHooks
{
    std::function<void()> serverReady; // clients can connect
    std::function<void()> serverClosed; // the server loop ended
    std::function<void()> daemonStarted;
    std::function<void()> daemonClosed;
    // Writes the workgroup; *isWorkgroup 1 (a workgroup, not a domain). Answers 1.
    std::function<int(char* name, std::size_t size, int* isWorkgroup)> getWorkgroup;
    // Writes the next configured share; answers 1, or 0 when none is left (the
    // next call starts again at the first).
    std::function<int(char* name, std::size_t nameSize, char* path, std::size_t pathSize, int* printQueue,
        char* comment, std::size_t commentSize)>
        getNextShare;
    std::function<int(char* name, std::size_t nameSize, char* path, std::size_t pathSize)> getNextMount;
    // Answers one of the SmbPasswordLookup values.
    std::function<int(
        const char* user, char* password, std::size_t size, int* isHashed, unsigned* userNumber)>
        getPassword;
    // A C error number as an SMB1 DOS error (class in the low 16 bits).
    std::function<unsigned(int error)> mapErrno;
    // Names in the shares that are neither listed nor opened, created,
    // renamed to or deleted by a client (wildcards "*" and "?"): the
    // application's own companions and temporary files.
    QStringList vetoedNames;
};

enum SmbPasswordLookup { SmbNoSuchUser = 2, SmbPasswordGiven = 4 };

// An SMB/CIFS file server. The daemon loop and the server loop each hold the
// thread that calls them until they end; everything else may be called from
// any thread.
class SmbKit
{
public:
    static constexpr quint16 kDefaultPort = 445;
    // Used instead of 445 when that port needs privileges we lack.
    static constexpr quint16 kFallbackPort = 4445;
    static constexpr int kStopTimeoutMs = 15000;

    virtual ~SmbKit();

    void setHooks(SmbKitHooks hooks) { m_hooks = std::move(hooks); }
    const SmbKitHooks& hooks() const { return m_hooks; }
    // Where to listen ("" every interface); set before the server starts.
    void setListenAddress(const QString& address) { m_listenAddress = address; }
    QString listenAddress() const { return m_listenAddress; }
    // 0: 445, or 4445 when 445 is refused for lack of privilege.
    void setPort(quint16 port) { m_port = port; }
    // The port in use while the server runs.
    virtual quint16 port() const = 0;

    // Reads the host's configuration (the workgroup).
    virtual bool startConfiguration(Error* error) = 0;
    virtual void stopConfiguration() = 0;

    // The name service loop: returns after stopDaemon().
    virtual void runDaemonLoop() = 0;
    virtual void stopDaemon() = 0;

    // Serves until stopServer() or a failure; calls serverReady once clients
    // can connect, serverClosed when it ends. False (with *error) when the
    // server could not start or ended without being asked to.
    virtual bool runServerLoop(Error* error) = 0;
    // Asks the server loop to end and waits for it at most timeoutMs; true
    // when it has ended (or never ran).
    virtual bool stopServer(int timeoutMs = kStopTimeoutMs) = 0;
    // Adds (or replaces) a share, also while the server runs. False when the
    // name, path or comment is refused.
    virtual bool addShare(const QString& name, const QString& path, int printQueue, const QString& comment)
        = 0;

    // Called from a signal handler: ends what the kit started outside the
    // process and removes its private files, using only async-signal-safe calls.
    virtual void stopFromSignalHandler() noexcept { }
    // Unless the program handles SIGTERM itself, SIGTERM stops the kit's
    // server (stopFromSignalHandler) and then ends the process.
    static void installTerminateHandler(SmbKit* kit);

protected:
    quint16 requestedPort() const { return m_port; }

private:
    SmbKitHooks m_hooks;
    QString m_listenAddress;
    quint16 m_port = 0;
};

} // namespace platform
