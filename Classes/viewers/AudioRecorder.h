#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QString>
#include <QUrl>

#include "media/AudioFile.h"
#include "media/AudioInput.h"

// Records sound from the input straight into one file, as 16-bit mono linear
// PCM at the input's own rate: CAF for the exact extension "caf", WAVE
// otherwise. Each recording replaces the file; the owner sets the stopping
// flag before stop() so that the file is closed.
class AudioRecorder
{
public:
    static constexpr quint32 fileTypeCaf = 0x63616666; // 'caff'
    static constexpr quint32 fileTypeWave = 0x57415645; // 'WAVE'

    // Takes the system's input unless one is handed in.
    explicit AudioRecorder(const QUrl& url, std::unique_ptr<platform::AudioInput> input = {});
    ~AudioRecorder();

    // Creates the file (when none is open) and starts the input. Fails, with
    // the file untouched, when the input cannot be started.
    bool record(QString* error = nullptr);
    void stop();
    bool isRunning() const;

    // Called on the main thread, once a take, after the file refused what was
    // recorded (a full disk): the recorder has closed the file, which holds
    // the take up to then, and writes nothing more; the owner ends the take.
    using FailureHandler = std::function<void(const QString& reason)>;
    void setFailureHandler(FailureHandler handler) { m_failureHandler = std::move(handler); }
    // Why the last take ended early; empty when it did not.
    QString failure() const;

    bool stopping() const { return m_stopping; }
    void setStopping(bool stopping) { m_stopping = stopping; }

    quint32 audioFileTypeID() const { return m_audioFileTypeID; }
    QUrl audioFileURL() const { return m_audioFileURL; }
    double hardwareSampleRate() const { return m_hardwareSampleRate; }
    qint64 startingPacketNumber() const;

    platform::AudioInput* input() const { return m_input.get(); }

private:
    void setupAudioFormat();
    bool setupRecording(QString* error);
    void recordingCallback(const qint16* samples, qint64 frames);
    void listenerCallback();

    std::unique_ptr<platform::AudioInput> m_input;
    platform::AudioFile m_audioFile;
    quint32 m_audioFileTypeID = fileTypeWave;
    QUrl m_audioFileURL;
    double m_hardwareSampleRate = 0.0;
    mutable std::mutex m_mutex; // the file and the packet number
    qint64 m_startingPacketNumber = 0;
    QString m_failure;
    FailureHandler m_failureHandler;
    bool m_stopping = false;
};
