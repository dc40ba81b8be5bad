#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QRect>
#include <QSize>

namespace platform {

// One picture of a video as a player hands it over: either planar YUV (in
// the colour space its decoder gives) or an RGB image. Copies share the
// pixels; YUV is turned into RGB only where it is shown, so each picture is
// converted and written once.
class VideoFrame
{
public:
    // The chroma planes: half as wide and half as high as the picture
    // (4:2:0), half as wide (4:2:2), or as large (4:4:4); halves round up.
    enum class Sampling { Yuv420, Yuv422, Yuv444 };
    // Luma 16..235 and chroma 16..240 (video), or 0..255 for both (JPEG).
    enum class Range { Limited, Full };
    // The colour space, which chooses how YUV becomes RGB: standard
    // definition (BT.601), high definition (BT.709) or BT.2020.
    enum class Matrix { Bt601, Bt709, Bt2020 };

    VideoFrame() = default;
    // An RGB picture (RGB32 or ARGB32).
    explicit VideoFrame(const QImage& image);
    // A black YUV picture. Every line starts on a 64-byte boundary.
    static VideoFrame yuv(const QSize& size, Sampling sampling = Sampling::Yuv420,
        Range range = Range::Limited, Matrix matrix = Matrix::Bt601);
    // The part `shown` of a YUV picture in memory somebody else owns: planes
    // of `lines` lines, `strides` bytes apart, from the picture's top left.
    // `owner` keeps the memory and is released with the last copy.
    static VideoFrame yuv(const QRect& shown, Sampling sampling, Range range, uint8_t* const planes[3],
        const int strides[3], const int lines[3], std::shared_ptr<const void> owner,
        Matrix matrix = Matrix::Bt601);

    bool isNull() const { return !m_planes && m_image.isNull(); }
    // Where the picture lies in its media, in milliseconds; -1 when unknown.
    qint64 time() const { return m_time; }
    void setTime(qint64 milliseconds) { m_time = milliseconds; }
    bool isYuv() const { return bool(m_planes); }
    QSize size() const;

    // Planes 0 (Y), 1 (U) and 2 (V) of a YUV picture, from the top left of
    // the picture in memory (the shown part of a picture somebody else owns
    // may start further in).
    int stride(int plane) const;
    int lines(int plane) const;
    const uint8_t* plane(int plane) const;
    uint8_t* planeBits(int plane); // for the producer: no copy is made

    // The picture as RGB32, converted on each call for a YUV picture.
    QImage toImage() const;
    // How the converted pixels are written: kept in the processor's cache for
    // a reader that follows, or streamed past it to memory nobody reads soon
    // (where the processor can).
    enum class Store { Cached, Streaming };
    // Writes the part `source` of the picture as opaque 32-bit RGB pixels
    // (QImage's RGB32 layout) to `destination`, whose lines are `stride`
    // bytes apart; `source` must lie inside the picture.
    void convertTo(const QRect& source, uint8_t* destination, qsizetype stride, Store store) const;

private:
    struct Planes;
    std::shared_ptr<Planes> m_planes;
    QImage m_image;
    qint64 m_time = -1;
};

} // namespace platform
