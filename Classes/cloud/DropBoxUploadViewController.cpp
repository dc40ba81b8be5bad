/*
 * Uploads a queue of local files to Dropbox one at a time, through a REST client that is created
 * only when a shared session exists. start checks the current file and the sign-in state, then
 * uploads at once, reports the service as not set up, or runs the base class's sign-in flow with
 * the session's URL handler. Each uploadedFile signal advances the base class's file index and
 * sends the next file; after the last file the upload completes. A failure ends the upload.
 */
#include "DropBoxUploadViewController.h"

#include <QDir>
#include <QFileInfo>

#include "core/Directory.h"
#include "core_ui/MainScreen.h"
#include "foundation/Log.h"
#include "services/DropboxRestClient.h"
#include "services/DropboxSession.h"

using namespace platform;

DropBoxUploadViewController::DropBoxUploadViewController(QObject* parent)
    : CloudUploadViewController(parent)
{
    DropboxSession* session = DropboxSession::sharedSession();
    // Without a session no client is made, so m_restClient stays null and start reports the
    // service as not set up.
    if (!session)
        return;
    m_restClient = new DropboxRestClient(session, this);
    connect(m_restClient, &DropboxRestClient::uploadProgress, this,
        [this](float progress, const QString&, const QString&) { updateProgress(progress); });
    connect(m_restClient, &DropboxRestClient::uploadedFile, this, [this](const QString&, const QString&) {
        // After the last file the bar is filled to 1.0 before completion is reported.
        if (!hasNextFile()) {
            updateProgress(1.0);
            uploadCompleted();
            return;
        }
        // Advancing the index first makes currentFile() return the next file for
        // uploadCurrentFile.
        setCurrentFileIndex(currentFileIndex() + 1);
        uploadCurrentFile();
    });
    connect(m_restClient, &DropboxRestClient::uploadFileFailed, this, [this](const Error& error) {
        qCWarning(lcCloud) << "Dropbox upload failed:" << error.description;
        uploadFailed();
    });
}

DropBoxUploadViewController::~DropBoxUploadViewController() = default;

QString DropBoxUploadViewController::logoName() const
{
    return QStringLiteral("dropBoxIcon");
}

bool DropBoxUploadViewController::isSignedIn() const
{
    DropboxSession* session = DropboxSession::sharedSession();
    return session && session->isLinked();
}

void DropBoxUploadViewController::start()
{
    setIsUploading(true);
    // An empty current file path fails the upload before any network step.
    if (currentFile().isEmpty()) {
        uploadFailed();
        return;
    }
    if (isSignedIn() && m_restClient) {
        uploadCurrentFile();
        return;
    }
    DropboxSession* session = DropboxSession::sharedSession();
    if (!session || !session->isConfigured()) {
        notSetUp(ServiceCredentials::Service::Dropbox);
        return;
    }
    // Each returned URL goes to the session. answered runs once the session has handled the URL,
    // or at once if the session does not take it.
    signIn(session, session && session->isConfigured(),
        [session](const QUrl& url, std::function<void()> answered) {
            const bool taken = session->handleOpenURL(url, [answered](bool linked) {
                // The places menu shows the new link's "Sign Out".
                if (MainScreen* main = linked ? MainScreen::shared() : nullptr)
                    main->refreshPlaces();
                answered();
            });
            if (!taken)
                answered();
        });
}

void DropBoxUploadViewController::uploadCurrentFile()
{
    const QString path = currentFile();
    // The file keeps its local name; its Dropbox folder follows where it sits below the app's
    // current directory.
    m_restClient->uploadFile(
        QFileInfo(path).fileName(), destinationFolder(path, Directory::currentDirectory()), path);
}

void DropBoxUploadViewController::closeClicked()
{
    if (m_restClient) {
        // Disconnecting before the cancel means no signal the cancel emits reaches this panel.
        m_restClient->disconnect(this); // a cancelled transfer is no failure to report
        m_restClient->cancelAllRequests();
    }
    CloudUploadViewController::closeClicked();
}

QString DropBoxUploadViewController::destinationFolder(const QString& filePath, const QString& currentFolder)
{
    // Both paths are cleaned so that trailing slashes and dot segments do not upset the
    // comparison.
    const QString folder = QDir::cleanPath(QFileInfo(filePath).absolutePath());
    const QString current = QDir::cleanPath(currentFolder);
    if (current.isEmpty() || folder == current)
        return QStringLiteral("/");
    // The trailing slash keeps sibling names apart. With current "/docs", a file in "/docs/a/b"
    // maps to "/a/b", while one in "/docsx" maps to "/". With the root "/" as current, "/x/y" maps
    // to "/x/y".
    const QString below = current == u"/" ? current : current + u'/';
    if (!folder.startsWith(below))
        return QStringLiteral("/");
    return u'/' + folder.mid(below.size());
}
