#pragma once

#include <functional>

#include <QPointer>
#include <QStringList>

#include "ServiceCredentials.h"
#include "ui/Activity.h"
#include "ui/ViewController.h"

class CloudSignInViewController;
class QLabel;
class QProgressBar;
class QPushButton;
class QVariantAnimation;

namespace platform {
class OAuth2Session;
class OAuthLoopbackFlow;
class View;
} // namespace platform

// The small modal panel that sends files to a cloud service one after
// another: the service's logo, "Uploading file %i of %i.", a bar for the
// whole list and a close button. It signs in first when the service has no
// valid session. Opened by a share activity it ends by reporting the activity
// finished (the sheet takes it away); opened from the folder browser it
// dismisses itself. Each service's panel fills in start().
class CloudUploadViewController : public platform::ViewController
{
    Q_OBJECT
public:
    static constexpr int kBoxWidth = 250;
    static constexpr int kBoxHeight = 120;

    explicit CloudUploadViewController(QObject* parent = nullptr);
    ~CloudUploadViewController() override;

    QStringList filesToUpload() const { return m_filesToUpload; }
    // The absolute paths of the files to send, at least one; the label then
    // counts from the current file.
    void setFilesToUpload(const QStringList& files);
    int currentFileIndex() const { return m_currentFileIndex; }
    bool isUploading() const { return m_isUploading; }
    bool isAwaitingLogin() const { return m_isAwaitingLogin; }

    // The share sheet's activity that opened the panel, not owned: the panel
    // then ends by reporting it finished, and the sheet takes it away.
    platform::Activity* activity() const { return m_activity; }
    void setActivity(platform::Activity* activity) { m_activity = activity; }

    // Begins the work on the file at currentFileIndex().
    virtual void start() = 0;
    // Ends the panel (later, on the main thread): finishes the activity, or
    // dismisses the panel.
    virtual void dismiss();
    // Moves the bar: `fraction` (0-1) of the current file, the list as a whole.
    void updateProgress(double fraction);
    virtual void closeClicked();

    // What the panel shows (tests and automation).
    QString statusText() const;
    double progress() const;
    QLabel* label() const { return m_label; }
    QProgressBar* progressView() const { return m_progressView; }
    QPushButton* closeButton() const { return m_closeButton; }
    // The sign-in screen the panel presents while it waits, or none.
    CloudSignInViewController* signInPanel() const;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    // Starts unless started; back from a sign-in, starts only when signed in
    // and ends the panel otherwise.
    void viewDidAppear(bool animated) override;
    // The service's image in the box.
    virtual QString logoName() const = 0;
    // Whether the service has a session to send with.
    virtual bool isSignedIn() const = 0;

    void setCurrentFileIndex(int index);
    void setIsUploading(bool uploading) { m_isUploading = uploading; }
    void setIsAwaitingLogin(bool awaiting) { m_isAwaitingLogin = awaiting; }
    QString currentFile() const;
    bool hasNextFile() const { return m_currentFileIndex + 1 < m_filesToUpload.size(); }

    // The sign-in through the desktop's browser, with the "Connecting..."
    // screen presented by the panel meanwhile. The panel takes the return of
    // its own sign-in: `takeReturn` hands it to the service and calls the
    // function it gets once the service has answered. The screen then goes
    // and the panel reappears (viewDidAppear), as it does when the sign-in is
    // cancelled, times out or could not start.
    using ReturnHandler = std::function<void(const QUrl& url, std::function<void()> answered)>;
    void signIn(platform::OAuth2Session* session, bool configured, ReturnHandler takeReturn);
    // Shows the "Connecting..." screen; its Cancel calls `cancelled`.
    void presentSignInPanel(std::function<void()> cancelled);
    void finishSignInPanel();

    // The ends: the panel goes and an alert tells how it went.
    void uploadCompleted();
    void uploadFailed();
    // The build has no credentials for the service: the panel goes and the
    // alert says so.
    void notSetUp(ServiceCredentials::Service service);

private:
    void appeared();
    void endWithAlert(const char* title);
    void showCurrentFile();
    void setBackgroundAlpha(double alpha);

    QStringList m_filesToUpload;
    int m_currentFileIndex = 0;
    bool m_isUploading = false;
    bool m_isAwaitingLogin = false;
    bool m_ended = false;
    QPointer<platform::Activity> m_activity;
    QPointer<CloudSignInViewController> m_signInPanel;
    platform::View* m_backgroundView = nullptr;
    QLabel* m_logoView = nullptr;
    QLabel* m_label = nullptr;
    QProgressBar* m_progressView = nullptr;
    QPushButton* m_closeButton = nullptr;
    QPointer<QVariantAnimation> m_fade;
};
