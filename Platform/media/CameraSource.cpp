/*
 * Provides the machine's camera behind the CameraSource interface. systemDefault() returns a Qt
 * Multimedia camera when the build includes multimedia and a default video input exists; otherwise
 * it returns a camera that reports nothing available. The Qt camera links its QCamera,
 * QImageCapture and QVideoSink in one QMediaCaptureSession. Each preview frame is turned into a
 * QImage for frameAvailable. Each still request is answered through stillImageCaptured, with a
 * null image when capture fails or is not ready.
 */
#include "CameraSource.h"

#include <QLoggingCategory>
#include <QTimer>

#ifdef FOLIVANT_HAVE_MULTIMEDIA
#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#endif

Q_LOGGING_CATEGORY(lcCamera, "folivant.media.camera")

namespace platform {

CameraSource::~CameraSource() = default;

namespace {

// What is left without a camera: nothing runs and no photo comes.
class NoCameraSource : public CameraSource
{
public:
    using CameraSource::CameraSource;
    bool isAvailable() const override { return false; }
    bool isRunning() const override { return false; }
    void startRunning() override { }
    void stopRunning() override { }
    bool hasTorch() const override { return false; }
    void setTorchOn(bool) override { }
    bool isFocusPointOfInterestSupported() const override { return false; }
    bool isFocusModeSupported(FocusMode) const override { return false; }
    bool setFocus(const QPointF&, FocusMode) override { return false; }
    // The answer is queued to the next event-loop turn, so it never arrives before
    // captureStillImage() returns, just as a real capture's does not.
    void captureStillImage() override
    {
        QTimer::singleShot(0, this, [this] { emit stillImageCaptured(QImage()); });
    }
};

#ifdef FOLIVANT_HAVE_MULTIMEDIA
// AutoFocus maps to Qt's near auto mode and ContinuousAutoFocus to its plain auto mode. Locked,
// and any value outside the enum, falls through to manual focus.
QCamera::FocusMode qtFocusMode(CameraSource::FocusMode mode)
{
    switch (mode) {
    case CameraSource::FocusMode::AutoFocus:
        return QCamera::FocusModeAutoNear;
    case CameraSource::FocusMode::ContinuousAutoFocus:
        return QCamera::FocusModeAuto;
    case CameraSource::FocusMode::Locked:
        break;
    }
    return QCamera::FocusModeManual;
}

// The default camera through Qt Multimedia. The camera objects live on the
// main thread; calls from other threads are queued there.
class QtCameraSource : public CameraSource
{
public:
    // The camera, capture and sink are children of this object, so Qt deletes them with it; the
    // session member only links them together.
    explicit QtCameraSource(const QCameraDevice& device, QObject* parent)
        : CameraSource(parent)
        , m_camera(new QCamera(device, this))
        , m_capture(new QImageCapture(this))
        , m_sink(new QVideoSink(this))
    {
        m_session.setCamera(m_camera);
        m_session.setImageCapture(m_capture);
        m_session.setVideoSink(m_sink);
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            // A frame that does not convert to an image yields a null QImage and is dropped rather
            // than emitted.
            const QImage image = frame.toImage();
            if (!image.isNull())
                emit frameAvailable(image);
        });
        connect(m_capture, &QImageCapture::imageCaptured, this,
            [this](int, const QImage& image) { emit stillImageCaptured(image); });
        // A failed capture still answers the request with a null image, so a caller waiting on
        // stillImageCaptured gets a reply.
        connect(m_capture, &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString& text) {
                qCWarning(lcCamera) << "still capture failed:" << text;
                emit stillImageCaptured(QImage());
            });
        connect(m_camera, &QCamera::errorOccurred, this,
            [](QCamera::Error, const QString& text) { qCWarning(lcCamera) << "camera error:" << text; });
    }

    // Any camera error, such as denied access, makes the camera count as unavailable.
    bool isAvailable() const override { return m_camera->error() == QCamera::NoError; }
    bool isRunning() const override { return m_camera->isActive(); }
    void startRunning() override
    {
        onMain([this] { m_camera->start(); });
    }
    void stopRunning() override
    {
        onMain([this] { m_camera->stop(); });
    }
    bool hasTorch() const override { return m_camera->isTorchModeSupported(QCamera::TorchOn); }
    void setTorchOn(bool on) override
    {
        onMain([this, on] { m_camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff); });
    }
    bool isFocusPointOfInterestSupported() const override
    {
        return m_camera->supportedFeatures().testFlag(QCamera::Feature::CustomFocusPoint);
    }
    bool isFocusModeSupported(FocusMode mode) const override
    {
        return m_camera->isFocusModeSupported(qtFocusMode(mode));
    }
    // Returns false only for an unsupported mode; otherwise both the point and the mode are passed
    // to Qt and true is returned.
    bool setFocus(const QPointF& point, FocusMode mode) override
    {
        if (!isFocusModeSupported(mode))
            return false;
        m_camera->setCustomFocusPoint(point);
        m_camera->setFocusMode(qtFocusMode(mode));
        return true;
    }
    void captureStillImage() override
    {
        // When the capture is not ready, for example before the camera has started, a null answer
        // is queued instead of attempting a capture.
        if (m_capture->isReadyForCapture()) {
            m_capture->capture();
            return;
        }
        QTimer::singleShot(0, this, [this] { emit stillImageCaptured(QImage()); });
    }

private:
    // With AutoConnection, the work runs at once on this object's thread and is queued to that
    // thread otherwise; a queued call is dropped if the object is destroyed first.
    void onMain(std::function<void()> work)
    {
        QMetaObject::invokeMethod(this, std::move(work), Qt::AutoConnection);
    }

    QCamera* m_camera;
    QImageCapture* m_capture;
    QVideoSink* m_sink;
    QMediaCaptureSession m_session;
};
#endif

} // namespace

std::unique_ptr<CameraSource> CameraSource::systemDefault(QObject* parent)
{
#ifdef FOLIVANT_HAVE_MULTIMEDIA
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    // A null default device means there is no camera, so control falls through to NoCameraSource.
    if (!device.isNull())
        return std::make_unique<QtCameraSource>(device, parent);
#endif
    qCInfo(lcCamera) << "no camera";
    return std::make_unique<NoCameraSource>(parent);
}

bool CameraSource::isDefaultCameraFound()
{
#ifdef FOLIVANT_HAVE_MULTIMEDIA
    // Only the default device's description is read; no camera is opened.
    return !QMediaDevices::defaultVideoInput().isNull();
#else
    return false;
#endif
}

} // namespace platform
