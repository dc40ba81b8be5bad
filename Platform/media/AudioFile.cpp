/*
 * Wraps one libsndfile handle. create() opens a new 16-bit mono file for writing, writeFrames()
 * appends frames and records why a write came up short, and close(), also run by the destructor
 * and at the start of each create(), releases the handle. readInfo() opens a file only to read its
 * header.
 */
#include "AudioFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sndfile.h>

#include <QFileInfo>

namespace platform {

AudioFile::~AudioFile()
{
    close();
}

AudioFile::Type AudioFile::typeForPath(const QString& path)
{
    return QFileInfo(path).suffix() == QLatin1String("caf") ? Type::Caf : Type::Wave;
}

bool AudioFile::create(const QString& path, Type type, int sampleRate, QString* error)
{
    close();
    m_error.clear();
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = type == Type::Caf ? (SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE)
                                    : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    m_file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!m_file) {
        if (error)
            *error = QString::fromLocal8Bit(sf_strerror(nullptr));
        return false;
    }
    // The header is rewritten after each write, so the frame count stays current on disk.
    sf_command(m_file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return true;
}

qint64 AudioFile::writeFrames(const qint16* samples, qint64 frames)
{
    if (!m_file || frames <= 0)
        return 0;
    // Cleared so a leftover errno from an earlier call is not taken as this write's reason.
    errno = 0;
    const qint64 written = sf_writef_short(m_file, samples, frames);
    if (written < frames) {
        // The system's own reason ("No space left on device") rather than
        // libsndfile's wrapping of it.
        const int reason = errno;
        m_error = reason != 0 ? QString::fromLocal8Bit(std::strerror(reason))
                              : QString::fromLocal8Bit(sf_strerror(m_file));
    }
    // A negative count from the library is reported as zero frames.
    return std::max<qint64>(written, 0);
}

void AudioFile::close()
{
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
}

std::optional<AudioFile::Info> AudioFile::readInfo(const QString& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    sf_close(file);
    return Info {info.frames, info.samplerate, info.channels};
}

} // namespace platform
