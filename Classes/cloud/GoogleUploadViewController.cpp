/*
 * Sends one file through the shared Google client. start checks reachability on the next turn,
 * then either sends at once or presents the login screen, whose callback resumes with
 * uploadNextFile. m_sent makes only the first of these paths send. Client callbacks arrive through
 * listen as updateUI, which shows the final message, ends the panel after the last file and moves
 * the progress bar.
 */
#include "GoogleUploadViewController.h"

#include <QTimer>

#include "GoogleLoginViewController.h"
#include "GoogleScreenUpdate.h"
#include "cloud_google/Google.h"
#include "foundation/Paths.h"
#include "net/Reachability.h"
#include "ui/AlertView.h"

GoogleUploadViewController::GoogleUploadViewController(QObject* parent)
    : CloudUploadViewController(parent)
{
    Google::shared().setUploadInProgress(false);
    listen();
}

GoogleUploadViewController::~GoogleUploadViewController()
{
    Google& google = Google::shared();
    if (google.delegate() == this)
        google.setDelegate(nullptr, {});
}

QString GoogleUploadViewController::logoName() const
{
    return QStringLiteral("googleFolderPro");
}

bool GoogleUploadViewController::isSignedIn() const
{
    return Google::shared().isConnected();
}

void GoogleUploadViewController::listen()
{
    Google::shared().setDelegate(this, [this](Google*) { updateUI(); });
}

QString GoogleUploadViewController::uploadPathFor(const QString& path)
{
    // The extension check ignores case. Example: "/docs/Notes.rta" becomes "/docs/.Notes.txt",
    // while "a.txt" comes back unchanged.
    if (platform::Paths::pathExtension(path).toLower() != u"rta")
        return path;
    const QString name = platform::Paths::deletingPathExtension(platform::Paths::lastComponent(path));
    return platform::Paths::join(
        platform::Paths::deletingLastComponent(path), QStringLiteral(".%1.txt").arg(name));
}

void GoogleUploadViewController::start()
{
    setIsUploading(true);
    // Takes the client's delegate back, since the login screen may have cleared it while it was
    // shown.
    listen();
    QPointer<GoogleUploadViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        Google& google = Google::shared();
        if (platform::Reachability::reachabilityForInternetConnection().currentReachabilityStatus()
            == platform::Reachability::NotReachable) {
            (new platform::AlertView(QStringLiteral("No Connectivity"),
                 QStringLiteral(
                     "No internet connectivity. Please connect to the internet before proceeding."),
                 nullptr, QStringLiteral("Ok")))
                ->show();
            return;
        }
        if (google.isConnected()) {
            // Once the file has been sent, a later start does not raise the upload flag again.
            if (!self->m_sent)
                google.setUploadInProgress(true);
            self->updateUI();
            self->uploadNextFile();
            return;
        }
        // Not connected: the client's flag is raised before the login screen appears; that
        // screen's Cancel clears it.
        self->setIsAwaitingLogin(true);
        google.setUploadInProgress(true);
        auto* login = new GoogleLoginViewController;
        // The panel goes on when it shows again after the sign-in (start);
        // the sign-in's own call finds the file already sent then.
        login->setDelegate(self, [self](GoogleLoginViewController*) {
            if (self)
                self->uploadNextFile();
        });
        self->presentViewController(login, true);
    });
}

void GoogleUploadViewController::uploadNextFile()
{
    // The sign-in and the panel's return both go on from here: send once.
    if (m_sent || filesToUpload().isEmpty())
        return;
    listen();
    Google& google = Google::shared();
    // Clears any older message first, so the notice that ends the panel belongs to this upload.
    google.setLastMessage(QString());
    const QString result = google.uploadFile(uploadPathFor(currentFile()));
    // A non-empty result is an error text from the client. In that case m_sent stays false, so a
    // later call can try again.
    if (!result.isEmpty()) {
        google.setUploadInProgress(false);
        (new platform::AlertView(QStringLiteral("Error"), result, nullptr, QStringLiteral("Ok")))->show();
        return;
    }
    m_sent = true;
}

void GoogleUploadViewController::updateUI()
{
    m_update.request(this, [this] {
        // Ends the panel only when a message was shown and the current file is the last one. The
        // percentage is clamped, so 1.3 shows as 1.0 and -0.2 as 0.
        if (GoogleScreenUpdate::showLastMessage() && currentFileIndex() == filesToUpload().size() - 1)
            dismiss();
        updateProgress(std::clamp(double(Google::shared().percentComplete()), 0.0, 1.0));
    });
}

void GoogleUploadViewController::dismiss()
{
    Google& google = Google::shared();
    // Detaches before the base class ends the panel, so no callback arrives after that.
    if (google.delegate() == this)
        google.setDelegate(nullptr, {});
    CloudUploadViewController::dismiss();
}
