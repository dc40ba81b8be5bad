#include "SoundDocument.h"

#include <utility>
#include <vector>

#include <sndfile.h>

#include <QFile>
#include <QFileInfo>

#include "foundation/Error.h"
#include "foundation/ReplacingFile.h"

namespace {

// Frames converted at a time: 64 K frames of eight 32-bit channels at most
// take 2 MB, whatever the recording's length.
constexpr sf_count_t kFramesAtOnce = 1 << 16;

// The container a file type (its extension) asks for, as the recorder
// chooses it.
int containerForType(const QString& type)
{
    return type == QLatin1String("caf") ? SF_FORMAT_CAF : SF_FORMAT_WAV;
}

// WAVE, WAVE_FORMAT_EXTENSIBLE and RF64 are all "WAV".
int containerFamily(int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 ? SF_FORMAT_WAV : major;
}

// The sample encoding kept in the other container: the same when it holds
// it, otherwise linear PCM of the same size (Apple Lossless, the ADPCMs).
int encodingFor(int container, int encoding)
{
    SF_INFO check {};
    check.samplerate = 44100;
    check.channels = 1;
    check.format = container | encoding;
    if (sf_format_check(&check))
        return encoding;
    switch (encoding) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return container == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
        return SF_FORMAT_PCM_24;
    case SF_FORMAT_ALAC_32:
        return SF_FORMAT_PCM_32;
    default:
        return SF_FORMAT_PCM_16;
    }
}

struct SoundFile
{
    SNDFILE* file = nullptr;
    ~SoundFile()
    {
        if (file)
            sf_close(file);
    }
};

// Copies every frame in pieces; integer samples go through 32-bit integers
// and floating ones through their own type, so nothing is rounded.
template <typename Sample>
bool copyFrames(SNDFILE* from, SNDFILE* to, int channels, sf_count_t frames,
    sf_count_t (*read)(SNDFILE*, Sample*, sf_count_t),
    sf_count_t (*write)(SNDFILE*, const Sample*, sf_count_t))
{
    std::vector<Sample> samples(size_t(kFramesAtOnce) * size_t(channels));
    sf_count_t copied = 0;
    for (;;) {
        const sf_count_t got = read(from, samples.data(), kFramesAtOnce);
        if (got <= 0)
            break;
        if (write(to, samples.data(), got) != got)
            return false;
        copied += got;
    }
    return copied == frames;
}

} // namespace

std::optional<QByteArray> SoundDocument::contentsForType(const QString& typeName, platform::Error* error)
{
    m_typeWritten = typeName;
    return Document::contentsForType(typeName, error);
}

bool SoundDocument::writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error)
{
    if (!contentsInFile())
        return Document::writeContents(contents, url, error);
    const QString source = contentsFilePath();
    const QString target = url.toLocalFile();
    QString type = std::exchange(m_typeWritten, QString());
    if (type.isEmpty())
        type = QFileInfo(target).suffix();
    const int container = containerForType(type);
    SoundFile in;
    SF_INFO info {};
    in.file = sf_open(QFile::encodeName(source).constData(), SFM_READ, &info);
    // The same form, or one we cannot read under its own kind of name: the
    // bytes as they are, with every chunk the file holds.
    const bool sameForm = in.file
        ? containerFamily(info.format) == container
        : containerForType(QFileInfo(source).suffix()) == container || QFileInfo(source).size() == 0;
    if (sameForm) {
        sf_close(std::exchange(in.file, nullptr));
        return Document::writeContents(contents, url, error);
    }
    const auto failed = [&](const QString& reason) {
        return platform::fail(
            error, WriteFailed, QStringLiteral("The file “%1” couldn’t be saved: %2").arg(target, reason));
    };
    if (!in.file)
        return failed(QStringLiteral("the recording “%1” can’t be converted: %2")
                          .arg(QFileInfo(source).fileName(), QString::fromLocal8Bit(sf_strerror(nullptr))));

    platform::ReplacingFile file(target);
    if (!startSave(file, target, error))
        return false;
    SF_INFO outInfo {};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = info.channels;
    const int encoding = encodingFor(container, info.format & SF_FORMAT_SUBMASK);
    outInfo.format = container | encoding;
    QString reason;
    {
        SoundFile out;
        out.file = sf_open_fd(file.device().handle(), SFM_WRITE, &outInfo, SF_FALSE);
        if (!out.file) {
            reason = QString::fromLocal8Bit(sf_strerror(nullptr));
        } else {
            bool copied = false;
            if (encoding == SF_FORMAT_FLOAT)
                copied = copyFrames<float>(
                    in.file, out.file, info.channels, info.frames, sf_readf_float, sf_writef_float);
            else if (encoding == SF_FORMAT_DOUBLE)
                copied = copyFrames<double>(
                    in.file, out.file, info.channels, info.frames, sf_readf_double, sf_writef_double);
            else
                copied = copyFrames<int>(
                    in.file, out.file, info.channels, info.frames, sf_readf_int, sf_writef_int);
            if (!copied)
                reason = sf_error(out.file) != SF_ERR_NO_ERROR ? QString::fromLocal8Bit(sf_strerror(out.file))
                                                               : QString::fromLocal8Bit(sf_strerror(in.file));
            // Closing writes the header with the final length.
            if (sf_close(std::exchange(out.file, nullptr)) != 0 && reason.isEmpty())
                reason = QStringLiteral("the sound could not be written");
        }
    }
    return finishSave(file, target, reason, error);
}
