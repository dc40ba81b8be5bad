#include "VideoFrame.h"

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
    QSize size;
    int strides[3] = {};
    int lines[3] = {};
    qsizetype offsets[3] = {};
    std::unique_ptr<uint8_t, FreeBytes> bytes;
};

VideoFrame::VideoFrame(const QImage& image)
    : m_image(image)
{
}

VideoFrame VideoFrame::yuv420(const QSize& size)
{
    VideoFrame frame;
    if (size.isEmpty())
        return frame;
    auto planes = std::make_shared<Planes>();
    planes->size = size;
    const int chromaWidth = (size.width() + 1) / 2;
    const int chromaHeight = (size.height() + 1) / 2;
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
    // Black: the lowest luma of the limited range and no colour.
    std::memset(planes->bytes.get(), 16, size_t(planes->offsets[1]));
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
    const auto convert = [&](int left, int top, int width, int height, uint8_t* to, int toStride) {
        libyuv::I420ToARGBMatrix(plane(0) + qsizetype(top) * p.strides[0] + left, p.strides[0],
            plane(1) + qsizetype(top / 2) * p.strides[1] + left / 2, p.strides[1],
            plane(2) + qsizetype(top / 2) * p.strides[2] + left / 2, p.strides[2], to, toStride,
            &libyuv::kYuvI601Constants, width, height);
    };
    // Two lines share a chroma line and two columns a chroma sample: the
    // converter pairs them from its first line and column on, so an odd
    // first line is converted alone and an odd first column through a line
    // that starts one pixel earlier.
    if (source.left() % 2 == 0) {
        int top = source.top();
        uint8_t* to = destination;
        if (top % 2 == 1) {
            convert(source.left(), top, source.width(), 1, to, int(stride));
            ++top;
            to += stride;
        }
        if (top <= source.bottom())
            convert(source.left(), top, source.width(), source.bottom() + 1 - top, to, int(stride));
        return;
    }
    std::vector<uint8_t> line(size_t(source.width() + 1) * 4);
    for (int y = source.top(); y <= source.bottom(); ++y) {
        convert(source.left() - 1, y, source.width() + 1, 1, line.data(), int(line.size()));
        std::memcpy(destination + (y - source.top()) * stride, line.data() + 4, size_t(source.width()) * 4);
    }
}

} // namespace platform
