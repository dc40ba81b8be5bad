/*
 * Gives every delegate operation an empty body, so a subclass overrides only the server and
 * session events it needs and inherits doing nothing for the rest.
 */
#include "ftp/BISFtpServerDelegate.h"

// Virtual, so a delegate subclass deleted through a base pointer is destroyed completely.
BISFtpServerDelegate::~BISFtpServerDelegate() = default;

void BISFtpServerDelegate::ftpServerStarted(BISFtpServer*) { }
void BISFtpServerDelegate::ftpServerStopped(BISFtpServer*) { }
void BISFtpServerDelegate::ftpServerDidChangedDirectoryStructure(BISFtpServer*, const QString&) { }
void BISFtpServerDelegate::ftpServerDidAcceptConnection(BISFtpServer*, const QString&, quint16) { }
void BISFtpServerDelegate::ftpServerDidCloseConnection(BISFtpServer*, const QString&, quint16) { }
void BISFtpServerDelegate::ftpServerDidUserLogin(BISFtpServer*, const QString&, const QString&, quint16) { }
void BISFtpServerDelegate::ftpServerDidUserUploadStarted(BISFtpServer*, const QString&, const QString&) { }
// The flag is true when the upload was aborted or failed; the default ignores it like every other
// event.
void BISFtpServerDelegate::ftpServerDidUserUploadFinished(BISFtpServer*, const QString&, const QString&, bool)
{
}
void BISFtpServerDelegate::ftpServerDidUserDownloadStarted(BISFtpServer*, const QString&, const QString&) { }
void BISFtpServerDelegate::ftpServerDidUserDownloadFinished(
    BISFtpServer*, const QString&, const QString&, bool)
{
}
