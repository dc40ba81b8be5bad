/*
 * Drives the Box upload panel. start() marks the panel as uploading and then chooses a path. If
 * the session is authorized it uploads at once; if the session is not configured it reports Box as
 * not set up; otherwise it runs the base sign-in flow with an authorization code grant. A
 * become-authenticated notification from the session closes the sign-in panel on a later turn of
 * the event loop. The upload puts the current file into the root folder under its own file name,
 * and success shows an alert with the first returned entry's ID.
 */
#include "BoxUploadViewController.h"

#include <QFileInfo>
#include <QTimer>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "services/BoxClient.h"
#include "services/CloudItem.h"
#include "ui/AlertView.h"

using namespace platform;

namespace {
// The Box root folder ID; every upload from this panel goes here.
const QString kRootFolderID = QStringLiteral("0");
} // namespace

BoxUploadViewController::BoxUploadViewController(QObject* parent)
    : CloudUploadViewController(parent)
{
    BoxOAuth2Session* session = &BoxClient::shared().oauth2Session();
    NotificationCenter::defaultCenter().addObserver(
        this, BoxOAuth2Session::didBecomeAuthenticatedNotification(), session, [this](const Notification&) {
            // Heard on the main thread; the panel closes after the post.
            QTimer::singleShot(0, this, [this] { finishSignInPanel(); });
        });
}

BoxUploadViewController::~BoxUploadViewController()
{
    // Unsubscribing stops the session's notification from reaching a destroyed panel.
    NotificationCenter::defaultCenter().removeObserver(this);
}

QString BoxUploadViewController::logoName() const
{
    return QStringLiteral("boxIcon");
}

bool BoxUploadViewController::isSignedIn() const
{
    return BoxClient::shared().oauth2Session().isAuthorized();
}

void BoxUploadViewController::start()
{
    setIsUploading(true);
    if (isSignedIn()) {
        uploadCurrentFile();
        return;
    }
    BoxOAuth2Session* session = &BoxClient::shared().oauth2Session();
    if (!session->isConfigured()) {
        notSetUp(ServiceCredentials::Service::Box);
        return;
    }
    // The second argument is always true here, because unconfigured sessions returned above. The
    // callback calls answered once, either through the grant's completion or directly when the
    // grant refuses to start.
    signIn(session, session->isConfigured(), [session](const QUrl& url, std::function<void()> answered) {
        if (!session->performAuthorizationCodeGrant(url, [answered](bool, const Error&) { answered(); }))
            answered();
    });
}

void BoxUploadViewController::uploadCurrentFile()
{
    const QString path = currentFile();
    // Not a child of the panel: closing the panel does not stop the transfer.
    CloudRequest* request = path.isEmpty()
        ? nullptr
        : BoxClient::shared().uploadFile(path, kRootFolderID, QFileInfo(path).fileName());
    // An empty path and a null request from the client both end as a failed upload, with no wait.
    if (!request) {
        uploadFailed();
        return;
    }
    connect(request, &CloudRequest::finished, this, [this, request] {
        if (!request->isSuccess()) {
            qCWarning(lcCloud) << "Box upload failed:" << request->error().description;
            uploadFailed();
            return;
        }
        const auto page = CloudDecoders::boxItems(request->body());
        // The ID is empty when the body does not decode or lists no entries, so the alert then
        // reads "File has id: " with nothing after it.
        const QString id = page && !page->entries.isEmpty() ? page->entries.first().id : QString();
        auto* alert = new AlertView(QStringLiteral("File Upload Successful"),
            QStringLiteral("File has id: %1").arg(id), nullptr, QStringLiteral("OK"));
        alert->show();
        // The alert is shown before the panel is dismissed.
        dismiss();
    });
}
