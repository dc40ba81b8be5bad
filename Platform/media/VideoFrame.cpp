#include "VideoFrame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libyuv/convert_argb.h>

namespace platform {

namespace {

constexpr int kLineAlignment = 64;

int aligned(int bytes)
{
    return (bytes + kLineAlignment - 1) / kLineAlignment * kLineAlignment;
}

struct FreeBytes
{
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

} // namespace

struct VideoFrame::Planes
{
    QRect shown;
    Sampling sampling = Sampling::Yuv420;
    Range range = Range::Limited;
    int strides[3] = {};
    int lines[3] = {};
    uint8_t* bits[3] = {};
    std::shared_ptr<const void> owner;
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
    planes->shown = QRect(QPoint(0, 0), size);
    planes->sampling = sampling;
    planes->range = range;
    const int chromaWidth = sampling == Sampling::Yuv444 ? size.width() : (size.width() + 1) / 2;
    const int chromaHeight = sampling == Sampling::Yuv420 ? (size.height() + 1) / 2 : size.height();
    planes->strides[0] = aligned(size.width());
    planes->strides[1] = planes->strides[2] = aligned(chromaWidth);
    planes->lines[0] = size.height();
    planes->lines[1] = planes->lines[2] = chromaHeight;
    qsizetype offsets[3] = {};
    qsizetype total = 0;
    for (int i = 0; i < 3; ++i) {
        offsets[i] = total;
        total += qsizetype(planes->strides[i]) * planes->lines[i];
    }
    std::shared_ptr<uint8_t> bytes(
        static_cast<uint8_t*>(std::aligned_alloc(kLineAlignment, size_t(total))), FreeBytes());
    if (!bytes)
        return frame;
    // Black: the lowest luma and no colour.
    std::memset(bytes.get(), range == Range::Limited ? 16 : 0, size_t(offsets[1]));
    std::memset(bytes.get() + offsets[1], 128, size_t(total - offsets[1]));
    for (int i = 0; i < 3; ++i)
        planes->bits[i] = bytes.get() + offsets[i];
    planes->owner = std::move(bytes);
    frame.m_planes = std::move(planes);
    return frame;
}

VideoFrame VideoFrame::yuv(const QRect& shown, Sampling sampling, Range range, uint8_t* const planes[3],
    const int strides[3], const int lines[3], std::shared_ptr<const void> owner)
{
    VideoFrame frame;
    if (shown.isEmpty())
        return frame;
    auto p = std::make_shared<Planes>();
    p->shown = shown;
    p->sampling = sampling;
    p->range = range;
    for (int i = 0; i < 3; ++i) {
        p->bits[i] = planes[i];
        p->strides[i] = strides[i];
        p->lines[i] = lines[i];
    }
    p->owner = std::move(owner);
    frame.m_planes = std::move(p);
    return frame;
}

QSize VideoFrame::size() const
{
    return m_planes ? m_planes->shown.size() : m_image.size();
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
    return m_planes ? m_planes->bits[plane] : nullptr;
}

uint8_t* VideoFrame::planeBits(int plane)
{
    return m_planes ? m_planes->bits[plane] : nullptr;
}

QImage VideoFrame::toImage() const
{
    if (!m_planes)
        return m_image;
    QImage image(m_planes->shown.size(), QImage::Format_RGB32);
    convertTo(image.rect(), image.bits(), image.bytesPerLine());
    return image;
}

void VideoFrame::convertTo(const QRect& source, uint8_t* destination, qsizetype stride) const
{
    if (source.isEmpty())
        return;
    if (!m_planes) {
        const QImage rgb = m_image.format() == QImage::Format_RGB32
            ? m_image
            : m_image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(destination + y * stride, rgb.constScanLine(source.top() + y) + source.left() * 4,
                size_t(source.width()) * 4);
        return;
    }
    const Planes& p = *m_planes;
    const QRect area = source.translated(p.shown.topLeft()); // in the planes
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
    const bool oddTop = pairedLines && area.top() % 2 == 1;
    const int left = pairedColumns ? area.left() & ~1 : area.left();
    const int skip = area.left() - left;
    const int width = area.width() + skip;
    if (skip == 0) {
        int top = area.top();
        uint8_t* to = destination;
        if (oddTop) {
            convert(left, top, width, 1, to, int(stride));
            ++top;
            to += stride;
        }
        if (top <= area.bottom())
            convert(left, top, width, area.bottom() + 1 - top, to, int(stride));
        return;
    }
    // Otherwise a few lines at a time from one column earlier, through a
    // buffer that stays in the processor's cache.
    constexpr int kBandLines = 16;
    thread_local std::vector<uint8_t> band;
    const int bandStride = width * 4;
    band.resize(size_t(bandStride) * kBandLines);
    int top = area.top();
    while (top <= area.bottom()) {
        const int lines = oddTop && top == area.top() ? 1 : std::min(kBandLines, area.bottom() + 1 - top);
        convert(left, top, width, lines, band.data(), bandStride);
        for (int line = 0; line < lines; ++line)
            std::memcpy(destination + qsizetype(top - area.top() + line) * stride,
                band.data() + line * bandStride + skip * 4, size_t(area.width()) * 4);
        top += lines;
    }
}

} // namespace platform
