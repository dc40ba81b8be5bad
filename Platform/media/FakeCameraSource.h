#pragma once

#include <QList>

#include "CameraSource.h"

namespace platform {

// A camera for tests: the test feeds frames and the next still photo, and
// reads back what was asked of the torch, the focus and the session.
class FakeCameraSource : public CameraSource
{
    Q_OBJECT
public:
    struct FocusCall
    {
        QPointF point;
        FocusMode mode;
    };

    using CameraSource::CameraSource;

    bool available = true;
    bool torch = true;
    bool focusPointOfInterest = true;
    QList<FocusMode> focusModes {FocusMode::AutoFocus, FocusMode::ContinuousAutoFocus};
    // The photo the next capture delivers (a null image delivers none).
    QImage stillImage;

    QList<bool> torchCalls;
    QList<FocusCall> focusCalls;
    int captureRequests = 0;
    int startCount = 0;

    bool isAvailable() const override { return available; }
    bool isRunning() const override { return m_running; }
    void startRunning() override
    {
        m_running = available;
        ++startCount;
    }
    void stopRunning() override { m_running = false; }
    bool hasTorch() const override { return torch; }
    void setTorchOn(bool on) override { torchCalls.append(on); }
    bool isFocusPointOfInterestSupported() const override { return focusPointOfInterest; }
    bool isFocusModeSupported(FocusMode mode) const override { return focusModes.contains(mode); }
    bool setFocus(const QPointF& point, FocusMode mode) override
    {
        focusCalls.append({point, mode});
        return true;
    }
    // Answers on the next turn of the event loop, as a real camera would.
    void captureStillImage() override
    {
        ++captureRequests;
        const QImage image = stillImage;
        QMetaObject::invokeMethod(
            this, [this, image] { emit stillImageCaptured(image); }, Qt::QueuedConnection);
    }

    void feedFrame(const QImage& frame) { emit frameAvailable(frame); }

private:
    bool m_running = false;
};

} // namespace platform
