#pragma once

#include <optional>

#include <QString>

struct sf_private_tag;

namespace platform {

// A sound file written as 16-bit mono linear PCM through libsndfile. The
// header is brought up to date after every write, so a file cut short by a
// crash still opens with everything written so far.
class AudioFile
{
public:
    enum class Type { Wave, Caf };

    struct Info
    {
        qint64 frames = 0;
        int sampleRate = 0;
        int channels = 0;
        double duration() const { return sampleRate > 0 ? double(frames) / sampleRate : 0.0; }
    };

    AudioFile() = default;
    ~AudioFile(); // closes
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // CAF (little-endian) for the exact extension "caf", WAVE for any other.
    static Type typeForPath(const QString& path);

    // Creates the file, replacing one of that name.
    bool create(const QString& path, Type type, int sampleRate, QString* error = nullptr);
    bool isOpen() const { return m_file != nullptr; }
    // Returns the frames written: fewer than given when the system refused
    // the rest (a full disk), and errorString() then says why. The file is
    // whole up to what was written; nothing more should be written to it.
    qint64 writeFrames(const qint16* samples, qint64 frames);
    QString errorString() const { return m_error; }
    void close();

    // What an existing sound file holds; none when it cannot be read.
    static std::optional<Info> readInfo(const QString& path);

private:
    sf_private_tag* m_file = nullptr;
    QString m_error;
};

} // namespace platform
