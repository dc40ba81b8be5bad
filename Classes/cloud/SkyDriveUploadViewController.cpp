/*
 * Uploads the panel's files to SkyDrive one at a time through the shared manager's Live client.
 * start marks the panel busy and then either uploads the current file at once or, when the client
 * is configured but has no session, logs in with the "login" user state and shows the sign-in
 * panel. The constructor's signInCompleted and signInFailed handlers then resume with the upload
 * or dismiss the panel. Each confirmed file moves the index on and sends the next one, and after
 * the last file a one-time alert dismisses the panel.
 */
#include "SkyDriveUploadViewController.h"

#include <QFileInfo>

#include "SkyDriveManager.h"
#include "core/Localization.h"
#include "foundation/Log.h"
#include "services/CloudRequest.h"
#include "services/LiveClient.h"
#include "ui/AlertView.h"

using namespace platform;

namespace {
// User states passed to the client so that its sign-in signals can be matched to the login this
// panel started.
const QString kLoginState = QStringLiteral("login");
const QString kUploadState = QStringLiteral("upload");
} // namespace

SkyDriveUploadViewController::SkyDriveUploadViewController(QObject* parent)
    : CloudUploadViewController(parent)
{
    // Without a client no sign-in handlers are connected, and start then reports the service as
    // not set up.
    LiveClient* client = liveClient();
    if (!client)
        return;
    connect(client, &LiveClient::signInCompleted, this,
        [this](LiveClient::SessionStatus, const QString& userState) {
            // Other panels and the restore at start share the client, so a result is acted on only
            // while this panel's own login is pending.
            if (!m_signingIn || userState != kLoginState)
                return;
            m_signingIn = false;
            finishSignInPanel();
            uploadCurrentFile();
        });
    connect(client, &LiveClient::signInFailed, this, [this](const Error&, const QString& userState) {
        if (!m_signingIn || userState != kLoginState)
            return;
        m_signingIn = false;
        finishSignInPanel();
        // A failed or cancelled login closes the panel without uploading anything.
        dismiss();
    });
}

SkyDriveUploadViewController::~SkyDriveUploadViewController() = default;

QString SkyDriveUploadViewController::logoName() const
{
    return QStringLiteral("skyDriveFolderPro");
}

LiveClient* SkyDriveUploadViewController::liveClient() const
{
    return SkyDriveManager::shared().liveClient();
}

bool SkyDriveUploadViewController::isSignedIn() const
{
    LiveClient* client = liveClient();
    return client && client->hasSession();
}

void SkyDriveUploadViewController::start()
{
    setIsUploading(true);
    if (isSignedIn()) {
        uploadCurrentFile();
        return;
    }
    LiveClient* client = liveClient();
    // A missing or unconfigured client ends with the not-set-up notice instead of a login attempt.
    if (!client || !client->isConfigured()) {
        notSetUp(ServiceCredentials::Service::SkyDrive);
        return;
    }
    // Set before login is called, so that the handlers accept the outcome of this login.
    m_signingIn = true;
    client->login(SkyDriveManager::scopes(), kLoginState);
    // The cancel action can run after the client is gone; the guard then turns it into a no-op.
    QPointer<LiveClient> guarded = client;
    presentSignInPanel([guarded] {
        if (guarded)
            guarded->cancelLogin();
    });
}

void SkyDriveUploadViewController::uploadCurrentFile()
{
    const QString path = currentFile();
    LiveClient* client = liveClient();
    // Not a child of the panel: closing the panel does not stop the transfer.
    CloudRequest* request = client && !path.isEmpty()
        ? client->upload(SkyDriveManager::rootPath(), QFileInfo(path).fileName(), path, true, kUploadState)
        : nullptr;
    // No client, an empty current file or a refused upload call all count as a failed upload.
    if (!request) {
        uploadFailed();
        return;
    }
    connect(request, &CloudRequest::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // A zero or unknown total leaves the progress unchanged instead of dividing by zero.
        if (total > 0)
            updateProgress(double(sent) / double(total));
    });
    connect(request, &CloudRequest::finished, this, [this, request] {
        if (!request->isSuccess())
            qCWarning(lcCloud) << "SkyDrive upload failed:" << request->error().description;
        uploadFinished(request->isSuccess());
    });
}

void SkyDriveUploadViewController::uploadFinished(bool succeeded)
{
    if (!succeeded) {
        uploadFailed();
        return;
    }
    // The next file goes once the service has confirmed this one.
    if (hasNextFile()) {
        // For example, with three files, success on file 0 moves the index to 1 and sends file 1;
        // after file 2 hasNextFile is false and the bar is set to full.
        setCurrentFileIndex(currentFileIndex() + 1);
        uploadCurrentFile();
        return;
    }
    updateProgress(1.0);
    // The flag keeps a second completion from showing another alert.
    if (m_alertShown)
        return;
    m_alertShown = true;
    auto* alert = new AlertView(Localization::localizedString(QStringLiteral("Upload Complete.")), QString(),
        nullptr, Localization::localizedString(QStringLiteral("Ok")));
    // The alert's only button dismisses the panel.
    alert->setButtonAction(alert->cancelButtonIndex(), this, [this] { dismiss(); });
    alert->show();
}
