/*
 * Shows a photo document's picture in a zooming scroll area above a toolbar, steps to the images
 * beside it in its folder, runs a slideshow and offers a picker to fill an empty photo. loadView
 * builds the views; setImage fits each new picture and cross-fades the previous one out through
 * applyTransition. loadPhotos lists the folder and makes neighbour documents, which openNeighbour
 * queues in the shared PendingOpens; openFirstWanted reads them on a background queue and hands
 * results back to the main thread through showReduced and showRead. moveTo swaps the document, and
 * orderOpens puts the shown picture first in the queue. A single-shot timer drives the slideshow,
 * and setSlideshowLook hides the bars and later restores the window.
 */
#include "PhotoEditorViewController.h"

#include <algorithm>

#include <QFileInfo>
#include <QPainter>
#include <QUrl>
#include <QVariantAnimation>

#include "DocumentBackMenu.h"
#include "PhotoScrollView.h"
#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core/PhotoDocument.h"
#include "foundation/DispatchQueue.h"
#include "foundation/MainHandBack.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/BarButtonItem.h"
#include "ui/IdleTimer.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Toolbar.h"
#include "ui/View.h"

PhotoEditorViewController::PhotoEditorViewController(std::shared_ptr<Document> document, QObject* parent)
    : DocumentViewController(std::move(document), parent)
{
    m_backButton = placeFileButton([this] { backClicked(); });
    // Single shot: forwardClicked restarts the timer only after a successful move, so the
    // slideshow stops by itself at the folder's last picture.
    m_slideshowTimer.setSingleShot(true);
    m_slideshowTimer.setInterval(kSlideshowStepMs);
    connect(&m_slideshowTimer, &QTimer::timeout, this, &PhotoEditorViewController::forwardClicked);
    refresh();
}

PhotoEditorViewController::~PhotoEditorViewController()
{
    // A screen that goes away mid-slideshow leaves the window as it found it.
    setSlideshowLook(false);
    // m_picker is a QPointer, so it is null once the picker is gone and only a live picker is
    // dismissed.
    if (m_picker)
        m_picker->dismiss(false);
}

std::shared_ptr<PhotoDocument> PhotoEditorViewController::photoDocument() const
{
    // Null when there is no document or it is not a PhotoDocument, so callers check the result.
    return std::dynamic_pointer_cast<PhotoDocument>(document());
}

void PhotoEditorViewController::loadView()
{
    DocumentViewController::loadView();
    installEditorKeys(m_backButton);
    QWidget* root = viewIfLoaded();

    // The viewport is painted black, so the area the picture does not cover is black.
    m_scrollView = new PhotoScrollView(root);
    m_scrollView->setPhotoEditorDelegate(this);
    m_scrollView->viewport()->setAutoFillBackground(true);
    QPalette black = m_scrollView->viewport()->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_scrollView->viewport()->setPalette(black);
    m_scrollView->setMinimumZoomScale(kMinimumZoomScale);
    m_scrollView->setMaximumZoomScale(kMaximumZoomScale);
    // The picture fills the area; it is moved by dragging, the wheel or keys.
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // m_imageView gets no parent here; setZoomingView places it. m_lastImageView lives in the
    // viewport above it and holds the previous picture while it fades out.
    m_imageView = new platform::ImageView;
    m_scrollView->setZoomingView(m_imageView);
    m_lastImageView = new platform::ImageView(m_scrollView->viewport());
    m_lastImageView->show();
    m_lastImageView->raise();

    m_toolBar = new platform::Toolbar(root);
    m_toolBar->setBarTintColor(Configuration::current().barTintColor());
    // The layout handler runs this and layoutImage again on each layout of the root view, so a
    // resize refits the picture.
    placeScrollView();
    if (auto* rootView = qobject_cast<platform::View*>(root)) {
        rootView->setLayoutHandler([this] {
            placeScrollView();
            layoutImage();
        });
    }

    updateToolbar();
    // setImage does nothing without m_imageView, so the photos are loaded only after the views
    // exist.
    loadPhotos();
}

void PhotoEditorViewController::placeScrollView()
{
    QWidget* root = viewIfLoaded();
    if (!root || !m_scrollView || !m_toolBar)
        return;
    const int width = root->width();
    const int height = root->height();
    // Without the toolbar (in the slideshow) the picture takes its place too.
    const int barHeight = m_showingSlideshow ? 0 : platform::Toolbar::kHeight;
    // The toolbar keeps its place at the bottom even when hidden. In a root 600 high the scroll
    // view is 600 - kHeight high, or the full 600 in the slideshow look.
    m_scrollView->setGeometry(0, 0, width, height - barHeight);
    m_toolBar->setGeometry(0, height - platform::Toolbar::kHeight, width, platform::Toolbar::kHeight);
}

void PhotoEditorViewController::viewWillAppear(bool)
{
    refresh();
    // Checked in this order: a document with an unreadable reason is never offered the picker, and
    // the picker opens only when there is no picture at all.
    const std::shared_ptr<PhotoDocument> photo = photoDocument();
    if (photo && !photo->unreadableReason().isEmpty())
        showUnreadable(*photo);
    else if (!photo || photo->image().isNull())
        newPhoto();
    else if (m_imageView && m_imageView->image().isNull())
        setImage(photo->image());
}

void PhotoEditorViewController::showMetadataLeftOut(const QStringList& leftOut, const QString& name)
{
    if (leftOut.isEmpty())
        return;
    // The names are joined with ", ", so {"a", "b"} reads "its a, b"; an empty list shows no
    // alert.
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Error")),
        QStringLiteral("“%1” was saved without its %2, which the file cannot hold.")
            .arg(name, leftOut.join(QStringLiteral(", "))),
        nullptr, Localization::localizedString(QStringLiteral("Ok")), {}, this);
    alert->show();
}

void PhotoEditorViewController::showUnreadable(const PhotoDocument& photo)
{
    // A file that holds something is never taken for a new, empty photo: the
    // picker is not offered and the file is left as it is.
    if (m_unreadableShown == &photo)
        return;
    // Only the address is kept, so each document is told once while it stays shown.
    m_unreadableShown = &photo;
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Error")),
        QStringLiteral("“%1” cannot be shown: %2").arg(photo.localizedName(), photo.unreadableReason()),
        nullptr, Localization::localizedString(QStringLiteral("Ok")), {}, this);
    alert->show();
}

void PhotoEditorViewController::viewDidAppear(bool)
{
    if (m_scrollView)
        m_scrollView->setFocus();
}

void PhotoEditorViewController::viewWillDisappear(bool)
{
    stopSlideshow();
}

void PhotoEditorViewController::refresh()
{
    if (document())
        setTitle(document()->localizedName());
}

void PhotoEditorViewController::documentDidChange()
{
    // Saved under another name, perhaps in another folder: new neighbours.
    refresh();
    m_previousPhoto.reset();
    m_nextPhoto.reset();
    if (m_imageView)
        loadPhotos();
}

QRectF PhotoEditorViewController::fittedFrame(const QImage& image) const
{
    // The area the picture is seen in: the view less the toolbar, all of it
    // in the slideshow.
    if (!m_scrollView || image.isNull())
        return {};
    const double width = m_scrollView->width();
    const double height = m_scrollView->height();
    const double widthScale = width / image.width();
    const double heightScale = height / image.height();
    // The larger scale makes the picture cover the area. An 800×600 area and a 400×400 image give
    // scales 2 and 1.5, so the frame is 800×800 and overflows by 200 vertically.
    const double scale = widthScale > heightScale ? widthScale : heightScale;
    return {0, 0, scale * image.width(), scale * image.height()};
}

void PhotoEditorViewController::allowZoomingOutToWhole(const QImage& image)
{
    // The first view fills the screen; zooming out goes as far as the
    // whole picture in view, no further.
    if (!m_scrollView || image.isNull())
        return;
    const double widthScale = m_scrollView->width() / double(image.width());
    const double heightScale = m_scrollView->height() / double(image.height());
    // With scales 2 and 1.5, whole is 0.75. At zoom 0.75 the 800×800 frame becomes 600×600 and
    // fits the 600-high area, while a minimum already below it is kept.
    const double whole = std::min(widthScale, heightScale) / std::max(widthScale, heightScale);
    m_scrollView->setMinimumZoomScale(std::min(kMinimumZoomScale, whole));
}

// The right and bottom edges stay put: 0,0,800,800 becomes -80,-80,880,880.
QRectF PhotoEditorViewController::enlarged(const QRectF& frame)
{
    return {frame.x() - 0.1 * frame.width(), frame.y() - 0.1 * frame.height(), 1.1 * frame.width(),
        1.1 * frame.height()};
}

void PhotoEditorViewController::setImage(const QImage& image)
{
    if (!m_imageView)
        return;
    // A running transition is brought to its end before its frames and the last view are replaced.
    finishTransition();
    m_reducedShown = nullptr;
    // The picture shown so far moves to the last view at the same geometry, so the new one appears
    // under it as it fades.
    m_lastImageView->setImage(m_imageView->image());
    m_lastImageView->setGeometry(m_imageView->geometry());
    m_imageView->setImage(image);
    if (image.isNull())
        return;

    // A new picture starts unzoomed.
    m_scrollView->setZoomScale(1.0);
    QRectF frame = fittedFrame(image);
    m_enlargements = 0;
    // In a slideshow the picture starts enlarged once and zooms to twice enlarged (800, then 880,
    // then 968 wide). m_enlargements becomes 2 at the end, so layoutImage refits it to that size.
    if (m_inSlideshow) {
        frame = enlarged(frame);
        m_enlargements = 1;
    }
    m_scrollView->setZoomingViewFrame(frame);
    allowZoomingOutToWhole(image);
    m_lastImageView->setAlpha(1.0);
    m_lastImageView->raise();

    m_transitionFrom = frame;
    m_transitionTo = m_inSlideshow ? enlarged(frame) : frame;
    // Without animations, progress 1.0 jumps straight to the end frame with the last view fully
    // transparent.
    if (!platform::Animation::enabled()) {
        applyTransition(1.0);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(m_inSlideshow ? kSlideshowZoomMs : kFadeMs);
    connect(animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& progress) { applyTransition(progress.toDouble()); });
    // finishTransition uses this pointer to stop the animation early; being a QPointer, it is null
    // once the animation is gone.
    m_transition = animation;
    platform::Animation::run(animation);
}

void PhotoEditorViewController::applyTransition(double progress)
{
    if (m_transitionFrom != m_transitionTo) {
        const QRectF& a = m_transitionFrom;
        const QRectF& b = m_transitionTo;
        // Linear in progress: at 0.5 a width going from 880 to 968 is 924. Outside a slideshow
        // both frames are equal and only the fade runs.
        const auto mix = [progress](double from, double to) { return from + (to - from) * progress; };
        m_scrollView->setZoomingViewFrame(QRectF(
            mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height())));
        if (progress >= 1.0)
            m_enlargements = 2;
    }
    m_lastImageView->setAlpha(1.0 - progress);
}

void PhotoEditorViewController::finishTransition()
{
    if (!m_transition)
        return;
    QVariantAnimation* animation = m_transition;
    m_transition.clear();
    // Cleared and disconnected before stopping, so the stopped animation no longer reaches
    // applyTransition; the end state is then applied once by hand.
    disconnect(animation, nullptr, this, nullptr);
    animation->stop(); // deletes it
    applyTransition(1.0);
}

void PhotoEditorViewController::layoutImage()
{
    if (!m_imageView || m_imageView->image().isNull())
        return;
    finishTransition();
    QRectF frame = fittedFrame(m_imageView->image());
    // The enlargements counted so far are applied again, so a resize mid-slideshow keeps the zoom
    // it reached.
    for (int i = 0; i < m_enlargements; ++i)
        frame = enlarged(frame);
    m_scrollView->setZoomingViewFrame(frame);
    allowZoomingOutToWhole(m_imageView->image());
}

void PhotoEditorViewController::loadPhotos()
{
    // While set, moveTo refuses to move, so a click during a load cannot change the document under
    // it.
    m_isLoading = true;
    const std::shared_ptr<PhotoDocument> photo = photoDocument();
    setImage(photo ? photo->image() : QImage());

    // The neighbours come from the picture's own folder.
    const QString folder = photo ? QFileInfo(photo->filePath()).path() : QString();
    const QStringList names = photo ? Directory::listImages(folder) : QStringList();
    // Neighbours are found by name in the listing: with [a, b, c] and b shown, a is previous and c
    // is next; a name not in the listing gives -1.
    const qsizetype index = photo ? names.indexOf(photo->localizedName()) : -1;
    // Without a folder or a match there are no neighbours to step to, so a running slideshow ends
    // here.
    if (index < 0) {
        updateToolbar();
        m_isLoading = false;
        stopSlideshow();
        return;
    }
    const auto photoAt = [&folder, &names](qsizetype at) {
        return std::make_shared<PhotoDocument>(QUrl::fromLocalFile(folder + QLatin1Char('/') + names.at(at)));
    };
    // A side already filled (the picture just left, kept by moveTo) is neither made nor opened
    // again.
    if (index > 0 && !m_previousPhoto) {
        m_previousPhoto = photoAt(index - 1);
        openNeighbour(m_previousPhoto);
    }
    if (index + 1 < names.size() && !m_nextPhoto) {
        m_nextPhoto = photoAt(index + 1);
        openNeighbour(m_nextPhoto);
    }
    updateToolbar();
    m_isLoading = false;
}

void PhotoEditorViewController::openNeighbour(const std::shared_ptr<PhotoDocument>& neighbour)
{
    {
        std::lock_guard lock(m_opens->mutex);
        m_opens->documents.push_back(neighbour);
    }
    // Each call schedules one read, which takes whichever document is first in the queue then, not
    // necessarily this one.
    openFirstWanted(m_opens, this);
}

// Static, holding the queue and a guarded pointer to the screen by value, so a read can finish
// after the screen has gone.
void PhotoEditorViewController::openFirstWanted(
    const std::shared_ptr<PendingOpens>& opens, const QPointer<PhotoEditorViewController>& screen)
{
    // Each request opens the picture wanted most when the queue gets to it.
    Context::iCloudQueue().async([opens, screen] {
        // Entries whose documents have expired are skipped; when none is left the task ends
        // without reading.
        std::shared_ptr<PhotoDocument> photo;
        int shownSide = 0;
        {
            std::lock_guard lock(opens->mutex);
            while (!photo && !opens->documents.empty()) {
                photo = opens->documents.front().lock();
                opens->documents.pop_front();
            }
            if (!photo)
                return;
            // orderOpens may clear this flag meanwhile to stop the read in favour of the shown
            // picture.
            photo->setReadingWanted(true);
            opens->reading = photo;
            // Only the picture shown gets a reduced first decode; neighbours are read whole at
            // once.
            if (photo == opens->shown.lock())
                shownSide = opens->shownSide;
        }
        // The picture shown is first decoded at about the screen's size, in a
        // fraction of the time of the whole.
        if (shownSide > 0) {
            const QImage reduced = photo->readReducedPicture(shownSide);
            // Handed back from the middle of the work: the whole picture follows.
            if (!reduced.isNull()) {
                platform::dispatchAsyncMain(
                    screen, [photo, screen, reduced] { screen->showReduced(photo, reduced); });
            }
        }
        // A picture no longer wanted is not opened at all.
        const bool opened = photo->isReadingWanted() && photo->openPicture();
        {
            std::lock_guard lock(opens->mutex);
            opens->reading.reset();
            // Stopped rather than failed: the picture goes to the back and one more read is
            // scheduled. A failed open that was still wanted goes on to showRead.
            if (!opened && !photo->isReadingWanted()) {
                // Stopped for the picture shown: read again after it.
                opens->documents.push_back(photo);
                openFirstWanted(opens, screen);
                return;
            }
        }
        // Handed back before the work ends: the thumbnail is written meanwhile.
        platform::dispatchAsyncMain(screen, [photo, screen] { screen->showRead(photo); });
        // The thumbnail is written while the picture is being shown.
        if (opened)
            photo->openThumbnail();
    });
}

void PhotoEditorViewController::showReduced(
    const std::shared_ptr<PhotoDocument>& photo, const QImage& reduced)
{
    // Used only when the picture is still the shown one and nothing of it, reduced or whole, is on
    // screen yet.
    if (photoDocument() != photo || !m_imageView || !m_imageView->image().isNull()
        || !photo->image().isNull())
        return;
    setImage(reduced);
    // Marks the reduced decode so showRead swaps in the whole picture without a new fade or refit.
    m_reducedShown = photo.get();
}

void PhotoEditorViewController::showRead(const std::shared_ptr<PhotoDocument>& photo)
{
    // Moved to before its picture was read: shown now.
    if (photoDocument() != photo || !m_imageView)
        return;
    // Only the image is swapped here; the frame and any zoom stay as they are.
    if (m_reducedShown == photo.get()) {
        // The same picture in the same frame: a zoom begun on the reduced one
        // goes on over the whole one.
        m_reducedShown = nullptr;
        m_imageView->setImage(photo->image());
    } else if (m_imageView->image().isNull()) {
        setImage(photo->image());
    }
}

void PhotoEditorViewController::orderOpens(const std::shared_ptr<PhotoDocument>& ahead)
{
    const std::shared_ptr<PhotoDocument> shown = photoDocument();
    const auto rank = [&shown, &ahead](const std::weak_ptr<PhotoDocument>& document) {
        const std::shared_ptr<PhotoDocument> photo = document.lock();
        // Rank 0 is the picture shown, 1 the new neighbour ahead, 2 the rest.
        return photo == shown ? 0 : photo == ahead ? 1 : 2;
    };
    const int shownSide = PhotoDocument::largestShownSide() / 2;
    std::lock_guard lock(m_opens->mutex);
    m_opens->shown = shown;
    m_opens->shownSide = shownSide;
    std::deque<std::weak_ptr<PhotoDocument>>& documents = m_opens->documents;
    std::erase_if(documents, [](const std::weak_ptr<PhotoDocument>& document) { return document.expired(); });
    // Expired entries are dropped first. The stable sort keeps queue order within a rank: [x,
    // shown, ahead] becomes [shown, ahead, x].
    std::stable_sort(documents.begin(), documents.end(),
        [&rank](const std::weak_ptr<PhotoDocument>& a, const std::weak_ptr<PhotoDocument>& b) {
            return rank(a) < rank(b);
        });
    const std::shared_ptr<PhotoDocument> reading = m_opens->reading.lock();
    // Another picture is stopped only while the shown one waits first in line; the background task
    // then queues it again.
    if (reading && reading != shown && !documents.empty() && documents.front().lock() == shown)
        reading->setReadingWanted(false);
}

namespace {

// A white bar icon with a dim look of its own when disabled: the style's
// greyed white looks just as enabled on the black bar.
QIcon barIcon(const QString& name)
{
    constexpr int kSide = 32;
    const QPixmap normal = platform::Image::named(name, QSize(kSide, kSide));
    QPixmap dim(normal.size());
    dim.fill(Qt::transparent);
    QPainter painter(&dim);
    // The disabled pixmap is the same icon drawn at 30 % opacity onto a transparent one.
    painter.setOpacity(0.3);
    painter.drawPixmap(0, 0, normal);
    painter.end();
    QIcon icon(normal);
    icon.addPixmap(dim, QIcon::Disabled);
    return icon;
}

} // namespace

void PhotoEditorViewController::updateToolbar()
{
    // The items are made once and reused on every later call.
    if (m_toolBarItems.isEmpty()) {
        using Item = platform::BarButtonItem;
        m_backwardItem = new Item(
            barIcon(QStringLiteral("slideShowBackwardIcon")), Item::Style::Plain,
            [this](Item*) { backwardClicked(); }, this);
        m_playItem = new Item(
            barIcon(QStringLiteral("slideShowPlayIcon")), Item::Style::Plain,
            [this](Item*) { playClicked(); }, this);
        m_forwardItem = new Item(
            barIcon(QStringLiteral("slideShowForwardIcon")), Item::Style::Plain,
            [this](Item*) { forwardClicked(); }, this);
        m_toolBarItems = {
            m_backwardItem, Item::flexibleSpace(this), m_playItem, Item::flexibleSpace(this), m_forwardItem};
    }
    // The toolbar exists only after loadView, and its items are set only once.
    if (m_toolBar && m_toolBar->items().isEmpty())
        m_toolBar->setItems(m_toolBarItems, false);
    const std::shared_ptr<PhotoDocument> photo = photoDocument();
    // Moves are allowed under the same rule moveTo checks: no unsaved changes. The play item is
    // never disabled here.
    const bool mayMove = !photo || !photo->hasUnsavedChanges();
    m_backwardItem->setEnabled(m_previousPhoto != nullptr && mayMove);
    m_forwardItem->setEnabled(m_nextPhoto != nullptr && mayMove);
}

void PhotoEditorViewController::forwardClicked()
{
    // A failed step ends the slideshow and its timer, but its look stays until stopSlideshow.
    if (!moveTo(m_nextPhoto, m_previousPhoto)) {
        m_inSlideshow = false;
        m_slideshowTimer.stop();
        return;
    }
    if (m_inSlideshow)
        m_slideshowTimer.start();
}

void PhotoEditorViewController::backwardClicked()
{
    moveTo(m_previousPhoto, m_nextPhoto);
}

bool PhotoEditorViewController::moveTo(
    std::shared_ptr<PhotoDocument>& target, std::shared_ptr<PhotoDocument>& behind)
{
    const std::shared_ptr<PhotoDocument> photo = photoDocument();
    // A picture not saved yet is not left behind by a move.
    if (m_isLoading || !target || (photo && photo->hasUnsavedChanges()))
        return false;
    m_lastImageView->setImage(QImage());
    // The picture left becomes the neighbour on the other side, so it is not read again; emptying
    // target lets loadPhotos make the new neighbour on this side. With [a, b, c, d] on b, forward:
    // previous is b, c is shown, d is made.
    behind = photo;
    setDocument(target);
    target.reset();
    m_isLoading = true;
    loadPhotos();
    // `target` now holds the new neighbour on the side moved to.
    orderOpens(target);
    // Called after loadPhotos, so target here is the neighbour just made on the side moved to.
    refresh();
    return true;
}

void PhotoEditorViewController::playClicked()
{
    const std::shared_ptr<PhotoDocument> photo = photoDocument();
    if (!photo || photo->image().isNull())
        return;
    // m_inSlideshow is set after the current picture is shown, so only later pictures get the
    // zoom; the first step comes after kSlideshowStepMs.
    setSlideshowLook(true);
    m_inSlideshow = true;
    m_slideshowTimer.start();
}

void PhotoEditorViewController::stopSlideshow()
{
    // A step already due is dropped with the slideshow.
    m_slideshowTimer.stop();
    m_inSlideshow = false;
    setSlideshowLook(false);
    refresh();
}

void PhotoEditorViewController::setSlideshowLook(bool on)
{
    // A repeated call does nothing, so the saved window state and idle setting are not overwritten
    // by a second "on".
    if (on == m_showingSlideshow)
        return;
    m_showingSlideshow = on;
    platform::IdleTimer& idleTimer = platform::IdleTimer::shared();
    platform::NavigationController* navigation = navigationController();
    QWidget* root = viewIfLoaded();
    QWidget* window = root ? root->window() : nullptr;
    if (on) {
        // The idle timer may be held off by others (sharing); it is put back
        // as it was, not switched on.
        m_idleTimerWasDisabled = idleTimer.isIdleTimerDisabled();
        idleTimer.setIdleTimerDisabled(true);
        if (navigation)
            navigation->setNavigationBarHidden(true, true);
        if (window) {
            // Full screen is added to the saved states, and the exact saved states are put back
            // when the look is turned off.
            m_windowStates = window->windowState();
            window->setWindowState(m_windowStates | Qt::WindowFullScreen);
        }
        if (m_toolBar)
            m_toolBar->hide();
        if (m_scrollView)
            m_scrollView->setFocus();
    } else {
        idleTimer.setIdleTimerDisabled(m_idleTimerWasDisabled);
        if (navigation)
            navigation->setNavigationBarHidden(false, true);
        if (window)
            window->setWindowState(m_windowStates);
        if (m_toolBar)
            m_toolBar->show();
    }
    // The visible area changed size, so the scroll view is placed again and the picture refitted.
    placeScrollView();
    layoutImage();
}

bool PhotoEditorViewController::keyPressed(int key)
{
    // In the slideshow look any key only ends it.
    if (m_showingSlideshow) {
        stopSlideshow();
        return true;
    }
    switch (key) {
    case Qt::Key_Left:
        backwardClicked();
        return true;
    case Qt::Key_Right:
        forwardClicked();
        return true;
    case Qt::Key_Space:
        playClicked();
        return true;
    default:
        return false;
    }
}

void PhotoEditorViewController::newPhoto()
{
    if (m_picker)
        return;
    using Source = platform::ImagePickerController::SourceType;
    platform::ImagePickerController* picker = platform::ImagePickerController::make(this);
    picker->setDelegate(this);
    // pickerType 1 takes the camera only when one is available; any other value takes the library.
    const bool camera
        = m_pickerType == 1 && platform::ImagePickerController::isSourceTypeAvailable(Source::Camera);
    picker->setSourceType(camera ? Source::Camera : Source::PhotoLibrary);
    m_picker = picker;
    picker->present(view());
}

void PhotoEditorViewController::imagePickerControllerDidFinishPickingImage(
    platform::ImagePickerController* picker, const QImage& image)
{
    if (const std::shared_ptr<PhotoDocument> photo = photoDocument()) {
        // Marked changed, so updateToolbar disables stepping until the photo is saved.
        photo->setImage(image);
        photo->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
        setImage(photo->image());
        updateToolbar();
    }
    picker->dismiss(false);
}

void PhotoEditorViewController::imagePickerControllerDidCancel(platform::ImagePickerController* picker)
{
    picker->dismiss(true);
    const std::shared_ptr<PhotoDocument> photo = photoDocument();
    if (photo && !photo->image().isNull())
        return;
    // No empty picture is left behind: a new photo goes with its file.
    if (photo && photo->isNewDocument())
        discard();
    else
        leave();
}

void PhotoEditorViewController::backClicked()
{
    if (!document())
        return;
    DocumentBackMenu::show(view(), QStringLiteral("%1 Menu").arg(document()->localizedName()), this,
        {[this] { save(); }, [this] { saveAs(); }, [this] { discard(); }});
}

// The left-out list is taken from the current document before replaceDocument swaps in a new one
// for the URL.
void PhotoEditorViewController::documentUrlChangedTo(
    const QUrl& url, std::function<void(bool success)> completion)
{
    // The document was just written under this name: what its file could not
    // hold is told before the document is replaced.
    if (const std::shared_ptr<PhotoDocument> photo = photoDocument())
        showMetadataLeftOut(photo->takeMetadataLeftOut(), QFileInfo(url.toLocalFile()).fileName());
    replaceDocument(std::make_shared<PhotoDocument>(url), std::move(completion));
}
