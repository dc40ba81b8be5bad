#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QtGlobal>

namespace platform {

// Sound from an input device as 16-bit mono linear PCM, at most
// bufferFrames() frames a buffer. The device's buffers reach the handler on
// a thread of the input's own, whatever the main thread is doing; a
// generated input's on the thread that has it deliver.
class AudioInput
{
public:
    using BufferHandler = std::function<void(const qint16* samples, qint64 frames)>;
    using Factory = std::function<std::unique_ptr<AudioInput>()>;

    virtual ~AudioInput() = default;

    static constexpr qint64 bufferFrames() { return 32768; } // 64 KiB

    // The device's own rate; 0 when there is no input device.
    virtual int preferredSampleRate() const = 0;
    virtual bool start(int sampleRate, BufferHandler handler, QString* error) = 0;
    // Hands over, before it returns, what the device captured up to this
    // moment and still holds: a device delivers in fragments, so the end of a
    // take is still inside it when the user stops.
    virtual void drain() = 0;
    // Stops at once; what was not handed over (drained) is dropped.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The system's default input, unless a factory is set.
    static std::unique_ptr<AudioInput> make();
    // Replaces what make() returns; none restores the system's.
    static void setFactory(Factory factory);
};

// A generated tone: the caller decides when buffers arrive (tests, tools).
class SineAudioInput : public AudioInput
{
public:
    explicit SineAudioInput(double frequency = 440.0, int sampleRate = 48000);

    int preferredSampleRate() const override { return m_preferredRate; }
    bool start(int sampleRate, BufferHandler handler, QString* error) override;
    void drain() override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    // Hands over this many frames of the tone, in buffers of bufferFrames().
    void deliver(qint64 frames);
    // Captures this many frames of the tone as a sound device does: only
    // whole fragments are handed over; the rest waits for more, or a drain.
    void capture(qint64 frames);
    // Hands over a buffer that holds no frames.
    void deliverEmpty();

private:
    double m_frequency;
    int m_preferredRate;
    int m_rate = 0;
    double m_phase = 0.0;
    bool m_running = false;
    BufferHandler m_handler;
    static constexpr qint64 kFragmentFrames = bufferFrames();
    qint64 m_heldFrames = 0; // captured, not handed over
};

} // namespace platform
