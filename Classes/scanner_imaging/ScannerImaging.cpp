#include "ScannerImaging.h"

#include <cmath>
#include <cstring>

#include <QLoggingCategory>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Q_LOGGING_CATEGORY(lcScanner, "folivant.scanner")

namespace scanner {

namespace {
// Threshold levels of the finder: level 0 is the edge map, 1 to 10 the bands.
constexpr int kThresholdLevels = 11;
constexpr double kMinimumArea = 1000;
constexpr double kMaximumCosine = 0.3;
// The detector searches a quarter of the preview's width and height.
constexpr float kDetectionScale = 0.25f;

// The cosine of the angle at `corner` between the arms to `a` and `b`.
double cornerCosine(const cv::Point& a, const cv::Point& b, const cv::Point& corner)
{
    const double dx1 = a.x - corner.x;
    const double dy1 = a.y - corner.y;
    const double dx2 = b.x - corner.x;
    const double dy2 = b.y - corner.y;
    return (dx1 * dx2 + dy1 * dy2) / std::sqrt((dx1 * dx1 + dy1 * dy1) * (dx2 * dx2 + dy2 * dy2) + 1e-10);
}

// The length of p-q, in double precision stored in single precision.
float sideLength(const cv::Point& p, const cv::Point& q)
{
    const double dx = double(p.x) - q.x;
    const double dy = double(p.y) - q.y;
    return float(std::sqrt(dx * dx + dy * dy));
}

// The working buffers of findEdges, kept from call to call on each thread.
struct EdgeBuffers
{
    cv::Mat dx;
    cv::Mat dy;
    cv::Mat magnitude;
    cv::Mat map;
    std::vector<short> columns;
    std::vector<uchar*> stack;
};

// The 5 x 5 Sobel kernels split in two passes. First down the columns of
// five rows: smoothed (1 4 6 4 1) and differentiated (-1 -2 0 2 1). The
// sums fit in 16 bits (at most 16 x 255 and 3 x 255), and the pointers name
// separate rows, so the loop runs on whole vectors.
void sobelColumns(const uchar* __restrict r0, const uchar* __restrict r1, const uchar* __restrict r2,
    const uchar* __restrict r3, const uchar* __restrict r4, short* __restrict smooth, short* __restrict slope,
    int cols)
{
    for (int j = 0; j < cols; ++j) {
        smooth[j] = short(r0[j] + 4 * r1[j] + 6 * r2[j] + 4 * r3[j] + r4[j]);
        slope[j] = short(r4[j] - r0[j] + 2 * (r3[j] - r1[j]));
    }
}

// Then along the row, from column sums with two replicated samples at each
// end: the derivatives and |dx| + |dy|, all in 16 bits (each derivative is at
// most 48 x 255 in size).
void sobelRow(const short* __restrict smooth, const short* __restrict slope, short* __restrict dx,
    short* __restrict dy, short* __restrict magnitude, int cols)
{
    for (int j = 0; j < cols; ++j) {
        const short x = short(-smooth[j - 2] - 2 * smooth[j - 1] + 2 * smooth[j + 1] + smooth[j + 2]);
        const short y
            = short(slope[j - 2] + 4 * slope[j - 1] + 6 * slope[j] + 4 * slope[j + 1] + slope[j + 2]);
        dx[j] = x;
        dy[j] = y;
        magnitude[j] = short((x < 0 ? -x : x) + (y < 0 ? -y : y));
    }
}

// The 5 x 5 Sobel derivatives with replicated borders, as
// cv::Sobel(gray, dx, CV_16S, 1, 0, 5, 1, 0, cv::BORDER_REPLICATE) and its
// dy twin give them, and |dx| + |dy| with a frame of zeros around it.
void sobelMagnitude(const cv::Mat& gray, EdgeBuffers& b)
{
    const int rows = gray.rows;
    const int cols = gray.cols;
    b.dx.create(rows, cols, CV_16S);
    b.dy.create(rows, cols, CV_16S);
    b.magnitude.create(rows + 2, cols + 2, CV_16S);
    b.magnitude.row(0).setTo(0);
    b.magnitude.row(rows + 1).setTo(0);
    b.columns.resize(size_t(cols + 4) * 2);
    short* smooth = b.columns.data() + 2;
    short* slope = smooth + cols + 4;
    for (int i = 0; i < rows; ++i) {
        sobelColumns(gray.ptr(std::max(i - 2, 0)), gray.ptr(std::max(i - 1, 0)), gray.ptr(i),
            gray.ptr(std::min(i + 1, rows - 1)), gray.ptr(std::min(i + 2, rows - 1)), smooth, slope, cols);
        smooth[-2] = smooth[-1] = smooth[0];
        smooth[cols] = smooth[cols + 1] = smooth[cols - 1];
        slope[-2] = slope[-1] = slope[0];
        slope[cols] = slope[cols + 1] = slope[cols - 1];
        short* m = b.magnitude.ptr<short>(i + 1);
        m[0] = 0;
        m[cols + 1] = 0;
        sobelRow(smooth, slope, b.dx.ptr<short>(i), b.dy.ptr<short>(i), m + 1, cols);
    }
}

// Non-maximum suppression: 2 a strong edge, 0 a weak one, 1 none (also
// the frame, so that hysteresis stops there).
void suppressNonMaxima(EdgeBuffers& b, int rows, int cols)
{
    constexpr int low = 0;
    constexpr int high = 50;
    // tan(22.5°) in 15-bit fixed point, as OpenCV's Canny has it.
    constexpr int tg22 = 13573;
    b.map.create(rows + 2, cols + 2, CV_8U);
    b.map.row(0).setTo(1);
    b.map.row(rows + 1).setTo(1);
    for (int i = 0; i < rows; ++i) {
        const short* p = b.magnitude.ptr<short>(i) + 1;
        const short* a = b.magnitude.ptr<short>(i + 1) + 1;
        const short* n = b.magnitude.ptr<short>(i + 2) + 1;
        const short* dxRow = b.dx.ptr<short>(i);
        const short* dyRow = b.dy.ptr<short>(i);
        uchar* map = b.map.ptr(i + 1);
        map[0] = 1;
        map[cols + 1] = 1;
        ++map;
        for (int j = 0; j < cols; ++j) {
            const int m = a[j];
            const int xs = dxRow[j];
            const int ys = dyRow[j];
            const int x = xs < 0 ? -xs : xs;
            const int y = (ys < 0 ? -ys : ys) << 15;
            const int tg22x = x * tg22;
            const int tg67x = tg22x + (x << 16);
            const int horizontal = y < tg22x;
            const int vertical = y > tg67x;
            const int diagonal = (horizontal | vertical) ^ 1;
            const int maxH = (m > a[j - 1]) & (m >= a[j + 1]);
            const int maxV = (m > p[j]) & (m >= n[j]);
            // The diagonal runs down-left when the gradient's signs differ.
            const int falling = (xs ^ ys) < 0;
            const int maxD = (falling & (m > p[j + 1]) & (m > n[j - 1]))
                | ((falling ^ 1) & (m > p[j - 1]) & (m > n[j + 1]));
            const int isMax = (m > low) & ((horizontal & maxH) | (vertical & maxV) | (diagonal & maxD));
            map[j] = uchar(1 - isMax + 2 * (isMax & (m > high)));
        }
    }
}

// Hysteresis: weak edges joined to a strong one through weak ones (eight
// neighbours) become strong. Weak edges are few, so the search starts at
// each weak edge next to a strong one rather than at every strong edge.
void joinWeakEdges(EdgeBuffers& b, int rows, int cols)
{
    const ptrdiff_t step = ptrdiff_t(b.map.step[0]);
    const ptrdiff_t neighbours[8] = {-step - 1, -step, -step + 1, -1, 1, step - 1, step, step + 1};
    std::vector<uchar*>& stack = b.stack;
    const auto joinStrong = [&](uchar* weak) {
        bool joined = false;
        for (const ptrdiff_t offset : neighbours)
            joined |= weak[offset] == 2;
        if (!joined)
            return;
        *weak = 2;
        stack.push_back(weak);
        while (!stack.empty()) {
            uchar* pixel = stack.back();
            stack.pop_back();
            for (const ptrdiff_t offset : neighbours) {
                if (pixel[offset] == 0) {
                    pixel[offset] = 2;
                    stack.push_back(pixel + offset);
                }
            }
        }
    };
    for (int i = 1; i <= rows; ++i) {
        uchar* map = b.map.ptr(i);
        int j = 1;
#if defined(__SSE2__)
        // Sixteen pixels at a time.
        const __m128i weak = _mm_setzero_si128();
        for (; j + 16 <= cols + 1; j += 16) {
            unsigned found = unsigned(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map + j)), weak)));
            while (found) {
                // An earlier search may have joined it already.
                uchar* pixel = map + j + __builtin_ctz(found);
                if (*pixel == 0)
                    joinStrong(pixel);
                found &= found - 1;
            }
        }
#endif
        for (; j <= cols; ++j)
            if (map[j] == 0)
                joinStrong(map + j);
    }
}

} // namespace

// OpenCV's Canny tests each pixel above the low threshold with branches; with
// a low threshold of 0 nearly every pixel of a camera picture is one, so here
// every pixel is classified without branches (a loop the compiler vectorises),
// and hysteresis follows.
void findEdges(const cv::Mat& gray, cv::Mat& edges)
{
    thread_local EdgeBuffers b;
    CV_Assert(gray.type() == CV_8UC1 && !gray.empty());
    const int rows = gray.rows;
    const int cols = gray.cols;
    sobelMagnitude(gray, b);
    suppressNonMaxima(b, rows, cols);
    joinWeakEdges(b, rows, cols);

    edges.create(rows, cols, CV_8U);
    for (int i = 0; i < rows; ++i) {
        const uchar* map = b.map.ptr(i + 1) + 1;
        uchar* e = edges.ptr(i);
        for (int j = 0; j < cols; ++j)
            e[j] = map[j] == 2 ? 255 : 0;
    }
}

namespace {

// The working buffers of findLargeContours, kept from call to call on each
// thread: the mask inside a frame of zeros, and the points of one contour.
struct ContourBuffers
{
    std::vector<schar> image;
    std::vector<cv::Point> points;
    std::vector<std::vector<cv::Point>> found;
};

// Follows one border from `start`, as OpenCV's border following does with
// the simple approximation (only the points where the direction changes):
// the border's pixels are marked 2, those with a zero to their right -126,
// so that the scan never starts at them again. `origin` is the start pixel's
// place in the mask. Answers the bounding box of the points.
cv::Rect followBorder(schar* start, int step, cv::Point origin, bool isHole, std::vector<cv::Point>& points)
{
    constexpr schar kMarked = 2;
    constexpr schar kMarkedRight = schar(2 | -128);
    // The eight neighbours counter-clockwise from the right, twice over.
    const int deltas[16] = {1, -step + 1, -step, -step - 1, -1, step - 1, step, step + 1, 1, -step + 1, -step,
        -step - 1, -1, step - 1, step, step + 1};
    static const cv::Point kSteps[8] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    points.clear();
    int s = isHole ? 0 : 4;
    int end = s;
    schar* first = nullptr;
    do {
        s = (s - 1) & 7;
        first = start + deltas[s];
    } while (*first == 0 && s != end);
    if (s == end) { // a pixel alone
        *start = kMarkedRight;
        points.push_back(origin);
        return cv::Rect(origin, cv::Size(1, 1));
    }
    schar* current = start;
    schar* next = nullptr;
    int previousDirection = s ^ 4;
    cv::Point point = origin;
    cv::Point low = origin;
    cv::Point high = origin;
    for (;;) {
        end = s;
        while (s < 15) {
            next = current + deltas[++s];
            if (*next != 0)
                break;
        }
        s &= 7;
        if (unsigned(s - 1) < unsigned(end))
            *current = kMarkedRight;
        else if (*current == 1)
            *current = kMarked;
        if (s != previousDirection) {
            points.push_back(point);
            low.x = std::min(low.x, point.x);
            low.y = std::min(low.y, point.y);
            high.x = std::max(high.x, point.x);
            high.y = std::max(high.y, point.y);
            previousDirection = s;
        }
        point += kSteps[s];
        if (next == start && current == first)
            break;
        current = next;
        s = (s + 4) & 7;
    }
    return cv::Rect(low, high + cv::Point(1, 1));
}

// The mask's pixels above `threshold` as 1, the others as 0, inside a frame
// of zeros, as the border following reads them; sixteen bytes more at the
// end, so that the scan may read whole vectors up to the last pixel.
void frameMask(const cv::Mat& mask, int threshold, std::vector<schar>& image)
{
    const int width = mask.cols + 2;
    const size_t framed = size_t(width) * size_t(mask.rows + 2);
    image.resize(framed + 16);
    std::memset(image.data(), 0, size_t(width));
    std::memset(image.data() + size_t(mask.rows + 1) * width, 0, size_t(width) + 16);
    for (int y = 1; y <= mask.rows; ++y) {
        image[size_t(y) * width] = 0;
        image[size_t(y) * width + width - 1] = 0;
    }
    cv::Mat inside(mask.rows, mask.cols, CV_8U, image.data() + width + 1, size_t(width));
    cv::threshold(mask, inside, threshold, 1, cv::THRESH_BINARY);
}

// The border following over a framed mask of `cols` x `rows` pixels.
void traceLargeContours(ContourBuffers& b, int cols, int rows, double smallestBoxArea,
    std::vector<std::vector<cv::Point>>& contours)
{
    const int width = cols + 2;
    b.found.clear();
    for (int y = 1; y <= rows; ++y) {
        schar* row = b.image.data() + size_t(y) * width;
        int x = 1;
        for (;;) {
            // The raster scan compares each pixel with the one before it as
            // the borders followed so far have left them: an outer border
            // starts at a set pixel after a clear one, a hole's border at a
            // clear pixel after a set one that no border has passed on its
            // right (1 or 2, not -126). Sixteen pixels at a time: the starts
            // are few among the changes.
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            const __m128i one = _mm_set1_epi8(1);
            const __m128i two = _mm_set1_epi8(2);
            for (; x <= cols; x += 16) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 1));
                const __m128i outer = _mm_and_si128(_mm_cmpeq_epi8(previous, zero), _mm_cmpeq_epi8(p, one));
                const __m128i hole = _mm_and_si128(_mm_cmpeq_epi8(p, zero),
                    _mm_or_si128(_mm_cmpeq_epi8(previous, one), _mm_cmpeq_epi8(previous, two)));
                // A start found past the row's end ends the row all the same.
                const unsigned starts = unsigned(_mm_movemask_epi8(_mm_or_si128(outer, hole)));
                if (starts) {
                    x += __builtin_ctz(starts);
                    break;
                }
            }
#else
            for (; x <= cols; ++x) {
                const int previous = row[x - 1];
                const int p = row[x];
                if ((previous == 0 && p == 1) || (p == 0 && (previous == 1 || previous == 2)))
                    break;
            }
#endif
            if (x > cols)
                break;
            const bool hole = row[x] == 0;
            const int at = x - (hole ? 1 : 0);
            const cv::Rect box = followBorder(row + at, width, cv::Point(at - 1, y - 1), hole, b.points);
            if (double(box.width - 1) * double(box.height - 1) > smallestBoxArea)
                b.found.push_back(b.points);
            ++x;
        }
    }
    // OpenCV lists the contours last found first.
    contours.assign(std::make_move_iterator(b.found.rbegin()), std::make_move_iterator(b.found.rend()));
}

ContourBuffers& contourBuffers()
{
    thread_local ContourBuffers buffers;
    return buffers;
}

// As findLargeContours() on the mask of the samples at or above
// `threshold`, without making the mask.
void findLargeContoursAbove(
    const cv::Mat& gray, int threshold, double smallestBoxArea, std::vector<std::vector<cv::Point>>& contours)
{
    ContourBuffers& b = contourBuffers();
    frameMask(gray, threshold - 1, b.image);
    traceLargeContours(b, gray.cols, gray.rows, smallestBoxArea, contours);
}

} // namespace

void findLargeContours(
    const cv::Mat& mask, double smallestBoxArea, std::vector<std::vector<cv::Point>>& contours)
{
    CV_Assert(mask.type() == CV_8UC1);
    ContourBuffers& b = contourBuffers();
    frameMask(mask, 0, b.image);
    traceLargeContours(b, mask.cols, mask.rows, smallestBoxArea, contours);
}

bool isPageCandidate(const Square& approx)
{
    if (approx.size() != 4 || !(std::fabs(cv::contourArea(approx)) > kMinimumArea)
        || !cv::isContourConvex(approx))
        return false;
    // The corner at p0 is not tested.
    double maxCosine = 0;
    for (int j = 2; j < 5; ++j) {
        const double cosine = std::fabs(cornerCosine(approx[j % 4], approx[j - 2], approx[j - 1]));
        if (std::isnan(cosine))
            return false;
        maxCosine = std::max(maxCosine, cosine);
    }
    return maxCosine < kMaximumCosine;
}

QImage imageWithImageScaledToSize(const QImage& image, const QSizeF& size)
{
    const QSize target(int(size.width()), int(size.height()));
    if (image.isNull() || target.isEmpty())
        return {};
    QImage scaled(target, QImage::Format_RGBA8888_Premultiplied);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    return scaled;
}

cv::Mat cvMatFromImage(const QImage& image)
{
    const int cols = int(float(image.width()));
    const int rows = int(float(image.height()));
    if (image.isNull() || cols <= 0 || rows <= 0)
        return {};
    const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
    cv::Mat mat(rows, cols, CV_8UC4);
    for (int y = 0; y < rows; ++y)
        std::memcpy(mat.ptr(y), rgbx.constScanLine(y), size_t(cols) * 4);
    return mat;
}

QImage imageFromCvMat(const cv::Mat& mat)
{
    if (mat.empty() || mat.depth() != CV_8U)
        return {};
    QImage::Format format;
    switch (mat.channels()) {
    case 1:
        format = QImage::Format_Grayscale8;
        break;
    case 3:
        format = QImage::Format_RGB888;
        break;
    case 4:
        format = QImage::Format_RGBX8888;
        break;
    default:
        return {};
    }
    QImage image(mat.cols, mat.rows, format);
    const size_t rowBytes = size_t(mat.cols) * mat.elemSize();
    for (int y = 0; y < mat.rows; ++y)
        std::memcpy(image.scanLine(y), mat.ptr(y), rowBytes);
    if (format == QImage::Format_RGBX8888) {
        // The fourth byte carries nothing: the image is opaque.
        for (int y = 0; y < mat.rows; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < mat.cols; ++x)
                line[x * 4 + 3] = 255;
        }
    }
    return image;
}

Squares findSquaresInImage(const cv::Mat& image)
{
    Squares squares;
    try {
        cv::Mat gray0(image.size(), CV_8U);
        cv::Mat gray;
        cv::Mat pyr;
        cv::Mat timg;
        cv::pyrDown(image, pyr, cv::Size(image.cols / 2, image.rows / 2));
        cv::pyrUp(pyr, timg, image.size());
        std::vector<std::vector<cv::Point>> contours;
        for (int c = 0; c < 3; ++c) {
            const int pair[] = {c, 0};
            cv::mixChannels(&timg, 1, &gray0, 1, pair, 1);
            for (int l = 0; l < kThresholdLevels; ++l) {
                // The approximation's corners are points of the contour, so
                // its area is at most that of the contour's bounding box:
                // outlines too small for a page are never approximated.
                if (l == 0) {
                    findEdges(gray0, gray);
                    cv::dilate(gray, gray, cv::Mat(), cv::Point(-1, -1));
                    findLargeContours(gray, kMinimumArea, contours);
                } else {
                    findLargeContoursAbove(gray0, (l + 1) * 255 / kThresholdLevels, kMinimumArea, contours);
                }
                for (const std::vector<cv::Point>& contour : contours) {
                    std::vector<cv::Point> approx;
                    cv::approxPolyDP(contour, approx, cv::arcLength(contour, true) * 0.02, true);
                    if (isPageCandidate(approx))
                        squares.push_back(std::move(approx));
                }
            }
        }
    } catch (const cv::Exception& e) {
        qCWarning(lcScanner) << "page search failed:" << e.what();
        return {};
    }
    return squares;
}

Square getBestSquare(const Squares& squares, const QSizeF& bounds, Square& lastSquare)
{
    const float perimeter = 2 * float(bounds.width()) + 2 * float(bounds.height());
    const float target = float(double(perimeter) * 0.6);
    float best = 0.0f;
    const Square* chosen = nullptr;
    for (const Square& square : squares) {
        if (square.size() != 4)
            continue;
        float p = sideLength(square[0], square[1]);
        p += sideLength(square[1], square[2]);
        p += sideLength(square[2], square[3]);
        p += sideLength(square[3], square[0]);
        if (std::abs(int(p - target)) < std::abs(int(best - target))) {
            chosen = &square;
            best = p;
        }
    }
    if (best > 0 && chosen)
        lastSquare = *chosen;
    return lastSquare;
}

Square orderSquareCorners(Square square)
{
    if (square.size() != 4)
        return square;
    int m = 0;
    float minimum = 999999.0f;
    for (int i = 0; i < 4; ++i) {
        const float distance = sideLength(square[i], cv::Point(0, 0));
        if (distance < minimum) {
            minimum = distance;
            m = i;
        }
    }
    // Distances from a point on the left edge at the height of the last corner.
    const cv::Point reference(0, square[3].y);
    auto dist = [&](int i) { return sideLength(square[i], reference); };
    bool forward = false;
    switch (m) {
    case 0:
        forward = dist(0) < dist(3);
        break;
    case 1:
        forward = dist(2) < dist(0);
        break;
    case 2:
        forward = dist(3) < dist(1);
        break;
    case 3:
        forward = dist(0) < dist(2);
        break;
    }
    Square ordered(4);
    for (int k = 0; k < 4; ++k)
        ordered[k] = square[(m + (forward ? k : 4 - k)) % 4];
    return ordered;
}

cv::Mat warpSquareToRectangle(const cv::Mat& image, const Square& square)
{
    if (square.size() != 4 || image.empty())
        return {};
    const Square p = orderSquareCorners(square);
    // Each side of a pair is seen from its own distance: the page's size is
    // the mean of both, so that it does not depend on which corner the
    // outline starts at, nor lean to the side nearer the camera.
    const int width = int((double(sideLength(p[0], p[3])) + sideLength(p[1], p[2])) / 2);
    const int height = int((double(sideLength(p[0], p[1])) + sideLength(p[3], p[2])) / 2);
    if (width < 1 || height < 1)
        return {};
    const cv::Point2f source[4]
        = {cv::Point2f(float(p[0].x), float(p[0].y)), cv::Point2f(float(p[1].x), float(p[1].y)),
            cv::Point2f(float(p[2].x), float(p[2].y)), cv::Point2f(float(p[3].x), float(p[3].y))};
    const cv::Point2f destination[4] = {cv::Point2f(0, 0), cv::Point2f(0, float(height)),
        cv::Point2f(float(width), float(height)), cv::Point2f(float(width), 0)};
    try {
        const cv::Mat transform = cv::getPerspectiveTransform(source, destination);
        cv::Mat out;
        cv::warpPerspective(image, out, transform, cv::Size(width, height), cv::INTER_LINEAR,
            cv::BORDER_CONSTANT, cv::Scalar());
        return out;
    } catch (const cv::Exception& e) {
        qCWarning(lcScanner) << "page correction failed:" << e.what();
        return {};
    }
}

OverlayPoints viewOutline(const QSizeF& viewSize)
{
    const qreal w = viewSize.width();
    const qreal h = viewSize.height();
    return {QPointF(0, 0), QPointF(0, h), QPointF(w, h), QPointF(w, 0)};
}

OverlayPoints overlayPointsForSquares(
    const Squares& squares, const QSizeF& matrixSize, const QSizeF& viewSize, Square& lastSquare)
{
    if (squares.empty())
        return viewOutline(viewSize);
    const Square ordered = orderSquareCorners(getBestSquare(squares, matrixSize, lastSquare));
    OverlayPoints points = viewOutline(viewSize);
    for (size_t i = 0; i < 4 && i < ordered.size(); ++i)
        points[i] = QPointF(4.0f * float(ordered[i].x), 4.0f * float(ordered[i].y));
    return points;
}

OverlayPoints detectPage(const QImage& snapshot, const QSizeF& viewSize, Square& lastSquare)
{
    const QSizeF quarter(
        float(snapshot.width()) * kDetectionScale, float(snapshot.height()) * kDetectionScale);
    const QImage scaled = imageWithImageScaledToSize(snapshot, quarter);
    const cv::Mat mat = cvMatFromImage(scaled);
    const Squares squares = mat.empty() ? Squares() : findSquaresInImage(mat);
    return overlayPointsForSquares(squares, QSizeF(scaled.size()), viewSize, lastSquare);
}

Square mapViewPointsToImage(const OverlayPoints& points, const QSizeF& viewSize, const QSizeF& imageSize)
{
    const float viewW = float(viewSize.width());
    const float viewH = float(viewSize.height());
    const float imgW = float(imageSize.width());
    const float imgH = float(imageSize.height());
    const float r = (viewW / viewH) / (imgW / imgH);
    Square mapped;
    for (const QPointF& point : points) {
        const int x = int(float(point.x()));
        const int y = int(float(point.y()));
        if (r > 1.0f) {
            const float s = imgW / viewW;
            const float offset = imgH - s * viewH;
            const cv::Point to(int(s * float(x)), int(double(s * float(y)) + double(offset) * 0.5));
            qCDebug(lcScanner, "Point conversion from x: %d to %d", x, to.x);
            qCDebug(lcScanner, "Point conversion from y: %d to %d", y, to.y);
            mapped.push_back(to);
        } else {
            const float s = imgH / viewH;
            const float offset = imgW - s * viewW;
            mapped.emplace_back(int(double(s * float(x)) + double(offset) * 0.5), int(s * float(y)));
        }
    }
    return mapped;
}

cv::Mat correctPage(const cv::Mat& photo, const OverlayPoints& points, const QSizeF& viewSize)
{
    const QSizeF imageSize(photo.cols, photo.rows);
    cv::Mat page = warpSquareToRectangle(photo, mapViewPointsToImage(points, viewSize, imageSize));
    if (page.empty())
        page = warpSquareToRectangle(photo, mapViewPointsToImage(viewOutline(viewSize), viewSize, imageSize));
    return page;
}

} // namespace scanner
