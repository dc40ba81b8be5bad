#pragma once

#include <memory>

#include <QImage>
#include <QObject>
#include <QPointF>

namespace platform {

// A camera: a stream of preview frames, still photos, the torch and focusing.
// Every signal comes on the main thread. Pictures come upright (a photo's
// orientation tag already applied), in the camera's own pixel size.
class CameraSource : public QObject
{
    Q_OBJECT
public:
    enum class FocusMode { Locked, AutoFocus, ContinuousAutoFocus };

    using QObject::QObject;
    ~CameraSource() override;

    // The default camera of this machine; one that reports !isAvailable() when
    // there is none.
    static std::unique_ptr<CameraSource> systemDefault(QObject* parent = nullptr);
    // Whether this machine has a camera, without opening it.
    static bool isDefaultCameraFound();

    // False when there is no camera or it cannot be opened (access denied).
    virtual bool isAvailable() const = 0;
    virtual bool isRunning() const = 0;
    // Starts or stops the frames; may be called from any thread.
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;

    virtual bool hasTorch() const = 0;
    virtual void setTorchOn(bool on) = 0;

    virtual bool isFocusPointOfInterestSupported() const = 0;
    virtual bool isFocusModeSupported(FocusMode mode) const = 0;
    // Focuses on `point` (0 to 1 on each axis of the frame) in `mode`; false
    // when the camera refused the change.
    virtual bool setFocus(const QPointF& point, FocusMode mode) = 0;

    // Asks for a still photo; stillImageCaptured() answers, with a null image
    // when the camera delivered none.
    virtual void captureStillImage() = 0;

signals:
    void frameAvailable(const QImage& frame);
    void stillImageCaptured(const QImage& image);
};

} // namespace platform
