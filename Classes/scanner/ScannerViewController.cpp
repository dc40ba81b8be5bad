/*
 * Runs the document-scanning screen: a live camera preview with a detected-page overlay, a capture
 * that straightens the photo to the page, and a result the user saves as a one-page PDF or
 * cancels. Each camera frame may start a detection pass that hops between the shared scan queue
 * and the main thread. m_shared holds the corners, the busy flag and the closed flag under one
 * mutex, so background work sees the screen's teardown. m_state goes from Live to Processing on
 * the photo button, from Processing to Result when the straightened page arrives, back to Live on
 * Cancel or Save, and to Closed on Close. Widgets stay in place and are faded with Alpha
 * animations instead of being shown and hidden.
 */
#include "ScannerViewController.h"

#include <cmath>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include "ScannerGridView.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core_ui/MainScreen.h"
#include "foundation/DispatchQueue.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "media/CameraSource.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Alpha.h"
#include "ui/Animation.h"
#include "ui/Image.h"
#include "ui/View.h"

Q_LOGGING_CATEGORY(lcScannerScreen, "folivant.scanner.screen")

using platform::Alpha::animate;

namespace {

// Error codes that savePdf passes to platform::fail.
enum ScanErrorCode : int { NoPage = 1, PdfNotWritten = 2 };
QString errorDomainOf(ScanErrorCode)
{
    return QStringLiteral("Scanner");
}
constexpr int kButtonFadeMs = 200;
constexpr int kResultMs = 500;
// The bottom toolbar's height. The 67-pixel photo button sits at y 4 in it, leaving 4 pixels under
// it: 4 + 67 + 4 = 75.
constexpr int kToolbarHeight = 75;
// Points of screen per mesh cell of the picture's model, as on a phone.
constexpr uint32_t kMeshFactor = 64;
constexpr uint32_t kTouchRadius = 5;
// The resolution a saved page is written at: 300 dpi, the usual setting of
// document scanning.
constexpr int kScanDotsPerInch = 300;

// The live picture: the shown part of the camera frame, filling the view.
class PreviewView : public platform::View
{
public:
    using platform::View::View;
    // captureOutput sets the latest frame and ScanModel's crop of it before each update().
    QImage frame;
    QRectF crop;

protected:
    // Black shows until the first frame. The crop is scaled to the whole view without keeping its
    // aspect ratio.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!frame.isNull())
            painter.drawImage(QRectF(rect()), frame, crop);
    }
};

// An image drawn to fill the view's frame.
class ImageView : public QWidget
{
public:
    using QWidget::QWidget;
    // The image is drawn into the whole widget without keeping its aspect ratio.
    // stillImageCaptured and showResult therefore give the widget the image's proportions.
    QImage image;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), image);
    }
};

// toRect rounds each coordinate to the nearest whole pixel.
QRect roundedRect(qreal x, qreal y, qreal w, qreal h)
{
    return QRectF(x, y, w, h).toRect();
}

platform::View* makeColouredView(const QColor& colour, QWidget* parent)
{
    auto* view = new platform::View(parent);
    view->setBackgroundColor(colour);
    return view;
}
} // namespace

ScannerViewController::ScannerViewController(QObject* parent)
    : ScannerViewController(platform::CameraSource::systemDefault(), parent)
{
}

ScannerViewController::ScannerViewController(std::unique_ptr<platform::CameraSource> camera, QObject* parent)
    : platform::ViewController(parent)
    , m_camera(std::move(camera))
    , m_shared(std::make_shared<Shared>())
{
    // The unique_ptr owns the camera, so it is taken out of any QObject parent that would
    // otherwise delete it a second time.
    m_camera->setParent(nullptr);
    // Frames drive captureOutput, and captured stills drive stillImageCaptured.
    connect(
        m_camera.get(), &platform::CameraSource::frameAvailable, this, &ScannerViewController::captureOutput);
    connect(m_camera.get(), &platform::CameraSource::stillImageCaptured, this,
        &ScannerViewController::stillImageCaptured);
}

ScannerViewController::~ScannerViewController()
{
    {
        // Set under the lock so that a detection pass, processImage's work or a restart still
        // queued sees closed and stops. isBusy also keeps any later frame from starting a pass.
        std::lock_guard<std::mutex> locked(m_shared->lock);
        m_shared->closed = true;
        m_shared->isBusy = true;
    }
    // Stopped here, before the unique_ptr destroys the camera.
    m_camera->stopRunning();
}

platform::DispatchQueue& ScannerViewController::scanQueue()
{
    // A single static queue serves every screen. Detection passes, processImage's straightening
    // and closeClicked's flag setting all run on it.
    static platform::DispatchQueue queue(QStringLiteral("scan queue"));
    return queue;
}

void ScannerViewController::loadView()
{
    // The root is a PreviewView. viewDidLoad and captureOutput cast view() to that type.
    auto* view = new PreviewView;
    view->setBackgroundColor(Qt::black);
    setView(view);
}

QToolButton* ScannerViewController::makeButton(const QString& title, const QRect& frame)
{
    auto* button = new QToolButton(m_toolbar);
    button->setText(title);
    button->setGeometry(frame);
    button->setAutoRaise(true);
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; color: white; border: none; }"));
    return button;
}

void ScannerViewController::viewDidLoad()
{
    // This Square is passed to every detectPage call as the memory of the last page found.
    m_shared->lastSquare = scanner::Square(4, cv::Point(0, 0));
    QWidget* root = view();
    const QRect full(QPoint(0, 0), root->size());
    {
        std::lock_guard<std::mutex> locked(m_shared->lock);
        // The overlay starts at the view's outline and keeps it until a pass reports corners.
        m_shared->points = scanner::viewOutline(full.size());
    }

    // Sibling widgets stack in the order they are created: preview still, grid, black backdrop,
    // result, flash, busy box, indicator, label, then the toolbar on top. Later code raises views
    // to change this order.
    auto* preview = new ImageView(root);
    m_previewImageView = preview;
    m_scannerGridView = new ScannerGridView(full, root);
    m_blackView = makeColouredView(Qt::black, root);
    m_finalImageView = new ImageView(root);
    m_flashView = makeColouredView(Qt::white, root);
    m_processingBoxView = makeColouredView(Qt::black, root);
    m_processingBoxView->setStyleSheet(QStringLiteral("border-radius: 7px;"));
    m_activityIndicatorView
        = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::WhiteLarge, root);
    m_processingLabel = new QLabel(Localization::localizedString(QStringLiteral("Processing...")), root);
    m_processingLabel->setAlignment(Qt::AlignCenter);
    QFont bold = m_processingLabel->font();
    bold.setBold(true);
    bold.setPixelSize(14);
    m_processingLabel->setFont(bold);
    m_processingLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_toolbar = makeColouredView(QColor::fromRgbF(0, 0, 0, 0.5f), root);

    m_photoButton = new QToolButton(m_toolbar);
    m_photoButton->setIcon(platform::Image::named(QStringLiteral("buttonCamera")));
    m_photoButton->setIconSize(QSize(67, 67));
    m_photoButton->setAutoRaise(true);
    m_photoButton->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    m_closeButton = makeButton(QStringLiteral("Close"), QRect(10, 5, 100, 65));
    m_cancelButton = makeButton(QStringLiteral("Cancel"), QRect(10, 5, 100, 65));
    m_saveButton = makeButton(QStringLiteral("Save"), QRect(0, 5, 100, 65));
    m_photoButton->setObjectName(QStringLiteral("photoButton"));
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    connect(m_photoButton, &QToolButton::clicked, this, &ScannerViewController::takePhotoClicked);
    connect(m_closeButton, &QToolButton::clicked, this, &ScannerViewController::closeClicked);
    connect(m_cancelButton, &QToolButton::clicked, this, &ScannerViewController::cancelClicked);
    connect(m_saveButton, &QToolButton::clicked, this, &ScannerViewController::saveClicked);

    // These start invisible. m_finalImageView is not among them; it has no image yet, so it paints
    // nothing until showResult sets it and fades it from 0.
    for (QWidget* hidden : {m_previewImageView, static_cast<QWidget*>(m_blackView),
             static_cast<QWidget*>(m_flashView), static_cast<QWidget*>(m_processingBoxView),
             static_cast<QWidget*>(m_activityIndicatorView), static_cast<QWidget*>(m_processingLabel),
             static_cast<QWidget*>(m_cancelButton), static_cast<QWidget*>(m_saveButton)})
        platform::Alpha::set(hidden, 0);

    // layoutViews runs whenever the root lays out, and once now for the first frame.
    static_cast<PreviewView*>(root)->setLayoutHandler([this] { layoutViews(); });
    layoutViews();

    // Escape is the Cancel shown over a result, else Close: the screen
    // covers the window, so the key is its own wherever the focus is.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_state == State::Result)
            cancelClicked();
        else
            closeClicked();
    });

    // Single-shot timer: a click's release starts it, and when it times out tapToAutoFocus focuses
    // at m_tapPoint.
    m_singleTapTimer = new QTimer(this);
    m_singleTapTimer->setSingleShot(true);
    connect(m_singleTapTimer, &QTimer::timeout, this, [this] { tapToAutoFocus(m_tapPoint); });
    root->installEventFilter(this);

    // Started last, because the first frame's pass already uses the grid view and the preview.
    setupAVCapture();
}

void ScannerViewController::layoutViews()
{
    QWidget* root = view();
    const int W = root->width();
    const int H = root->height();
    const QRect full(0, 0, W, H);
    m_scannerGridView->setGeometry(full);
    // searches counts the passes whose corners reached the grid. While it is 0, a resize re-fits
    // the outline to the new size; after that, the detected corners are kept.
    if (m_shared->searches.load() == 0) {
        // Until detection speaks, the overlay holds the view's outline.
        std::lock_guard<std::mutex> locked(m_shared->lock);
        m_shared->points = scanner::viewOutline(full.size());
        m_scannerGridView->setPoints(m_shared->points);
    }
    m_blackView->setGeometry(full);
    m_flashView->setGeometry(full);
    // While a result shows, the preview still and the result view keep the frames
    // stillImageCaptured and showResult gave them.
    if (m_state != State::Result) {
        m_previewImageView->setGeometry(full);
        m_finalImageView->setGeometry(full);
    }
    // Centred on the view. For a 400×800 view the box is at (140,350), the indicator at (182,372)
    // and the label at (140,420).
    m_processingBoxView->setGeometry(W / 2 - 60, H / 2 - 50, 120, 100);
    m_activityIndicatorView->setGeometry(W / 2 - 18, H / 2 - 28, 36, 36);
    m_processingLabel->setGeometry(W / 2 - 60, H / 2 + 20, 120, 20);
    m_toolbar->setGeometry(0, H - kToolbarHeight, W, kToolbarHeight);
    m_photoButton->setGeometry(W / 2 - 33, 4, 67, 67);
    m_saveButton->setGeometry(W - 110, 5, 100, 65);
    // Raised after every geometry change so the buttons stay above the overlay and the views below
    // them.
    m_toolbar->raise();
}

void ScannerViewController::setupAVCapture()
{
    // Without a camera nothing starts; viewDidAppear reports that case with an alert.
    if (!m_camera->isAvailable())
        return;
    // The torch is switched on before the camera starts, here and in restartSession.
    if (m_camera->hasTorch())
        m_camera->setTorchOn(true);
    m_camera->startRunning();
}

void ScannerViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (m_camera->isAvailable())
        return;
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Camera")),
        Localization::localizedString(QStringLiteral("No camera was found, or it could not be opened.")),
        nullptr, Localization::localizedString(QStringLiteral("OK")));
    alert->show();
}

void ScannerViewController::viewWillDisappear(bool animated)
{
    // The camera stops before the base class handles the disappearance.
    m_camera->stopRunning();
    ViewController::viewWillDisappear(animated);
}

// Restarts the session off the main thread, the torch first, as after
// Cancel and Save.
void ScannerViewController::restartSession()
{
    if (!m_camera->isAvailable())
        return;
    platform::CameraSource* camera = m_camera.get();
    platform::DispatchQueue::global().async([camera, shared = m_shared] {
        // The camera goes with the screen, whose destructor sets `closed`
        // under the same lock.
        std::lock_guard<std::mutex> locked(shared->lock);
        // The raw camera pointer is used only after closed has been read as false under the lock.
        if (shared->closed)
            return;
        if (camera->hasTorch())
            camera->setTorchOn(true);
        camera->startRunning();
    });
}

void ScannerViewController::captureOutput(const QImage& frame)
{
    if (frame.isNull() || !isViewLoaded())
        return;
    const QSize viewSize = view()->size();
    // The model is rebuilt whenever the frame size or the view size changes, for example a
    // 1280×720 frame after a 1920×1080 one, or a resize of the view. Otherwise it is kept across
    // frames.
    if (!m_ripple || m_ripple->textureWidth() != uint32_t(frame.width())
        || m_ripple->textureHeight() != uint32_t(frame.height())
        || m_ripple->screenWidth() != uint32_t(viewSize.width())
        || m_ripple->screenHeight() != uint32_t(viewSize.height()))
        m_ripple = std::make_unique<ScanModel>(uint32_t(viewSize.width()), uint32_t(viewSize.height()),
            kMeshFactor, kTouchRadius, uint32_t(frame.width()), uint32_t(frame.height()));
    m_frame = frame;
    auto* preview = static_cast<PreviewView*>(view());
    preview->frame = frame;
    // The crop comes from the model, so the preview and snapshot() show the same part of the
    // frame.
    preview->crop = m_ripple->cropRect();
    preview->update();

    // One detection pass: claim (scan queue), snapshot (main), search and
    // publish (scan queue), redraw (main).
    QPointer<ScannerViewController> guard(this);
    std::shared_ptr<Shared> shared = m_shared;
    scanQueue().async([guard, shared] {
        {
            std::lock_guard<std::mutex> locked(shared->lock);
            // isBusy lets only one pass run at a time. Frames that arrive while a pass runs are
            // dropped, not queued.
            if (shared->isBusy)
                return;
            shared->isBusy = true;
        }
        // A pass goes back and forth: each step is handed on from the one before.
        platform::dispatchAsyncMain(guard, [guard, shared] {
            // Taken on the main thread, where m_frame and m_ripple are changed.
            const QImage picture = guard->snapshot();
            const QSizeF viewSize = guard->view()->size();
            scanQueue().async([guard, shared, picture, viewSize] {
                bool closed;
                {
                    std::lock_guard<std::mutex> locked(shared->lock);
                    closed = shared->closed;
                }
                if (!closed) {
                    // Detection runs outside the lock. Only the publishing of its result is
                    // locked.
                    const scanner::OverlayPoints points
                        = scanner::detectPage(picture, viewSize, shared->lastSquare);
                    {
                        std::lock_guard<std::mutex> locked(shared->lock);
                        shared->points = points;
                    }
                    // The corners travel with their redraw request; the pass
                    // counts once they are on screen.
                    platform::dispatchAsyncMain([guard, shared, points] {
                        if (guard && guard->m_state != State::Closed)
                            guard->m_scannerGridView->setPoints(points);
                        // Counted even when the screen is gone or closed, once the corners' redraw
                        // request has been handled.
                        ++shared->searches;
                    });
                }
                // Frees the claim, whether or not a search ran. isBusy stays true when the screen
                // closed meanwhile, so no new pass can begin.
                std::lock_guard<std::mutex> locked(shared->lock);
                shared->isBusy = shared->closed;
            });
        });
    });
}

// Renders the preview's crop at the view's size, so the corners detectPage finds are in view
// coordinates. The picture is all black before the first frame.
QImage ScannerViewController::snapshot() const
{
    if (!isViewLoaded())
        return {};
    QImage picture(viewIfLoaded()->size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (!m_frame.isNull() && m_ripple) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(picture.rect()), m_frame, m_ripple->cropRect());
    }
    return picture;
}

bool ScannerViewController::eventFilter(QObject* watched, QEvent* event)
{
    // A double click arrives as release, double-click, release. The first release starts the
    // timer. The double-click stops it, marks "doubled" and focuses continuously. The second
    // release finds the timer idle and "doubled" set, and only clears the flag, so no point focus
    // follows.
    if (watched == viewIfLoaded()) {
        // A click waits the double-click interval, so that a double click
        // does not also focus at the clicked point.
        if (event->type() == QEvent::MouseButtonRelease && !m_singleTapTimer->isActive()
            && m_singleTapTimer->property("doubled").toBool()) {
            m_singleTapTimer->setProperty("doubled", false);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_tapPoint = static_cast<QMouseEvent*>(event)->position();
            m_singleTapTimer->start(QApplication::doubleClickInterval());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            m_singleTapTimer->stop();
            m_singleTapTimer->setProperty("doubled", true);
            tapToContinuouslyAutoFocus();
        }
    }
    // Never consumes an event; every event still goes on to the base class.
    return ViewController::eventFilter(watched, event);
}

void ScannerViewController::tapToAutoFocus(const QPointF& point)
{
    if (!m_camera->isFocusPointOfInterestSupported() || !isViewLoaded())
        return;
    const QSizeF size = view()->size();
    // Normalised to 0..1: a tap at (200,400) in a 400×800 view gives (0.5,0.5).
    autoFocusAtPoint(QPointF(point.x() / size.width(), point.y() / size.height()));
}

void ScannerViewController::tapToContinuouslyAutoFocus()
{
    // A double click always focuses continuously at the centre, whatever point was clicked.
    if (m_camera->isFocusPointOfInterestSupported())
        continuousFocusAtPoint(QPointF(0.5, 0.5));
}

void ScannerViewController::autoFocusAtPoint(const QPointF& point)
{
    using Mode = platform::CameraSource::FocusMode;
    if (m_camera->isFocusPointOfInterestSupported() && m_camera->isFocusModeSupported(Mode::AutoFocus))
        m_camera->setFocus(point, Mode::AutoFocus);
}

void ScannerViewController::continuousFocusAtPoint(const QPointF& point)
{
    using Mode = platform::CameraSource::FocusMode;
    if (m_camera->isFocusPointOfInterestSupported()
        && m_camera->isFocusModeSupported(Mode::ContinuousAutoFocus))
        m_camera->setFocus(point, Mode::ContinuousAutoFocus);
}

void ScannerViewController::takePhotoClicked()
{
    // Only Live moves to Processing. From Result the flash and capture still run, but
    // stillImageCaptured ignores the still because the state is not Processing.
    if (!m_camera->isAvailable() || m_state == State::Closed)
        return;
    if (m_state == State::Live)
        m_state = State::Processing;
    showFlashAnimation();
    captureStillImage();
}

void ScannerViewController::showFlashAnimation()
{
    platform::Alpha::set(m_flashView, 1);
    m_flashView->raise();
    m_toolbar->raise();
    QPointer<ScannerViewController> guard(this);
    // When the flash has faded, the busy box fades in only if the photo is still being processed.
    animate(m_flashView, 0, kButtonFadeMs, 0, QEasingCurve::InOutQuad, [guard] {
        if (!guard || guard->m_state != State::Processing)
            return;
        animate(guard->m_processingBoxView, 0.5, kButtonFadeMs);
        animate(guard->m_processingLabel, 1, kButtonFadeMs);
        animate(guard->m_activityIndicatorView, 1, kButtonFadeMs);
    });
    m_processingBoxView->raise();
    m_activityIndicatorView->raise();
    m_processingLabel->raise();
    m_activityIndicatorView->startAnimating();
}

void ScannerViewController::captureStillImage()
{
    m_camera->captureStillImage();
}

void ScannerViewController::stillImageCaptured(const QImage& image)
{
    // A capture without a picture changes nothing: the busy box stays.
    if (image.isNull() || m_state != State::Processing || !isViewLoaded())
        return;
    // The preview stops on the captured photo until Cancel or Save restarts the camera.
    m_camera->stopRunning();
    m_photo = image;
    const qreal W = view()->width();
    const qreal H = view()->height();
    // r compares the view's aspect with the photo's. For a 400×800 view and a 3000×4000 photo, r =
    // 0.5/0.75 ≈ 0.67, so s = 800/4000 = 0.2 and the frame is 600×800 at x −100: the photo fills
    // the height and its sides spill over. When r > 1 the photo fills the width instead.
    const qreal r = (W / H) / (qreal(image.width()) / image.height());
    QRectF frame;
    if (r <= 1) {
        const qreal s = H / image.height();
        frame = QRectF(W / 2 - s * image.width() / 2, 0, s * image.width(), s * image.height());
    } else {
        const qreal s = W / image.width();
        frame = QRectF(0, H / 2 - s * image.height() / 2, s * image.width(), s * image.height());
    }
    static_cast<ImageView*>(m_previewImageView)->image = image;
    m_previewImageView->setGeometry(frame.toRect());
    m_previewImageView->update();
    m_previewImageView->raise();
    m_processingBoxView->raise();
    m_activityIndicatorView->raise();
    m_processingLabel->raise();
    m_toolbar->raise();
    animate(m_previewImageView, 1, kButtonFadeMs);
    processImage();
}

void ScannerViewController::processImage()
{
    qCDebug(lcScannerScreen, "Image Size: %f", double(m_photo.width()));
    std::shared_ptr<Shared> shared = m_shared;
    const QImage photo = m_photo;
    const QSizeF viewSize = view()->size();
    // Straightening runs on the scan queue, and its result is handled on the main thread with this
    // controller as context.
    platform::runThenOnMain(
        scanQueue(), this,
        [shared, photo, viewSize]() -> std::optional<QImage> {
            scanner::OverlayPoints points;
            {
                std::lock_guard<std::mutex> locked(shared->lock);
                // A closed screen gives nullopt, which the main-thread step ignores.
                if (shared->closed)
                    return std::nullopt;
                // The corners from the last detection pass go to correctPage together with the
                // view size they were found at.
                points = shared->points;
            }
            const cv::Mat page = scanner::correctPage(scanner::cvMatFromImage(photo), points, viewSize);
            return scanner::imageFromCvMat(page);
        },
        [this](const std::optional<QImage>& result) {
            // A result that arrives after the state has left Processing is dropped.
            if (result && m_state == State::Processing)
                showResult(*result);
        });
}

void ScannerViewController::showResult(const QImage& image)
{
    // The state stays Processing with the still on screen, so the next photo press keeps
    // Processing and captures again.
    if (image.isNull()) {
        qCWarning(lcScannerScreen) << "the photo could not be straightened";
        hideProcessingAnimation();
        return;
    }
    m_state = State::Result;
    m_resultImage = image;
    const qreal viewW = view()->width();
    const qreal viewH = view()->height();
    const qreal w = image.width();
    const qreal h = image.height();
    // k fits the width to the view. For a 1000×1400 page in a 400×800 view, k = 0.4 and the page
    // grows from its natural size centred at (−300,−300) to 400×560 at (0,120).
    const qreal k = viewW / w;
    // savePdf checks only that this size is not empty before writing.
    m_resultShownSize = QSizeF(w * k, h * k);
    auto* finalView = static_cast<ImageView*>(m_finalImageView);
    finalView->image = image;
    finalView->setGeometry(roundedRect(viewW * 0.5 - w * 0.5, viewH * 0.5 - h * 0.5, w, h));
    platform::Alpha::set(m_finalImageView, 0);
    platform::Alpha::set(m_blackView, 0);
    m_blackView->raise();
    m_finalImageView->raise();
    m_toolbar->raise();
    platform::Animation::moveTo(m_finalImageView,
        roundedRect(viewW * 0.5 - w * 0.5 * k, viewH * 0.5 - h * 0.5 * k, w * k, h * k), kResultMs);
    animate(m_finalImageView, 1, kResultMs);
    animate(m_blackView, 1, kResultMs);
    hideProcessingAnimation();
    animate(m_closeButton, 0, kButtonFadeMs);
    animate(m_photoButton, 0, kButtonFadeMs);
    animate(m_cancelButton, 1, kButtonFadeMs);
    animate(m_saveButton, 1, kButtonFadeMs);
}

void ScannerViewController::hideProcessingAnimation()
{
    m_activityIndicatorView->stopAnimating();
    animate(m_processingBoxView, 0, kButtonFadeMs);
    animate(m_processingLabel, 0, kButtonFadeMs);
    animate(m_activityIndicatorView, 0, kButtonFadeMs);
}

void ScannerViewController::showLiveLayout(int milliseconds)
{
    for (QWidget* widget : {static_cast<QWidget*>(m_cancelButton), static_cast<QWidget*>(m_saveButton),
             static_cast<QWidget*>(m_blackView), m_previewImageView, m_finalImageView})
        animate(widget, 0, milliseconds);
    animate(m_photoButton, 1, milliseconds);
    animate(m_closeButton, 1, milliseconds);
}

void ScannerViewController::cancelClicked()
{
    // Cancel means something only over a result; Escape in other states goes to Close.
    if (m_state != State::Result)
        return;
    m_state = State::Live;
    showLiveLayout(kButtonFadeMs);
    restartSession();
}

void ScannerViewController::saveClicked()
{
    if (m_state != State::Result)
        return;
    // Save stays disabled until showSaveAnimation's timer re-enables it, so the same result cannot
    // be saved twice.
    m_saveButton->setEnabled(false);
    platform::Error error;
    if (!savePdf(&error)) {
        // The result stays on screen, so the user can try again.
        m_saveButton->setEnabled(true);
        auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Error")),
            Localization::localizedString(QStringLiteral("Error saving document")), nullptr,
            Localization::localizedString(QStringLiteral("OK")));
        alert->show();
        return;
    }
    showSaveAnimation();
    // Restarted at once; the save animation runs over the preview as it comes back.
    restartSession();
}

std::optional<QString> ScannerViewController::savePdf(platform::Error* error)
{
    if (m_resultImage.isNull() || m_resultShownSize.isEmpty()) {
        platform::fail(error, NoPage, QStringLiteral("no page to save"));
        return std::nullopt;
    }
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // The page is the scan's pixels at the resolution document scanners
        // use, so that its size follows the photo, not the screen it was
        // shown on. The writer keeps page sizes in whole points: the picture
        // fills the page rounded so.
        writer.setResolution(kScanDotsPerInch);
        // The page size in points follows the pixels at 300 dpi: 2480×3508 pixels give
        // 595.2×841.92, rounded to 595×842.
        const QSize points = (QSizeF(m_resultImage.size()) * 72.0 / kScanDotsPerInch).toSize();
        writer.setPageSize(QPageSize(QSizeF(points), QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The writer's width and height are in its own device pixels at the resolution set, so the
        // image fills the whole page.
        painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), m_resultImage);
    }

    // Written under a hidden name, then moved to a free name without ever
    // replacing a file, even one that appeared meanwhile; a new file gets the
    // permissions of any other saved document (the free name is chosen
    // first, as the working file takes the mode of a file it would replace).
    platform::ReplacingFile file(
        Directory::uniqueFilePathLike(platform::Paths::join(m_path, QStringLiteral("Scan.pdf"))));
    QString target;
    // When the chosen name has been taken, commitWithoutReplacing asks the lambda for another free
    // name like it. The name actually used comes back in target.
    if (!file.open() || !file.write(pdf.constData(), size_t(pdf.size()))
        || !file.commitWithoutReplacing(
            [](const QString& taken) { return Directory::uniqueFilePathLike(taken); }, &target)) {
        qCWarning(lcScannerScreen) << "the scan could not be saved into" << m_path << file.errorString();
        platform::fail(error, PdfNotWritten, file.errorString());
        return std::nullopt;
    }
    qCInfo(lcScannerScreen).noquote() << "documentDirectoryFileName:" << target;
    m_lastSavedPath = target;
    return target;
}

void ScannerViewController::showSaveAnimation()
{
    // The state returns to Live before the animation, so a new photo can be taken while the
    // thumbnail moves.
    m_state = State::Live;
    const qreal W = view()->width();
    const qreal H = view()->height();
    m_finalImageView->raise();
    const QRectF frame = m_finalImageView->geometry();
    // The result shrinks to 75 wide at the toolbar's right end, centred on its middle line H −
    // 37.5. For q = 400/560 it is 105 high at y H − 90.
    const qreal q = frame.width() / frame.height();
    platform::Animation::moveTo(
        m_finalImageView, roundedRect(W - 75, H - 37.5 - (75 / q) / 2, 75, 75 / q), kResultMs);
    animate(m_blackView, 0, kResultMs);
    animate(m_previewImageView, 0, kResultMs);
    hideProcessingAnimation();
    QPointer<ScannerViewController> guard(this);
    // With animations off the next step runs at once. With this controller as the context, the
    // timer's function does not run once the controller is gone.
    QTimer::singleShot(platform::Animation::enabled() ? kResultMs : 0, this, [guard] {
        animate(guard->m_finalImageView, 0, kResultMs, 0, QEasingCurve::InOutQuad, [guard] {
            if (guard)
                guard->m_toolbar->raise();
        });
        guard->showLiveLayout(kButtonFadeMs);
        // Re-enabled only here, after the result has gone and the live layout is back.
        guard->m_saveButton->setEnabled(true);
    });
}

void ScannerViewController::closeClicked()
{
    if (m_state == State::Closed)
        return;
    // Set first, so a pass that finishes later no longer redraws the grid and a second Close does
    // nothing.
    m_state = State::Closed;
    m_closeButton->setEnabled(false);
    m_camera->stopRunning();
    std::shared_ptr<Shared> shared = m_shared;
    platform::runThenOnMain(
        scanQueue(), this,
        [shared] {
            // Both flags are set on the scan queue. When the main-thread step runs, detection and
            // restarts are already stopped.
            std::lock_guard<std::mutex> locked(shared->lock);
            shared->isBusy = true;
            shared->closed = true;
        },
        [this] {
            // The directory view is refreshed so a scan saved on this screen is listed; nothing is
            // refreshed when there is no side menu delegate.
            if (MainScreen* main = sideMenuDelegate())
                main->refreshDirectoryViewController();
            dismissViewController(true);
        });
}
