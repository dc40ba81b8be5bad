/*
 * Drives an upload panel whose subclasses do the sending. The base builds the box and dims the
 * background as the panel appears. On a later turn of the event loop it calls start unless an
 * upload is running, or, after a sign-in, only if a session exists. Subclasses move the bar
 * through updateProgress and end through uploadCompleted, uploadFailed or notSetUp, and only the
 * first of these acts. signIn runs a loopback browser flow and keeps the sign-in screen over the
 * panel until the return is answered or the flow ends without one.
 */
#include "CloudUploadViewController.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>

#include "CloudSignInViewController.h"
#include "core/Localization.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/OAuth2Session.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/Image.h"
#include "ui/View.h"

using namespace platform;

namespace {

// The bar runs over 0..10000 steps, and progress() divides by the same count to give back a 0-1
// fraction.
constexpr int kProgressSteps = 10000;
constexpr int kFadeMs = 300;
constexpr double kDimmedAlpha = 0.8;

} // namespace

CloudUploadViewController::CloudUploadViewController(QObject* parent)
    : ViewController(parent)
{
}

CloudUploadViewController::~CloudUploadViewController() = default;

void CloudUploadViewController::loadView()
{
    auto* root = new View;
    // A starting size so the box can be centred before layout, at (35, 180) for 320x480; the
    // flexible margins then keep it centred as the root resizes.
    root->resize(320, 480);
    setView(root);

    m_backgroundView = new View(root);
    m_backgroundView->setObjectName(QStringLiteral("uploadBox"));
    m_backgroundView->setGeometry(
        root->width() / 2 - kBoxWidth / 2, root->height() / 2 - kBoxHeight / 2, kBoxWidth, kBoxHeight);
    setAutoresizingMask(m_backgroundView, FlexibleMargins);
    m_backgroundView->setStyleSheet(
        QStringLiteral("#uploadBox { background-color: rgba(128, 135, 153, 50%); border-radius: 5px; }"));
    m_backgroundView->setAttribute(Qt::WA_StyledBackground);

    m_logoView = new QLabel(m_backgroundView);
    m_logoView->setGeometry(kBoxWidth / 2 - 33, 5, 66, 66);
    m_logoView->setAlignment(Qt::AlignCenter);
    m_logoView->setPixmap(Image::named(logoName(), QSize(66, 66)));

    m_label = new QLabel(m_backgroundView);
    m_label->setGeometry(5, 77, 240, 20);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Files may be handed over before the view loads; showCurrentFile returns early without a
    // label, so that case is caught up here.
    if (m_filesToUpload.isEmpty())
        m_label->setText(localized("Uploading..."));
    else
        showCurrentFile();

    m_progressView = new QProgressBar(m_backgroundView);
    m_progressView->setGeometry(20, 100, 210, 10);
    m_progressView->setRange(0, kProgressSteps);
    m_progressView->setValue(0);
    m_progressView->setTextVisible(false);

    m_closeButton = new QPushButton(m_backgroundView);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setGeometry(206, 0, 44, 44);
    m_closeButton->setFlat(true);
    m_closeButton->setIcon(Image::icon(QStringLiteral("closeButtonPro")));
    m_closeButton->setIconSize(QSize(30, 30));
    m_closeButton->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    m_closeButton->setToolTip(localized("Close"));
    connect(m_closeButton, &QPushButton::clicked, this, &CloudUploadViewController::closeClicked);
}

void CloudUploadViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // What lies behind darkens while the panel is up.
    if (m_fade)
        m_fade->stop();
    auto* fade = new QVariantAnimation(this);
    m_fade = fade;
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(kDimmedAlpha);
    connect(fade, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setBackgroundAlpha(value.toDouble()); });
    // The finish handler sets the dimmed alpha whatever flag it is given, so the end value is
    // reached even if the animation stops early.
    Animation::run(fade, [this](bool) { setBackgroundAlpha(kDimmedAlpha); });
}

void CloudUploadViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Later: whoever presented the panel hands it its files right after.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            appeared();
    });
}

void CloudUploadViewController::appeared()
{
    if (m_isAwaitingLogin) {
        // Back from the sign-in: go on only with a session.
        m_isAwaitingLogin = false;
        if (isSignedIn())
            start();
        else
            dismiss();
    } else if (!m_isUploading) {
        start();
    }
}

void CloudUploadViewController::setBackgroundAlpha(double alpha)
{
    // viewIfLoaded avoids building the view just to dim it; before loading, alpha changes are
    // dropped.
    if (auto* root = qobject_cast<View*>(viewIfLoaded())) {
        QColor dim(Qt::black);
        dim.setAlphaF(float(alpha));
        root->setBackgroundColor(dim);
    }
}

void CloudUploadViewController::setFilesToUpload(const QStringList& files)
{
    m_filesToUpload = files;
    showCurrentFile();
}

void CloudUploadViewController::setCurrentFileIndex(int index)
{
    m_currentFileIndex = index;
    showCurrentFile();
}

QString CloudUploadViewController::currentFile() const
{
    return m_filesToUpload.value(m_currentFileIndex);
}

void CloudUploadViewController::showCurrentFile()
{
    if (!m_label)
        return;
    QString text = localized("Uploading file %i of %i.");
    // Each replace takes the first %i left, so the first becomes the 1-based index and the second
    // the count: index 1 of 3 files gives "Uploading file 2 of 3."
    text.replace(text.indexOf(QLatin1String("%i")), 2, QString::number(m_currentFileIndex + 1));
    text.replace(text.indexOf(QLatin1String("%i")), 2, QString::number(m_filesToUpload.size()));
    m_label->setText(text);
}

QString CloudUploadViewController::statusText() const
{
    return m_label ? m_label->text() : QString();
}

double CloudUploadViewController::progress() const
{
    return m_progressView ? double(m_progressView->value()) / kProgressSteps : 0.0;
}

void CloudUploadViewController::updateProgress(double fraction)
{
    // Called only to load the view, so that the progress bar exists before it is set.
    view();
    const int count = int(m_filesToUpload.size());
    // An empty list leaves the bar as it is instead of dividing by zero.
    if (count == 0)
        return;
    // The finished files plus the clamped share of the current one, over the count: with 4 files,
    // index 2 and fraction 0.5 this gives (0.5+2)/4 = 0.625, which is 6250 steps.
    const double whole = (qBound(0.0, fraction, 1.0) + m_currentFileIndex) / count;
    m_progressView->setValue(qRound(whole * kProgressSteps));
}

void CloudUploadViewController::dismiss()
{
    // Deferred so that an ending called from inside another callback does not tear the panel down
    // mid-call. With an activity, the sheet removes the panel; without one, the panel dismisses
    // itself only if it is presented.
    QTimer::singleShot(0, this, [this] {
        if (m_activity)
            m_activity->activityDidFinish(true);
        else if (presentingViewController())
            dismissViewController(true);
    });
}

void CloudUploadViewController::closeClicked()
{
    dismiss();
}

void CloudUploadViewController::uploadCompleted()
{
    endWithAlert("Upload Complete.");
}

void CloudUploadViewController::uploadFailed()
{
    endWithAlert("Upload Failed.");
}

void CloudUploadViewController::notSetUp(ServiceCredentials::Service service)
{
    // m_ended makes the three endings exclusive: once notSetUp, uploadCompleted or uploadFailed
    // has run, the others return at once.
    if (m_ended)
        return;
    m_ended = true;
    dismiss();
    ServiceCredentials::reportNotSetUp(service);
}

void CloudUploadViewController::endWithAlert(const char* title)
{
    if (m_ended)
        return;
    m_ended = true;
    dismiss();
    (new AlertView(localized(title), QString(), nullptr, localized("Ok")))->show();
}

CloudSignInViewController* CloudUploadViewController::signInPanel() const
{
    return m_signInPanel;
}

void CloudUploadViewController::presentSignInPanel(std::function<void()> cancelled)
{
    auto* panel = new CloudSignInViewController(std::move(cancelled), this);
    m_signInPanel = panel;
    // When presentation is refused, the screen is deleted later, and the guarded m_signInPanel
    // then clears itself.
    if (!presentViewController(panel, true))
        panel->deleteLater();
}

void CloudUploadViewController::finishSignInPanel()
{
    if (m_signInPanel)
        m_signInPanel->finish();
}

void CloudUploadViewController::signIn(OAuth2Session* session, bool configured, ReturnHandler takeReturn)
{
    // Set first so that the viewDidAppear after the sign-in screen goes checks for a session
    // instead of starting straight away.
    m_isAwaitingLogin = true;
    OAuthLoopbackFlow* flow = session && configured ? session->startSignIn(this) : nullptr;
    if (!flow) {
        // Nothing to wait for: the panel goes without sending.
        m_isAwaitingLogin = false;
        uploadFailed();
        return;
    }
    // The answered callback may run after the service replies, when the panel might already be
    // gone, so it holds a guarded pointer instead of this.
    QPointer<CloudUploadViewController> self(this);
    connect(flow, &OAuthLoopbackFlow::returned, this, [self, takeReturn](const QUrl& url) {
        takeReturn(url, [self] {
            if (self)
                self->finishSignInPanel();
        });
    });
    connect(flow, &OAuthLoopbackFlow::ended, this, [this, flow](bool returned) {
        // A flow that returned leaves closing the screen to the answered callback; otherwise the
        // screen closes here.
        if (!returned)
            finishSignInPanel();
        // Deleted later because this runs inside the flow's own signal.
        flow->deleteLater();
    });
    QPointer<OAuthLoopbackFlow> guarded = flow;
    // Cancel reaches the flow through a guarded pointer, since the flow may already be deleted
    // when the button is pressed.
    presentSignInPanel([guarded] {
        if (guarded)
            guarded->cancel();
    });
}
