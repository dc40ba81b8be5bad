#include "AudioInput.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#ifdef FOLIVANT_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#endif

namespace platform {

namespace {

AudioInput::Factory& factory()
{
    static AudioInput::Factory instance;
    return instance;
}

#ifdef FOLIVANT_HAVE_MULTIMEDIA
// The default input device through Qt Multimedia, read in push mode on a
// thread of the input's own.
class SystemAudioInput : public AudioInput
{
public:
    SystemAudioInput()
        : m_device(QMediaDevices::defaultAudioInput())
    {
    }

    ~SystemAudioInput() override { stop(); }

    int preferredSampleRate() const override
    {
        return m_device.isNull() ? 0 : m_device.preferredFormat().sampleRate();
    }

    bool start(int sampleRate, BufferHandler handler, QString* error) override
    {
        stop();
        if (m_device.isNull()) {
            if (error)
                *error = QStringLiteral("No sound input device was found.");
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!m_device.isFormatSupported(format)) {
            if (error)
                *error = QStringLiteral("The sound input device cannot record 16-bit mono sound.");
            return false;
        }
        m_handler = std::move(handler);
        m_rate = sampleRate;
        m_handed = 0;
        // A thread of its own: the device's fragments are taken as they come
        // (a drain waits for the last), whatever the window is doing.
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("audio input"));
        m_context = new QObject;
        m_context->moveToThread(m_thread.get());
        m_thread->start();
        bool opened = false;
        onInputThread([&] { opened = open(format); });
        if (!opened) {
            stop();
            if (error)
                *error = QStringLiteral("The sound input device could not be opened.");
            return false;
        }
        return true;
    }

    void drain() override
    {
        if (m_thread)
            onInputThread([this] { drainHere(); });
    }

    void stop() override
    {
        if (!m_thread)
            return;
        onInputThread([this] {
            if (m_source)
                m_source->stop();
            m_source.reset();
            m_io = nullptr;
        });
        m_running = false;
        m_thread->quit();
        m_thread->wait();
        delete m_context; // its thread has ended
        m_context = nullptr;
        m_thread.reset();
    }

    bool isRunning() const override { return m_running; }

private:
    // Runs the work on the input's thread and waits for it; that thread
    // never waits for the caller's.
    void onInputThread(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
    }

    // On the input's thread.
    bool open(const QAudioFormat& format)
    {
        m_source = std::make_unique<QAudioSource>(m_device, format);
        // The buffer sets the fragment the server hands over: a tenth of a
        // second keeps what a drain waits for short.
        m_source->setBufferSize(int(qMin<qint64>(bufferFrames(), m_rate * kFragmentMs / 1000) * 2));
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            m_source.reset();
            m_io = nullptr;
            return false;
        }
        m_running = true;
        QObject::connect(m_io, &QIODevice::readyRead, m_source.get(), [this] { readAvailable(); });
        // The device's notice of a fragment may come by way of the main
        // thread; the input looks for itself as well, twice a fragment.
        auto* poll = new QTimer(m_source.get());
        QObject::connect(poll, &QTimer::timeout, m_source.get(), [this] { readAvailable(); });
        poll->start(int(kFragmentMs / 2));
        QObject::connect(m_source.get(), &QAudioSource::stateChanged, m_source.get(),
            [this](QAudio::State state) { m_running = state != QAudio::StoppedState; });
        return true;
    }

    // On the input's thread.
    void drainHere()
    {
        if (!m_source || !m_io)
            return;
        // What the device captured by now, less the time it took to start:
        // the server hands it over in fragments, so it is read until it is
        // all here or a fragment's time has passed.
        const qint64 captured = m_source->elapsedUSecs() * m_rate / 1000000 - m_rate * kStartSlackMs / 1000;
        QElapsedTimer waited;
        waited.start();
        while (m_handed < captured && waited.elapsed() < kDrainLimitMs) {
            readAvailable();
            if (m_handed >= captured)
                break;
            QThread::msleep(2);
        }
        readAvailable();
    }

    // On the input's thread.
    void readAvailable()
    {
        m_buffer.resize(size_t(bufferFrames()));
        while (m_io) {
            const qint64 bytes = m_io->read(reinterpret_cast<char*>(m_buffer.data()), bufferFrames() * 2);
            if (bytes <= 0)
                break;
            m_handed += bytes / 2;
            m_handler(m_buffer.data(), bytes / 2);
        }
    }

    static constexpr qint64 kFragmentMs = 100;
    static constexpr qint64 kStartSlackMs = 50;
    static constexpr qint64 kDrainLimitMs = 400;

    QAudioDevice m_device;
    int m_rate = 0;
    BufferHandler m_handler;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr; // lives on m_thread
    std::atomic<bool> m_running {false};
    // The input thread's own:
    qint64 m_handed = 0; // frames
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_io = nullptr;
    std::vector<qint16> m_buffer;
};
#else
class SystemAudioInput : public AudioInput
{
public:
    int preferredSampleRate() const override { return 0; }
    bool start(int, BufferHandler, QString* error) override
    {
        if (error)
            *error = QStringLiteral("This build cannot record sound.");
        return false;
    }
    void drain() override { }
    void stop() override { }
    bool isRunning() const override { return false; }
};
#endif

} // namespace

std::unique_ptr<AudioInput> AudioInput::make()
{
    if (factory())
        return factory()();
    return std::make_unique<SystemAudioInput>();
}

void AudioInput::setFactory(Factory newFactory)
{
    factory() = std::move(newFactory);
}

SineAudioInput::SineAudioInput(double frequency, int sampleRate)
    : m_frequency(frequency)
    , m_preferredRate(sampleRate)
{
}

bool SineAudioInput::start(int sampleRate, BufferHandler handler, QString* error)
{
    if (sampleRate <= 0) {
        if (error)
            *error = QStringLiteral("Bad sample rate.");
        return false;
    }
    m_rate = sampleRate;
    m_handler = std::move(handler);
    m_running = true;
    return true;
}

void SineAudioInput::drain()
{
    if (!m_running || m_heldFrames == 0)
        return;
    const qint64 held = m_heldFrames;
    m_heldFrames = 0;
    deliver(held);
}

void SineAudioInput::stop()
{
    m_running = false;
    m_heldFrames = 0;
}

void SineAudioInput::capture(qint64 frames)
{
    if (!m_running || frames <= 0)
        return;
    m_heldFrames += frames;
    const qint64 whole = m_heldFrames / kFragmentFrames * kFragmentFrames;
    m_heldFrames -= whole;
    deliver(whole);
}

void SineAudioInput::deliver(qint64 frames)
{
    std::vector<qint16> buffer(size_t(std::min(frames, bufferFrames())));
    const double step = 2.0 * std::numbers::pi * m_frequency / m_rate;
    while (m_running && frames > 0) {
        const qint64 count = std::min(frames, bufferFrames());
        for (qint64 i = 0; i < count; ++i) {
            buffer[size_t(i)] = qint16(std::lround(16000.0 * std::sin(m_phase)));
            m_phase = std::fmod(m_phase + step, 2.0 * std::numbers::pi);
        }
        m_handler(buffer.data(), count);
        frames -= count;
    }
}

void SineAudioInput::deliverEmpty()
{
    if (m_running)
        m_handler(nullptr, 0);
}

} // namespace platform
