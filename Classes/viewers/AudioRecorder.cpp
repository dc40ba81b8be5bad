#include "AudioRecorder.h"

#include <QLoggingCategory>

#include "foundation/DispatchQueue.h"

namespace {
Q_LOGGING_CATEGORY(lcRecorder, "folivant.audio.recorder", QtWarningMsg)
}

AudioRecorder::AudioRecorder(const QUrl& url, std::unique_ptr<platform::AudioInput> input)
    : m_input(input ? std::move(input) : platform::AudioInput::make())
    , m_audioFileURL(url)
{
    qCDebug(lcRecorder) << "initializing a recorder object.";
    m_audioFileTypeID = platform::AudioFile::typeForPath(url.toLocalFile()) == platform::AudioFile::Type::Caf
        ? fileTypeCaf
        : fileTypeWave;
    setupAudioFormat();
}

AudioRecorder::~AudioRecorder()
{
    m_input->stop();
}

void AudioRecorder::setupAudioFormat()
{
    m_hardwareSampleRate = m_input->preferredSampleRate();
    qCDebug(lcRecorder, "Hardware sample rate = %f", m_hardwareSampleRate);
}

bool AudioRecorder::record(QString* error)
{
    if (m_hardwareSampleRate <= 0)
        setupAudioFormat(); // a device may have appeared since
    if (m_hardwareSampleRate <= 0) {
        if (error)
            *error = QStringLiteral("No sound input device was found.");
        return false;
    }
    // A closed file is forgotten: the next recording replaces it.
    m_stopping = false;
    // The input starts first, so that a missing device leaves the old
    // recording alone; its buffers arrive later, on the input's thread.
    if (!m_input->start(
            int(m_hardwareSampleRate),
            [this](const qint16* samples, qint64 frames) { recordingCallback(samples, frames); }, error)) {
        return false;
    }
    if (!setupRecording(error)) {
        m_input->stop();
        return false;
    }
    return true;
}

bool AudioRecorder::setupRecording(QString* error)
{
    std::lock_guard lock(m_mutex);
    m_startingPacketNumber = 0;
    m_failure.clear();
    if (m_audioFile.isOpen())
        return true;
    const auto type
        = m_audioFileTypeID == fileTypeCaf ? platform::AudioFile::Type::Caf : platform::AudioFile::Type::Wave;
    return m_audioFile.create(m_audioFileURL.toLocalFile(), type, int(m_hardwareSampleRate), error);
}

void AudioRecorder::recordingCallback(const qint16* samples, qint64 frames)
{
    qCDebug(lcRecorder) << "recordingCallback is called";
    if (frames <= 0)
        return;
    QString failure;
    {
        std::lock_guard lock(m_mutex);
        if (!m_failure.isEmpty() || !m_audioFile.isOpen())
            return;
        const qint64 written = m_audioFile.writeFrames(samples, frames);
        m_startingPacketNumber += written;
        if (written == frames)
            return;
        // Writing on would only make the header claim sound the file lacks;
        // closed now, the file holds a whole take up to here.
        failure = m_failure = m_audioFile.errorString();
        m_audioFile.close();
    }
    qCWarning(lcRecorder).noquote() << "the recording stopped:" << failure;
    // From the sound input's thread, with no queue of ours: the handler
    // guards what it reaches.
    if (m_failureHandler)
        platform::dispatchAsyncMain([handler = m_failureHandler, failure] { handler(failure); });
}

QString AudioRecorder::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

void AudioRecorder::stop()
{
    const bool wasRunning = m_input->isRunning();
    // The end of the take is still in the device: it goes into the file
    // before the file is closed.
    if (wasRunning)
        m_input->drain();
    m_input->stop();
    if (wasRunning)
        listenerCallback();
}

void AudioRecorder::listenerCallback()
{
    qCDebug(lcRecorder) << "ListenerCallback is called";
    if (!m_stopping)
        return;
    std::lock_guard lock(m_mutex);
    m_audioFile.close();
}

bool AudioRecorder::isRunning() const
{
    return m_input->isRunning();
}

qint64 AudioRecorder::startingPacketNumber() const
{
    std::lock_guard lock(m_mutex);
    return m_startingPacketNumber;
}
