#pragma once

#include <atomic>
#include <mutex>

#include <QList>

#include "media/CameraSource.h"

namespace platform {

// A camera for tests: the test feeds frames and the next still photo, and
// reads back what was asked of the torch, the focus and the session. The
// screen drives the camera from its session queue while the test reads on
// the main thread, so what is recorded is held under a lock.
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

    std::atomic<int> captureRequests {0};

    QList<bool> torchCalls() const
    {
        std::lock_guard<std::mutex> locked(m_lock);
        return m_torchCalls;
    }
    QList<FocusCall> focusCalls() const
    {
        std::lock_guard<std::mutex> locked(m_lock);
        return m_focusCalls;
    }
    int startCount() const { return m_startCount.load(); }

    bool isAvailable() const override { return available; }
    bool isRunning() const override { return m_running.load(); }
    void startRunning() override
    {
        m_running = available;
        ++m_startCount;
    }
    void stopRunning() override { m_running = false; }
    bool hasTorch() const override { return torch; }
    void setTorchOn(bool on) override
    {
        std::lock_guard<std::mutex> locked(m_lock);
        m_torchCalls.append(on);
    }
    bool isFocusPointOfInterestSupported() const override { return focusPointOfInterest; }
    bool isFocusModeSupported(FocusMode mode) const override { return focusModes.contains(mode); }
    bool setFocus(const QPointF& point, FocusMode mode) override
    {
        std::lock_guard<std::mutex> locked(m_lock);
        m_focusCalls.append({point, mode});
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
    mutable std::mutex m_lock;
    QList<bool> m_torchCalls;
    QList<FocusCall> m_focusCalls;
    std::atomic<int> m_startCount {0};
    std::atomic<bool> m_running {false};
};

} // namespace platform
