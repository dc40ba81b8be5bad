#include "VideoFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <libyuv/convert_argb.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/Log.h"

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

#if defined(__x86_64__)
// One line of a picture whose pixel pairs share their colour (4:2:0, 4:2:2)
// into RGB32, 32 pixels at a time: the same arithmetic as libyuv's AVX2 line
// (its matrix read from libyuv's own constants) in twice the width, which
// streams the pixels past the processor's cache when asked. Writing a
// picture is bound by memory more than by the arithmetic, and a streamed line
// is written without being read first.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m512i bothHalves(__m256i half)
{
    return _mm512_maskz_broadcast_i64x4(0xff, half);
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void storePixels(
    uint8_t* to, __m512i pixels, bool stream)
{
    if (stream && (reinterpret_cast<quintptr>(to) & 15) == 0) {
        auto* lanes = reinterpret_cast<__m128i*>(to);
        _mm_stream_si128(lanes, _mm512_maskz_extracti32x4_epi32(0xf, pixels, 0));
        _mm_stream_si128(lanes + 1, _mm512_maskz_extracti32x4_epi32(0xf, pixels, 1));
        _mm_stream_si128(lanes + 2, _mm512_maskz_extracti32x4_epi32(0xf, pixels, 2));
        _mm_stream_si128(lanes + 3, _mm512_maskz_extracti32x4_epi32(0xf, pixels, 3));
    } else {
        _mm512_storeu_si512(to, pixels);
    }
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void pairedLineAvx512(const uint8_t* luma,
    const uint8_t* u, const uint8_t* v, uint8_t* destination, int width, const libyuv::YuvConstants* matrix,
    bool stream)
{
    // libyuv's x86 layout: the blue, green and red factors of U and V as
    // byte pairs, then the luma factor and the luma bias, 32 bytes each.
    const auto* constants = reinterpret_cast<const __m256i*>(matrix);
    const __m512i toBlue = bothHalves(_mm256_loadu_si256(constants));
    const __m512i toGreen = bothHalves(_mm256_loadu_si256(constants + 1));
    const __m512i toRed = bothHalves(_mm256_loadu_si256(constants + 2));
    const __m512i lumaFactor = bothHalves(_mm256_loadu_si256(constants + 3));
    const __m512i lumaBias = bothHalves(_mm256_loadu_si256(constants + 4));
    const __m512i half = _mm512_set1_epi8(char(0x80));
    const __m512i opaque = _mm512_set1_epi16(255);
    const __m512i pairs = _mm512_set_epi16(15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7,
        6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i firstHalf = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i secondHalf = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    for (int x = 0; x < width; x += 32) {
        const int count = std::min(32, width - x);
        const __mmask32 lumaMask = count == 32 ? ~0u : (1u << count) - 1;
        const __mmask16 chromaMask = __mmask16((1u << ((count + 1) / 2)) - 1);
        // Luma as 16-bit y * 257; U and V as signed byte pairs, one per pixel.
        __m512i y = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lumaMask, luma + x));
        y = _mm512_or_si512(y, _mm512_slli_epi16(y, 8));
        const __m256i u16 = _mm256_cvtepu8_epi16(_mm_maskz_loadu_epi8(chromaMask, u + x / 2));
        const __m256i v16 = _mm256_cvtepu8_epi16(_mm_maskz_loadu_epi8(chromaMask, v + x / 2));
        const __m512i uv
            = _mm512_sub_epi8(_mm512_permutexvar_epi16(pairs,
                                  _mm512_castsi256_si512(_mm256_or_si256(u16, _mm256_slli_epi16(v16, 8)))),
                half);
        const __m512i level = _mm512_add_epi16(_mm512_mulhi_epu16(y, lumaFactor), lumaBias);
        const __m512i blue = _mm512_srai_epi16(_mm512_adds_epi16(level, _mm512_maddubs_epi16(toBlue, uv)), 6);
        const __m512i green
            = _mm512_srai_epi16(_mm512_subs_epi16(level, _mm512_maddubs_epi16(toGreen, uv)), 6);
        const __m512i red = _mm512_srai_epi16(_mm512_adds_epi16(level, _mm512_maddubs_epi16(toRed, uv)), 6);
        // Saturated to bytes and interleaved as B G R A; each 128-bit lane
        // holds eight pixels, the first four of them in one half.
        const __m512i blueGreen = _mm512_packus_epi16(blue, green);
        const __m512i redAlpha = _mm512_packus_epi16(red, opaque);
        const __m512i blueRed = _mm512_unpacklo_epi8(blueGreen, redAlpha);
        const __m512i greenAlpha = _mm512_unpackhi_epi8(blueGreen, redAlpha);
        const __m512i firsts = _mm512_unpacklo_epi8(blueRed, greenAlpha);
        const __m512i seconds = _mm512_unpackhi_epi8(blueRed, greenAlpha);
        const __m512i pixels0 = _mm512_permutex2var_epi64(firsts, firstHalf, seconds);
        const __m512i pixels1 = _mm512_permutex2var_epi64(firsts, secondHalf, seconds);
        uint8_t* to = destination + qsizetype(x) * 4;
        if (count == 32) {
            storePixels(to, pixels0, stream);
            storePixels(to + 64, pixels1, stream);
        } else {
            _mm512_mask_storeu_epi32(to, __mmask16(lumaMask), pixels0);
            _mm512_mask_storeu_epi32(to + 64, __mmask16(lumaMask >> 16), pixels1);
        }
    }
}

#endif

// Every matrix the converter uses, by colour space: limited range for
// BT.601, full range for all (see stretchedToFullRange()).
const libyuv::YuvConstants* const kLimitedMatrices[] = {&libyuv::kYuvI601Constants};
const libyuv::YuvConstants* const kFullMatrices[]
    = {&libyuv::kYuvJPEGConstants, &libyuv::kYuvF709Constants, &libyuv::kYuvV2020Constants};

// Whether a picture is converted through full range: libyuv's tables for
// limited-range BT.709 and BT.2020 cut the blue factor (2.11, 2.14) to the
// 2.0 its 8-bit arithmetic holds, which leaves strong blues and yellows up to
// 9 levels off; their full-range tables hold exact factors.
bool stretchedToFullRange(VideoFrame::Range range, VideoFrame::Matrix matrix)
{
    return range == VideoFrame::Range::Limited && matrix != VideoFrame::Matrix::Bt601;
}

// Limited-range samples stretched to full range, rounded: luma 16..235 and
// colour 16..240 (about 128) to 0..255.
struct FullRangeTables
{
    uint8_t luma[256];
    uint8_t colour[256];
    FullRangeTables()
    {
        for (int v = 0; v < 256; ++v) {
            luma[v] = uint8_t(std::clamp(int(std::lround((v - 16) * 255.0 / 219.0)), 0, 255));
            colour[v] = uint8_t(std::clamp(int(std::lround((v - 128) * 255.0 / 224.0 + 128.0)), 0, 255));
        }
    }
};

// `columns` samples of `lines` lines from `from` to `to` through `table`.
void stretchPlane(const uint8_t* from, uint8_t* to, int stride, int columns, int lines, const uint8_t* table)
{
    for (int line = 0; line < lines; ++line) {
        const uint8_t* source = from + qsizetype(line) * stride;
        uint8_t* target = to + qsizetype(line) * stride;
        for (int x = 0; x < columns; ++x)
            target[x] = table[source[x]];
    }
}

#if defined(__x86_64__)
// Whether this processor has the instructions, and the line above gives
// exactly libyuv's pixels for every matrix (which it checks once, as it
// relies on the layout of libyuv's constants).
bool fastPairedLines()
{
    static const bool fast
        = [] {
              if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")
                  || !__builtin_cpu_supports("avx512vl"))
                  return false;
              constexpr int kWidth = 301;
              uint8_t luma[kWidth];
              uint8_t u[(kWidth + 1) / 2];
              uint8_t v[(kWidth + 1) / 2];
              for (int x = 0; x < kWidth; ++x)
                  luma[x] = uint8_t(x * 7);
              for (int x = 0; x < (kWidth + 1) / 2; ++x) {
                  u[x] = uint8_t(x * 13 + 5);
                  v[x] = uint8_t(x * 29 + 200);
              }
              std::vector<const libyuv::YuvConstants*> matrices(
                  std::begin(kLimitedMatrices), std::end(kLimitedMatrices));
              matrices.insert(matrices.end(), std::begin(kFullMatrices), std::end(kFullMatrices));
              for (const libyuv::YuvConstants* matrix : matrices) {
                  uint8_t expected[kWidth * 4];
                  uint8_t got[kWidth * 4];
                  libyuv::I422ToARGBMatrix(
                      luma, kWidth, u, kWidth, v, kWidth, expected, kWidth * 4, matrix, kWidth, 1);
                  pairedLineAvx512(luma, u, v, got, kWidth, matrix, false);
                  if (std::memcmp(expected, got, sizeof got) != 0) {
                      qCWarning(lcMedia)
                          << "pictures are converted by libyuv alone: its constants are laid out anew";
                      return false;
                  }
              }
              return true;
          }();
    return fast;
}
#endif

} // namespace

struct VideoFrame::Planes
{
    QRect shown;
    Sampling sampling = Sampling::Yuv420;
    Range range = Range::Limited;
    Matrix matrix = Matrix::Bt601;
    int strides[3] = {};
    int lines[3] = {};
    uint8_t* bits[3] = {};
    std::shared_ptr<const void> owner;
};

VideoFrame::VideoFrame(const QImage& image)
    : m_image(image)
{
}

VideoFrame VideoFrame::yuv(const QSize& size, Sampling sampling, Range range, Matrix matrix)
{
    VideoFrame frame;
    if (size.isEmpty())
        return frame;
    auto planes = std::make_shared<Planes>();
    planes->shown = QRect(QPoint(0, 0), size);
    planes->sampling = sampling;
    planes->range = range;
    planes->matrix = matrix;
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
    const int strides[3], const int lines[3], std::shared_ptr<const void> owner, Matrix matrix)
{
    VideoFrame frame;
    if (shown.isEmpty())
        return frame;
    auto p = std::make_shared<Planes>();
    p->shown = shown;
    p->sampling = sampling;
    p->range = range;
    p->matrix = matrix;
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
    const bool stretched = stretchedToFullRange(p.range, p.matrix);
    const libyuv::YuvConstants* matrix
        = p.range == Range::Full || stretched ? kFullMatrices[int(p.matrix)] : kLimitedMatrices[0];
    // The samples converted: the picture's own, or the part of them needed
    // stretched to full range into a buffer of the same layout.
    const uint8_t* bits[3] = {plane(0), plane(1), plane(2)};
    if (stretched) {
        static const FullRangeTables tables;
        thread_local std::vector<uint8_t> buffer;
        qsizetype offsets[3] = {};
        qsizetype total = 0;
        for (int i = 0; i < 3; ++i) {
            offsets[i] = total;
            total += qsizetype(p.strides[i]) * p.lines[i];
        }
        buffer.resize(size_t(total));
        const int firstColumn = area.left() & ~1;
        const int columns = area.right() + 2 - firstColumn;
        const int chromaFirstColumn = pairedColumns ? firstColumn / 2 : firstColumn;
        const int chromaColumns = pairedColumns ? (columns + 1) / 2 : columns;
        const int chromaFirstLine = pairedLines ? area.top() / 2 : area.top();
        const int chromaLines = (pairedLines ? area.bottom() / 2 : area.bottom()) + 1 - chromaFirstLine;
        for (int i = 0; i < 3; ++i) {
            const int firstLine = i == 0 ? area.top() : chromaFirstLine;
            const int first = i == 0 ? firstColumn : chromaFirstColumn;
            const int count = std::min(i == 0 ? columns : chromaColumns, p.strides[i] - first);
            const qsizetype at = qsizetype(firstLine) * p.strides[i] + first;
            uint8_t* target = buffer.data() + offsets[i];
            stretchPlane(bits[i] + at, target + at, p.strides[i], count, i == 0 ? area.height() : chromaLines,
                i == 0 ? tables.luma : tables.colour);
            bits[i] = target;
        }
    }
    const auto convert = [&](int left, int top, int width, int height, uint8_t* to, int toStride) {
        const int chromaLeft = pairedColumns ? left / 2 : left;
        const qsizetype chromaTop = pairedLines ? top / 2 : top;
        toRgb(bits[0] + qsizetype(top) * p.strides[0] + left, p.strides[0],
            bits[1] + chromaTop * p.strides[1] + chromaLeft, p.strides[1],
            bits[2] + chromaTop * p.strides[2] + chromaLeft, p.strides[2], to, toStride, matrix, width,
            height);
    };
    // Where two lines share a chroma line or two columns a chroma sample, the
    // converter pairs them from its first line and column on: an odd first
    // line is converted alone and an odd first column from one pixel earlier.
    const bool oddTop = pairedLines && area.top() % 2 == 1;
    const int left = pairedColumns ? area.left() & ~1 : area.left();
    const int skip = area.left() - left;
    const int width = area.width() + skip;
#if defined(__x86_64__)
    if (skip == 0 && pairedColumns && fastPairedLines()) {
        for (int line = 0; line < area.height(); ++line) {
            const int top = area.top() + line;
            const qsizetype chromaOffset = (pairedLines ? top / 2 : top) * qsizetype(p.strides[1]) + left / 2;
            pairedLineAvx512(bits[0] + qsizetype(top) * p.strides[0] + left, bits[1] + chromaOffset,
                bits[2] + chromaOffset, destination + line * stride, width, matrix,
                store == Store::Streaming);
        }
        if (store == Store::Streaming)
            _mm_sfence(); // the streamed pixels reach memory before anyone reads them
        return;
    }
#endif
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
