#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QVariantAnimation>

#include "PhotoScrollView.h"
#include "core_ui/DocumentViewController.h"
#include "ui/ImagePickerController.h"
#include "ui/ImageView.h"
#include "ui/Toolbar.h"

class PhotoDocument;

namespace platform {
class BarButtonItem;
} // namespace platform

// The photo viewer: the document's picture filling the screen in a zooming
// area, the pictures beside it in its folder (opened ahead), a slideshow, and
// the picker that fills a new, empty photo (pickerType 1: the camera when
// there is one, else the library; 0: the library).
class PhotoEditorViewController : public DocumentViewController,
                                  public platform::ImagePickerControllerDelegate
{
    Q_OBJECT
public:
    static constexpr int kSlideshowStepMs = 5000;
    static constexpr int kSlideshowZoomMs = 4000;
    static constexpr int kFadeMs = 200;
    // The first view's zoom: the picture fills the screen. Zooming out goes
    // below it as far as the whole picture in view.
    static constexpr double kMinimumZoomScale = 1.0;
    static constexpr double kMaximumZoomScale = 20.0;

    explicit PhotoEditorViewController(std::shared_ptr<Document> document, QObject* parent = nullptr);
    ~PhotoEditorViewController() override;

    int pickerType() const { return m_pickerType; }
    void setPickerType(int pickerType) { m_pickerType = pickerType; }

    std::shared_ptr<PhotoDocument> photoDocument() const;
    std::shared_ptr<PhotoDocument> previousPhoto() const { return m_previousPhoto; }
    std::shared_ptr<PhotoDocument> nextPhoto() const { return m_nextPhoto; }
    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;

    PhotoScrollView* scrollView() const { return m_scrollView; }
    platform::ImageView* imageView() const { return m_imageView; }
    platform::ImageView* lastImageView() const { return m_lastImageView; }
    platform::Toolbar* toolBar() const { return m_toolBar; }
    platform::BarButtonItem* backwardItem() const { return m_backwardItem; }
    platform::BarButtonItem* playItem() const { return m_playItem; }
    platform::BarButtonItem* forwardItem() const { return m_forwardItem; }
    platform::BarButtonItem* backButton() const { return m_backButton; }
    bool isLoading() const { return m_isLoading; }
    bool inSlideshow() const { return m_inSlideshow; }
    // Whether the slideshow's look (full screen, no bars) is on; it outlasts
    // the slideshow at the end of the folder until a click or key.
    bool isShowingSlideshow() const { return m_showingSlideshow; }
    // The pending slideshow step, and the running zoom and cross-fade (none
    // when animations are off).
    const QTimer* slideshowTimer() const { return &m_slideshowTimer; }
    QVariantAnimation* transitionAnimation() const { return m_transition; }

    void refresh();
    void setImage(const QImage& image);
    void loadPhotos();
    void updateToolbar();
    void backwardClicked();
    void forwardClicked();
    void playClicked();
    void stopSlideshow();
    void newPhoto();
    void backClicked();
    // A key pressed in the photo area; true when the screen used it.
    bool keyPressed(int key);

    void imagePickerControllerDidFinishPickingImage(
        platform::ImagePickerController* picker, const QImage& image) override;
    void imagePickerControllerDidCancel(platform::ImagePickerController* picker) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void documentDidChange() override;

private:
    // The image filling the area it is seen in, overflowing it in one direction.
    QRectF fittedFrame(const QImage& image) const;
    void allowZoomingOutToWhole(const QImage& image);
    // 10 % larger, growing up and to the left.
    static QRectF enlarged(const QRectF& frame);
    void applyTransition(double progress);
    void finishTransition();
    void layoutImage();
    void placeScrollView();
    // Shows `target` (a neighbour, which it empties), keeping the picture
    // shown as `behind`; false when no move is possible now.
    bool moveTo(std::shared_ptr<PhotoDocument>& target, std::shared_ptr<PhotoDocument>& behind);
    // Opens a neighbour on the document queue. Opens wait in the order of
    // `m_opens`: the picture shown first, then the one ahead; a picture the
    // screen has let go of by then (stepped past) is never read.
    void openNeighbour(const std::shared_ptr<PhotoDocument>& neighbour);
    // Puts the opens in that order. A picture being read while the one shown
    // still waits is stopped and waits again, behind the others.
    void orderOpens(const std::shared_ptr<PhotoDocument>& ahead);
    struct PendingOpens;
    static void openFirstWanted(
        const std::shared_ptr<PendingOpens>& opens, const QPointer<PhotoEditorViewController>& screen);
    // A reduced decode of the picture shown, while nothing of it is shown yet.
    void showReduced(const std::shared_ptr<PhotoDocument>& photo, const QImage& reduced);
    // The picture `photo` read whole: shown when it is the one shown and
    // nothing or only its reduced decode is shown.
    void showRead(const std::shared_ptr<PhotoDocument>& photo);
    void setSlideshowLook(bool on);
    // Tells, once for each document, why its file shows no picture.
    // Tells that the file `name` was written without these metadata blocks.
    void showMetadataLeftOut(const QStringList& leftOut, const QString& name);
    void showUnreadable(const PhotoDocument& photo);

    int m_pickerType = 1;
    std::shared_ptr<PhotoDocument> m_previousPhoto;
    std::shared_ptr<PhotoDocument> m_nextPhoto;
    struct PendingOpens
    {
        std::mutex mutex;
        std::deque<std::weak_ptr<PhotoDocument>> documents; // first opened first
        std::weak_ptr<PhotoDocument> reading;
        // The picture shown, which is first decoded reduced to `shownSide`.
        std::weak_ptr<PhotoDocument> shown;
        int shownSide = 0;
    };
    std::shared_ptr<PendingOpens> m_opens = std::make_shared<PendingOpens>();
    QPointer<PhotoScrollView> m_scrollView;
    QPointer<platform::ImageView> m_imageView;
    QPointer<platform::ImageView> m_lastImageView;
    QPointer<platform::Toolbar> m_toolBar;
    QList<platform::BarButtonItem*> m_toolBarItems;
    platform::BarButtonItem* m_backwardItem = nullptr;
    platform::BarButtonItem* m_playItem = nullptr;
    platform::BarButtonItem* m_forwardItem = nullptr;
    platform::BarButtonItem* m_backButton = nullptr;
    QPointer<platform::ImagePickerController> m_picker;
    const PhotoDocument* m_unreadableShown = nullptr; // compared, never used
    // The document whose reduced decode the image view shows until its
    // picture is read whole; compared, never used.
    const PhotoDocument* m_reducedShown = nullptr;
    bool m_isLoading = false;
    bool m_inSlideshow = false;
    bool m_showingSlideshow = false;
    QTimer m_slideshowTimer;

    // The running transition: the image's frame from and to, the last
    // image's fade.
    QPointer<QVariantAnimation> m_transition;
    QRectF m_transitionFrom;
    QRectF m_transitionTo;
    // How often the shown image was enlarged (0 outside a slideshow, 2 once
    // its slideshow zoom ended), to fit it again after a resize.
    int m_enlargements = 0;

    // What the slideshow changed, to put back.
    bool m_idleTimerWasDisabled = false;
    Qt::WindowStates m_windowStates;
};
