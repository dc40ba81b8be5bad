#pragma once

#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "FtpCommandReader.h"
#include "FtpReplies.h"
#include "FtpTransfer.h"
#include "net/AsyncSocket.h"

class BISFtpConnection;

// What a session needs of the server that owns it (BISFtpServer): its root,
// its user table, and someone to tell of the session's events.
class BISFtpConnectionHost
{
public:
    virtual ~BISFtpConnectionHost();
    // The root for users without an entry of their own; null when none.
    virtual QString rootDir() const = 0;
    virtual bool checkUserName(
        const QString& name, QString* password, QString* path, bool* allowOutBrowsing) const = 0;
    // The control connection has closed; the host drops the session.
    virtual void connectionDidClose(BISFtpConnection* connection) = 0;
    virtual void connectionDidLogin(BISFtpConnection* connection, const QString& user) = 0;
    virtual void connectionDidChangeDirectoryStructure(const QString& path) = 0;
    // A client removed the file at `path`; the host carries out what goes
    // with it.
    virtual void connectionDidRemoveFile(const QString& path) = 0;
    // Renames or moves the item at `fromPath` to `toPath` with what goes with
    // it, never replacing an item; false with the reason when refused or
    // failed, and then nothing has moved.
    virtual bool moveItem(const QString& fromPath, const QString& toPath, platform::Error* error) = 0;
    // An upload changed the existing file at `path`.
    virtual void connectionDidReplaceFile(const QString& path) = 0;
    // An interrupted upload to `target` left what arrived in the hidden file
    // `partial`: kept for a while for a client that resumes it, then removed.
    // One kept earlier for the same target is removed.
    virtual void keepPartialUpload(const QString& target, const QString& partial) = 0;
    // The size of the partial upload kept for `target`; -1 when none.
    virtual qint64 partialUploadSize(const QString& target) const = 0;
    // The partial upload kept for `target`, no longer kept by the host (the
    // caller takes it over); empty when none.
    virtual QString takePartialUpload(const QString& target) = 0;
    // Removes the partial uploads kept for `path` or for anything below it.
    virtual void dropPartialUploads(const QString& path) = 0;
    virtual void connectionDidStartTransfer(const QString& user, const QString& filePath, bool upload) = 0;
    virtual void connectionDidFinishTransfer(
        const QString& user, const QString& filePath, bool upload, bool abortedOrErrorOccurred)
        = 0;
};

// How long each phase of a session may wait for its client (milliseconds;
// 0: for ever). The defaults are the usual servers': an idle session and a
// stalled transfer 300 s, a data connection not opened 60 s.
struct FtpDeadlines
{
    int idleMs = 300000;
    int dataConnectMs = 60000;
    int stallMs = 300000;
};

// One FTP session: reads the control connection's commands, answers them
// (RFC 959 with RFC 2428, 3659 and 2640), and runs its data connection.
// Lives on the main thread; file bytes move on the socket layer's pump
// thread. Every path a client names is confined to the session's root.
// Defined by concern: the session, its commands and login here
// (BISFtpConnection.cpp), the data connection and transfers
// (BISFtpConnectionTransfer.cpp), names and listings
// (BISFtpConnectionFileCommands.cpp).
class BISFtpConnection : public QObject, private platform::AsyncSocketDelegate
{
    Q_OBJECT

public:
    enum TransferMode {
        kTransferPassive = 0,
        kTransferExtendedPassive = 1,
        kTransferPort = 2,
        kTransferExtendedPort = 4
    };

    // Takes the accepted control connection and sends the welcome reply.
    BISFtpConnection(BISFtpConnectionHost* server, std::unique_ptr<platform::AsyncSocket> socket);
    ~BISFtpConnection() override;

    // Ends the session at once: a transfer stops (an unfinished upload is
    // reported to the host) and both connections close.
    void close();

    // A session without a command for the idle time (and no transfer making
    // progress) is told 421 and closed. A data connection not opened in
    // time is dropped (a transfer waiting for it ends with 425); a transfer
    // without progress for the stall time closes the session with 421.
    void setDeadlines(const FtpDeadlines& deadlines);

    QString baseDir() const { return m_baseDir; }
    QString remoteHost() const { return m_remoteHost; }
    quint16 remotePort() const { return m_remotePort; }
    QHostAddress remoteHostAddress() const { return m_socket->peerAddress(); }

private:
    using Handler = QByteArray (BISFtpConnection::*)();
    struct CommandEntry
    {
        Handler handler;
        bool needsLogin;
    };
    static const QHash<QString, CommandEntry>& commandTable();

    // Socket events.
    void socketDidAccept(
        platform::AsyncSocket* listener, std::unique_ptr<platform::AsyncSocket> socket) override;
    void socketDidConnect(platform::AsyncSocket* socket) override;
    void socketDidRead(platform::AsyncSocket* socket, const QByteArray& data, long tag) override;
    void socketDidWrite(platform::AsyncSocket* socket, long tag) override;
    void socketDidDisconnect(platform::AsyncSocket* socket, const QString& error) override;

    // Command reading.
    void processLines();
    // Whether commands other than ABOR and STAT wait (during an upload).
    bool holdsCommands() const;
    // Runs the commands that waited, from the event loop.
    void processHeldCommandsLater();
    QByteArray transferStatus() const;
    // More of the replies waits than the client is allowed to leave unread.
    bool repliesBacklogged() const;
    void processCommand(const FtpCommandReader::Line& line);
    void writeReply(const QByteArray& reply);
    void askForNextRead();

    // Data connection.
    bool openDataConnectionForPassiveMode();
    bool openDataConnectionForPortMode();
    // Drops the data connection or listener; a transfer on it ends with 426.
    void abortDataConnection();
    void discardDataSocket();
    void maybeStartTransfer();
    void dataConnectionEnded(const QString& error);
    // Completes an upload whose data has ended and is on the disk, unless
    // the client has gone or given it up meanwhile.
    void settleUpload(quint64 upload, bool flushed);
    // Starts the disk's write-back of what an upload has written so far.
    void writeBackReceived();
    // Ends the transfer with 226, or when failed with `failureReply` (426
    // when empty).
    void finishTransfer(bool failed, const QByteArray& failureReply = {});
    void commitUpload();
    // Ends the upload with 226, or when failed with `failureReply` (426 when
    // empty); `named` tells that the new file took its name all the same.
    void finishUpload(bool ok, const QByteArray& failureReply, bool named);
    // The reply for an upload whose file write failed with `error`; empty for 0.
    QByteArray writeErrorReply(int error) const;
    void closeIfQuitDuringTransfer();
    void closeFiles(bool failed);
    // Drops the data connection and any transfer, telling of an unfinished upload.
    void endTransfers();
    void setDirection(TransferDirection direction);
    void cancelListing();
    void idleTimeout();
    // Starts the deadlines of a transfer that begins.
    void watchDataDeadlines();
    void checkDataDeadlines();
    // Tells the client 421 and closes the session.
    void closeForTimeout(FtpReply reply);
    bool isLoggedIn() const { return m_userOk && m_passOk; }

    // Paths.
    QString fileNameFromArgs() const;
    QString fullFileNameFromArgs() const;
    QString fullPath(const QString& argument) const;
    // The real path below the root (ftpConfinedPath), or the path as it is
    // for a user allowed out of it; nullopt for a document's companion.
    std::optional<QString> confinedPath(const QString& path, bool itemItself = false) const;
    QString getRelativeCurrentDir() const;
    QString convertDirToRelative(const QString& path) const;
    void resetUserFtpToDefaults();
    void notifyAboutDirStructureChanges(const QString& path);

    // Replies.
    QByteArray dataReply(const char* modeWord) const;
    // The refusal of a file the user may not reach (`path` empty) or whose
    // status cannot be read (450 where trying again may help); empty when
    // `st` holds the status.
    QByteArray statusOrRefusal(const std::optional<QString>& path, struct stat* st) const;
    // 450 for an error that may pass (busy, out of descriptors), 550 otherwise.
    static QByteArray fileErrorReply(int error);

    // TYPE, STRU and MODE: the one argument sets `setting` to the value
    // `served` gives it; one of `known` is refused as not implemented,
    // anything else as invalid.
    QByteArray chooseSetting(int* setting, std::initializer_list<std::pair<QLatin1String, int>> served,
        std::initializer_list<QLatin1String> known);

    // Command handlers.
    QByteArray dispatch_USER();
    QByteArray dispatch_PASS();
    QByteArray dispatch_ACCT();
    QByteArray dispatch_SMNT();
    QByteArray dispatch_REIN();
    QByteArray dispatch_QUIT();
    QByteArray dispatch_CWD();
    QByteArray dispatch_CDUP();
    QByteArray dispatch_PWD();
    QByteArray dispatch_PORT();
    QByteArray dispatch_PASV();
    QByteArray dispatch_EPSV();
    QByteArray dispatch_EPRT();
    QByteArray dispatch_TYPE();
    QByteArray dispatch_STRU();
    QByteArray dispatch_MODE();
    QByteArray dispatch_OPTS();
    QByteArray dispatch_RETR();
    QByteArray dispatch_STOR();
    QByteArray dispatch_APPE();
    QByteArray dispatch_ABOR();
    QByteArray dispatch_ALLO();
    QByteArray dispatch_REST();
    QByteArray dispatch_RNFR();
    QByteArray dispatch_RNTO();
    QByteArray dispatch_DELE();
    QByteArray dispatch_RMD();
    QByteArray dispatch_MKD();
    QByteArray dispatch_LIST();
    QByteArray dispatch_NLST();
    QByteArray dispatch_FEAT();
    QByteArray dispatch_SIZE();
    QByteArray dispatch_SITE();
    QByteArray dispatch_SYST();
    QByteArray dispatch_HELP();
    QByteArray dispatch_NOOP();
    QByteArray dispatch_MDTM();
    QByteArray dispatchNotImplemented();

    QByteArray receiveFile(bool append);
    QByteArray startListing(bool names);
    // A piece of the listing numbered `number`; the last one ends it, and
    // `failed` ends it as incomplete.
    void listingPiece(quint64 number, const QByteArray& text, bool last, bool failed);
    QByteArray activeMode(const FtpCommandReader::DataAddress& address, int mode);

    // Sockets.
    BISFtpConnectionHost* m_server;
    std::unique_ptr<platform::AsyncSocket> m_socket;
    std::unique_ptr<platform::AsyncSocket> m_dataSocket;
    bool m_dataSocketIsListener = false;
    bool m_dataConnectionDidConnected = false;
    QString m_dataAddress;
    quint16 m_dataPort = 20;
    QHostAddress m_dataHostAddress;
    QString m_remoteHost;
    quint16 m_remotePort = 0;

    // Command.
    FtpCommandReader m_reader;
    std::deque<FtpCommandReader::Line> m_heldLines;
    QString m_command;
    QStringList m_commandArgs;
    QString m_commandArgsAsSingleString;
    long m_nextReplyTag = 1;

    // The transfer under way, from its command to its end.
    FtpTransfer m_transfer;

    // Login.
    QString m_user = QStringLiteral("anonymous");
    QString m_password;
    bool m_userOk = false;
    bool m_passOk = false;
    bool m_anonymousLogin = false;
    bool m_allowOutBrowsing = false;
    bool m_preAllowOutBrowsing = false;
    QString m_baseDir;
    QString m_currentDir;

    // Transfer parameters.
    int m_typeMode = 0;
    int m_fileStructure = 0;
    int m_transmissionMode = 0;
    int m_transferMode = kTransferPassive;
    qint64 m_restartOffset = -1;
    bool m_utf8EncodingForPaths = false;
    bool m_utf8EncodingForNLST = false;

    // Session state.
    bool m_closeAfterResponseWritten = false;
    bool m_closing = false;
    QTimer m_writeBackTimer;
    QTimer m_idleTimer;
    FtpDeadlines m_deadlines {0, 0, 0};
    QTimer m_dataDeadlineTimer;
    qint64 m_idleProgressMark = -1; // bytes moved at the idle time's last look
    QString m_renameFrom;
    int m_filesTransferred = 0;
    quint64 m_bytesTransferred = 0;
};
