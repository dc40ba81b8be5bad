#pragma once

#include <QString>

class BISFtpServer;

// Told of the FTP server's and its sessions' events, always on the main
// thread. Every operation defaults to nothing.
class BISFtpServerDelegate
{
public:
    virtual ~BISFtpServerDelegate();

    virtual void ftpServerStarted(BISFtpServer* server);
    virtual void ftpServerStopped(BISFtpServer* server);
    // A command created, removed or moved something in the folder.
    virtual void ftpServerDidChangedDirectoryStructure(BISFtpServer* server, const QString& path);
    virtual void ftpServerDidAcceptConnection(
        BISFtpServer* server, const QString& hostAddr, quint16 hostPort);
    virtual void ftpServerDidCloseConnection(BISFtpServer* server, const QString& hostAddr, quint16 hostPort);
    virtual void ftpServerDidUserLogin(
        BISFtpServer* server, const QString& user, const QString& hostAddr, quint16 hostPort);
    virtual void ftpServerDidUserUploadStarted(
        BISFtpServer* server, const QString& user, const QString& filePath);
    virtual void ftpServerDidUserUploadFinished(
        BISFtpServer* server, const QString& user, const QString& filePath, bool abortedOrErrorOccurred);
    virtual void ftpServerDidUserDownloadStarted(
        BISFtpServer* server, const QString& user, const QString& filePath);
    virtual void ftpServerDidUserDownloadFinished(
        BISFtpServer* server, const QString& user, const QString& filePath, bool abortedOrErrorOccurred);
};
