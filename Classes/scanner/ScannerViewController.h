#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include "core_ui/SideMenuDelegate.h"
#include "foundation/Error.h"
#include "scanner_imaging/ScanModel.h"
#include "scanner_imaging/ScannerImaging.h"
#include "ui/AlertView.h"
#include "ui/View.h"
#include "ui/ViewController.h"

class QLabel;
class QTimer;
class QToolButton;
class ScannerGridView;

namespace platform {
class ActivityIndicatorView;
class CameraSource;
class DispatchQueue;
} // namespace platform

// The document scanner: a full-window camera screen that outlines the page
// found in the live picture, takes a photo, straightens the page and keeps it
// as a one-page PDF in `path`. Detection and correction run on the shared
// serial "scan queue"; their results reach the screen on the main thread only
// while it is open. Close refreshes the main screen's root folder browser
// (reached through the side-menu delegate) and dismisses the screen.
class ScannerViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    enum class State { Live, Processing, Result, Closed };

    // With the machine's default camera.
    explicit ScannerViewController(QObject* parent = nullptr);
    ScannerViewController(std::unique_ptr<platform::CameraSource> camera, QObject* parent = nullptr);
    ~ScannerViewController() override;

    static platform::DispatchQueue& scanQueue();

    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

    State state() const { return m_state; }
    platform::CameraSource* camera() const { return m_camera.get(); }
    ScannerGridView* scannerGridView() const { return m_scannerGridView; }
    QToolButton* photoButton() const { return m_photoButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QToolButton* cancelButton() const { return m_cancelButton; }
    QToolButton* saveButton() const { return m_saveButton; }
    QWidget* finalImageView() const { return m_finalImageView; }
    QWidget* processingBoxView() const { return m_processingBoxView; }
    // The straightened page on screen (Result), at full resolution.
    QImage resultImage() const { return m_resultImage; }
    // The size in points at which the result is shown: the page of the PDF.
    QSizeF resultShownSize() const { return m_resultShownSize; }
    // The file the last Save wrote.
    QString lastSavedPath() const { return m_lastSavedPath; }
    // Detection passes that searched a picture (passes that found another in
    // flight are not counted).
    int detectionPassCount() const { return m_shared->searches.load(); }

    // The per-frame callback: shows the frame and queues a detection pass.
    void captureOutput(const QImage& frame);
    // The preview as drawn: the shown part of the last frame at the view's size.
    QImage snapshot() const;

    void takePhotoClicked();
    void closeClicked();
    void cancelClicked();
    void saveClicked();
    // A click at `point` (view coordinates) and a double click.
    void tapToAutoFocus(const QPointF& point);
    void tapToContinuouslyAutoFocus();
    // Points of interest run 0 to 1 on each axis.
    void autoFocusAtPoint(const QPointF& point);
    void continuousFocusAtPoint(const QPointF& point);

    // Straightens the photo on screen with the overlay's corners (scan queue)
    // and shows the result.
    void processImage();
    void hideProcessingAnimation();
    // Writes the shown result as "Scan.pdf" (or the first free "Scan N.pdf")
    // into `path`, never replacing a file. The written path, or the error.
    std::optional<QString> savePdf(platform::Error* error = nullptr);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the scan queue's work shares with the screen; it outlives the
    // screen while work is queued.
    struct Shared
    {
        std::mutex lock;
        bool isBusy = false; // under lock
        bool closed = false; // under lock: no pass runs once it is set
        scanner::Square lastSquare; // scan queue only
        scanner::OverlayPoints points; // under lock: the last pass's corners
        std::atomic<int> searches {0};
    };

    void layoutViews();
    void setupAVCapture();
    void restartSession();
    void showFlashAnimation();
    void captureStillImage();
    void stillImageCaptured(const QImage& image);
    void showResult(const QImage& image);
    void showSaveAnimation();
    void showLiveLayout(int milliseconds);
    QToolButton* makeButton(const QString& title, const QRect& frame);

    std::unique_ptr<platform::CameraSource> m_camera;
    std::shared_ptr<Shared> m_shared;
    State m_state = State::Live;
    QString m_path;
    std::unique_ptr<ScanModel> m_ripple;
    QImage m_frame;
    QImage m_photo;
    QImage m_resultImage;
    QSizeF m_resultShownSize;
    QString m_lastSavedPath;
    QTimer* m_singleTapTimer = nullptr;
    QPointF m_tapPoint;

    ScannerGridView* m_scannerGridView = nullptr;
    platform::View* m_toolbar = nullptr;
    QToolButton* m_photoButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QToolButton* m_cancelButton = nullptr;
    QToolButton* m_saveButton = nullptr;
    QWidget* m_previewImageView = nullptr;
    platform::View* m_blackView = nullptr;
    QWidget* m_finalImageView = nullptr;
    platform::View* m_flashView = nullptr;
    platform::View* m_processingBoxView = nullptr;
    platform::ActivityIndicatorView* m_activityIndicatorView = nullptr;
    QLabel* m_processingLabel = nullptr;
};
