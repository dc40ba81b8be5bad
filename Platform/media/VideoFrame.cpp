#include "VideoFrame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libyuv/convert_argb.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

constexpr int kLineAlignment = 64;

int aligned(int bytes)
{
    return (bytes + kLineAlignment - 1) / kLineAlignment * kLineAlignment;
}

// Copies one line of pixels; streaming writes bypass the processor's cache
// where the instruction set allows.
void copyLine(uint8_t* to, const uint8_t* from, int bytes, VideoFrame::Store store)
{
#if defined(__SSE2__)
    if (store == VideoFrame::Store::Streaming) {
        int done = 0;
        while (done < bytes && (reinterpret_cast<quintptr>(to + done) & 15))
            done += 4;
        done = std::min(done, bytes);
        std::memcpy(to, from, size_t(done));
        for (; done + 16 <= bytes; done += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + done),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done)));
        std::memcpy(to + done, from + done, size_t(bytes - done));
        return;
    }
#endif
    Q_UNUSED(store);
    std::memcpy(to, from, size_t(bytes));
}

// Makes streamed writes visible to whoever reads the pixels next.
void finishStreaming(VideoFrame::Store store)
{
#if defined(__SSE2__)
    if (store == VideoFrame::Store::Streaming)
        _mm_sfence();
#endif
    Q_UNUSED(store);
}

struct FreeBytes
{
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

} // namespace

struct VideoFrame::Planes
{
    QSize size;
    Sampling sampling = Sampling::Yuv420;
    Range range = Range::Limited;
    int strides[3] = {};
    int lines[3] = {};
    qsizetype offsets[3] = {};
    std::unique_ptr<uint8_t, FreeBytes> bytes;
};

VideoFrame::VideoFrame(const QImage& image)
    : m_image(image)
{
}

VideoFrame VideoFrame::yuv(const QSize& size, Sampling sampling, Range range)
{
    VideoFrame frame;
    if (size.isEmpty())
        return frame;
    auto planes = std::make_shared<Planes>();
    planes->size = size;
    planes->sampling = sampling;
    planes->range = range;
    const int chromaWidth = sampling == Sampling::Yuv444 ? size.width() : (size.width() + 1) / 2;
    const int chromaHeight = sampling == Sampling::Yuv420 ? (size.height() + 1) / 2 : size.height();
    planes->strides[0] = aligned(size.width());
    planes->strides[1] = planes->strides[2] = aligned(chromaWidth);
    planes->lines[0] = size.height();
    planes->lines[1] = planes->lines[2] = chromaHeight;
    qsizetype total = 0;
    for (int i = 0; i < 3; ++i) {
        planes->offsets[i] = total;
        total += qsizetype(planes->strides[i]) * planes->lines[i];
    }
    planes->bytes.reset(static_cast<uint8_t*>(std::aligned_alloc(kLineAlignment, size_t(total))));
    if (!planes->bytes)
        return frame;
    // Black: the lowest luma and no colour.
    std::memset(planes->bytes.get(), range == Range::Limited ? 16 : 0, size_t(planes->offsets[1]));
    std::memset(planes->bytes.get() + planes->offsets[1], 128, size_t(total - planes->offsets[1]));
    frame.m_planes = std::move(planes);
    return frame;
}

QSize VideoFrame::size() const
{
    return m_planes ? m_planes->size : m_image.size();
}

int VideoFrame::stride(int plane) const
{
    return m_planes ? m_planes->strides[plane] : 0;
}

int VideoFrame::lines(int plane) const
{
    return m_planes ? m_planes->lines[plane] : 0;
}

const uint8_t* VideoFrame::plane(int plane) const
{
    return m_planes ? m_planes->bytes.get() + m_planes->offsets[plane] : nullptr;
}

uint8_t* VideoFrame::planeBits(int plane)
{
    return m_planes ? m_planes->bytes.get() + m_planes->offsets[plane] : nullptr;
}

bool VideoFrame::isDetached() const
{
    return m_planes ? m_planes.use_count() == 1 : m_image.isDetached();
}

QImage VideoFrame::toImage() const
{
    if (!m_planes)
        return m_image;
    QImage image(m_planes->size, QImage::Format_RGB32);
    convertTo(image.rect(), image.bits(), image.bytesPerLine(), Store::Cached);
    return image;
}

void VideoFrame::convertTo(const QRect& source, uint8_t* destination, qsizetype stride, Store store) const
{
    if (source.isEmpty())
        return;
    if (!m_planes) {
        const QImage rgb = m_image.format() == QImage::Format_RGB32
            ? m_image
            : m_image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y)
            copyLine(destination + y * stride, rgb.constScanLine(source.top() + y) + source.left() * 4,
                source.width() * 4, store);
        finishStreaming(store);
        return;
    }
    const Planes& p = *m_planes;
    const bool pairedLines = p.sampling == Sampling::Yuv420;
    const bool pairedColumns = p.sampling != Sampling::Yuv444;
    const auto toRgb = p.sampling == Sampling::Yuv420 ? &libyuv::I420ToARGBMatrix
        : p.sampling == Sampling::Yuv422              ? &libyuv::I422ToARGBMatrix
                                                      : &libyuv::I444ToARGBMatrix;
    const libyuv::YuvConstants* matrix
        = p.range == Range::Full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    const auto convert = [&](int left, int top, int width, int height, uint8_t* to, int toStride) {
        const int chromaLeft = pairedColumns ? left / 2 : left;
        const qsizetype chromaTop = pairedLines ? top / 2 : top;
        toRgb(plane(0) + qsizetype(top) * p.strides[0] + left, p.strides[0],
            plane(1) + chromaTop * p.strides[1] + chromaLeft, p.strides[1],
            plane(2) + chromaTop * p.strides[2] + chromaLeft, p.strides[2], to, toStride, matrix, width,
            height);
    };
    // Where two lines share a chroma line or two columns a chroma sample, the
    // converter pairs them from its first line and column on: an odd first
    // line is converted alone and an odd first column from one pixel earlier.
    const bool oddTop = pairedLines && source.top() % 2 == 1;
    const int left = pairedColumns ? source.left() & ~1 : source.left();
    const int skip = source.left() - left;
    const int width = source.width() + skip;
    if (skip == 0 && store == Store::Cached) {
        int top = source.top();
        uint8_t* to = destination;
        if (oddTop) {
            convert(left, top, width, 1, to, int(stride));
            ++top;
            to += stride;
        }
        if (top <= source.bottom())
            convert(left, top, width, source.bottom() + 1 - top, to, int(stride));
        return;
    }
    // Otherwise a few lines at a time through a buffer that stays in the
    // processor's cache, from which they are copied.
    constexpr int kBandLines = 16;
    thread_local std::vector<uint8_t> band;
    const int bandStride = width * 4;
    band.resize(size_t(bandStride) * kBandLines);
    int top = source.top();
    while (top <= source.bottom()) {
        const int lines = oddTop && top == source.top() ? 1 : std::min(kBandLines, source.bottom() + 1 - top);
        convert(left, top, width, lines, band.data(), bandStride);
        for (int line = 0; line < lines; ++line)
            copyLine(destination + qsizetype(top - source.top() + line) * stride,
                band.data() + line * bandStride + skip * 4, source.width() * 4, store);
        top += lines;
    }
    finishStreaming(store);
}

} // namespace platform
