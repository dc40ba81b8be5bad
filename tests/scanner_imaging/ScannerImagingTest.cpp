#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <QPainter>
#include <QPolygonF>

#include "ScannerTestImages.h"
#include "scanner_imaging/ScanModel.h"
#include "scanner_imaging/ScannerImaging.h"

using namespace scanner;

namespace {

bool near(const cv::Point& a, const cv::Point& b, int tolerance)
{
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

// Every corner of `truth` has a corner of `square` within `tolerance`.
bool matches(const Square& square, const Square& truth, int tolerance)
{
    if (square.size() != 4)
        return false;
    for (const cv::Point& corner : truth) {
        bool found = false;
        for (const cv::Point& candidate : square)
            found = found || near(candidate, corner, tolerance);
        if (!found)
            return false;
    }
    return true;
}

Square points(std::initializer_list<cv::Point> list)
{
    return Square(list);
}

} // namespace

TEST(ScannerFinder, FindsALightPageOnANoisyDarkBackground)
{
    // Matrix coordinates of an 80 x 142 detection matrix (a 320 x 568 view).
    const Square page = points({{14, 22}, {9, 118}, {71, 126}, {64, 16}});
    const QImage picture = testimages::pageInPerspective(QSize(80, 142), page, 7);
    const Squares candidates = findSquaresInImage(cvMatFromImage(picture));
    ASSERT_FALSE(candidates.empty());
    bool close = false;
    for (const Square& candidate : candidates)
        close = close || matches(candidate, page, 2);
    EXPECT_TRUE(close);

    Square lastSquare(4, cv::Point(0, 0));
    const Square chosen = getBestSquare(candidates, QSizeF(80, 142), lastSquare);
    EXPECT_TRUE(matches(chosen, page, 8));
    EXPECT_EQ(lastSquare, chosen);
}

TEST(ScannerFinder, UniformPicturesGiveTheBorderOrTheViewOutline)
{
    const QSizeF view(320, 568);
    Square lastSquare(4, cv::Point(0, 0));
    QImage grey(320, 568, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    // The threshold levels below grey see the matrix's own border.
    const OverlayPoints fromGrey = detectPage(grey, view, lastSquare);
    EXPECT_EQ(fromGrey, (OverlayPoints {QPointF(0, 0), QPointF(0, 564), QPointF(316, 564), QPointF(316, 0)}));

    QImage black(320, 568, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(detectPage(black, view, lastSquare), viewOutline(view));
}

TEST(ScannerFinder, CandidateRules)
{
    struct Case
    {
        const char* what;
        Square approx;
        bool accepted;
    };
    const Case cases[] = {
        {"area exactly 1000", points({{0, 0}, {0, 25}, {40, 25}, {40, 0}}), false},
        {"area 1040", points({{0, 0}, {0, 26}, {40, 26}, {40, 0}}), true},
        {"convex pentagon", points({{0, 0}, {0, 50}, {40, 60}, {80, 50}, {80, 0}}), false},
        {"not convex", points({{0, 0}, {30, 60}, {60, 0}, {30, 20}}), false},
        {"square", points({{0, 0}, {0, 60}, {60, 60}, {60, 0}}), true},
        // Cosines at p1 and p2 of 0.3019 and 0.2873. (Integer corners never
        // give exactly 0.3: its sine is irrational.)
        {"cosine 0.3019", points({{0, 0}, {19, 60}, {79, 60}, {60, 0}}), false},
        {"cosine 0.2873", points({{0, 0}, {18, 60}, {78, 60}, {60, 0}}), true},
        // The corner at p0 (cosine 0.52) is never tested.
        {"sharp p0", points({{0, 0}, {7, 88}, {92, 92}, {104, 53}}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPageCandidate(c.approx), c.accepted) << c.what;
}

TEST(ScannerFinder, BestSquareByPerimeter)
{
    // (0, 0), (0, a), (b, a), (b, c): perimeters 250.89, 281.71, 266.0, 300.0.
    auto quad = [](int a, int b, int c) { return points({{0, 0}, {0, a}, {b, a}, {b, c}}); };
    const Squares candidates = {quad(22, 110, 14), quad(28, 119, 13), quad(20, 113, 0), quad(31, 119, 0)};
    Square lastSquare(4, cv::Point(0, 0));
    EXPECT_EQ(getBestSquare(candidates, QSizeF(80, 142), lastSquare), candidates[2]);
    EXPECT_EQ(lastSquare, candidates[2]);

    // No winner over the start value: the previous choice again.
    const Squares far = {quad(200, 300, 0)};
    EXPECT_EQ(getBestSquare(far, QSizeF(80, 142), lastSquare), candidates[2]);
    Square zeros(4, cv::Point(0, 0));
    EXPECT_EQ(getBestSquare(far, QSizeF(80, 142), zeros), Square(4, cv::Point(0, 0)));
}

TEST(ScannerFinder, OrderingAndOverlayScale)
{
    const Square expected = points({{10, 12}, {8, 128}, {72, 130}, {70, 10}});
    const std::pair<Square, Square> cases[] = {
        {expected, expected},
        {points({{70, 10}, {10, 12}, {8, 128}, {72, 130}}), expected},
        {points({{10, 12}, {70, 10}, {72, 130}, {8, 128}}), expected},
        {points({{8, 128}, {72, 130}, {70, 10}, {10, 12}}),
            points({{10, 12}, {70, 10}, {72, 130}, {8, 128}})},
        {points({{4, 3}, {60, 5}, {62, 90}, {3, 4}}), points({{4, 3}, {3, 4}, {62, 90}, {60, 5}})},
        {points({{0, 0}, {0, 142}, {80, 142}, {80, 0}}), points({{0, 0}, {0, 142}, {80, 142}, {80, 0}})},
    };
    for (const auto& [input, result] : cases)
        EXPECT_EQ(orderSquareCorners(input), result);

    // A corner (17, 33) of the matrix shows at (68, 132) in the view.
    Square lastSquare;
    const Square corner = points({{17, 33}, {15, 130}, {70, 128}, {68, 30}});
    const OverlayPoints overlay
        = overlayPointsForSquares({corner}, QSizeF(80, 142), QSizeF(320, 568), lastSquare);
    EXPECT_EQ(overlay[0], QPointF(68, 132));
}

TEST(ScannerCorrection, MapsViewCornersIntoThePhoto)
{
    struct Case
    {
        QSizeF view;
        QSizeF photo;
        OverlayPoints corners;
        Square mapped;
    };
    const Case cases[] = {
        {QSizeF(320, 568), QSizeF(2448, 3264), viewOutline(QSizeF(320, 568)),
            points({{304, 0}, {304, 3264}, {2143, 3264}, {2143, 0}})},
        {QSizeF(320, 568), QSizeF(2448, 3264),
            {QPointF(40, 60), QPointF(44, 500), QPointF(290, 510), QPointF(286, 52)},
            points({{534, 344}, {557, 2873}, {1971, 2930}, {1948, 298}})},
        {QSizeF(768, 1024), QSizeF(1936, 2592), viewOutline(QSizeF(768, 1024)),
            points({{0, 5}, {0, 2586}, {1936, 2586}, {1936, 5}})},
        // The same proportions: scaled by height, no offset.
        {QSizeF(300, 400), QSizeF(600, 800), viewOutline(QSizeF(300, 400)),
            points({{0, 0}, {0, 800}, {600, 800}, {600, 0}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapViewPointsToImage(c.corners, c.view, c.photo), c.mapped) << c.view.width();
}

TEST(ScannerCorrection, StraightensThePageAndFallsBackToTheShownPart)
{
    // The whole shown part of a 2448 x 3264 photo on a 320 x 568 view.
    cv::Mat photo(3264, 2448, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    const cv::Mat shown = correctPage(photo, viewOutline(QSizeF(320, 568)), QSizeF(320, 568));
    EXPECT_EQ(shown.cols, 1839);
    EXPECT_EQ(shown.rows, 3264);
    EXPECT_EQ(shown.type(), CV_8UC4);

    // Corners that enclose nothing: the shown part instead.
    const OverlayPoints collapsed {QPointF(0, 0), QPointF(0, 0), QPointF(0, 0), QPointF(0, 0)};
    EXPECT_EQ(correctPage(photo, collapsed, QSizeF(320, 568)).cols, 1839);

    // A page drawn in perspective comes out upright and white inside.
    const Square page = points({{60, 40}, {30, 420}, {300, 440}, {270, 30}});
    const QImage picture = testimages::pageInPerspective(QSize(320, 480), page, 3);
    const cv::Mat straight = warpSquareToRectangle(cvMatFromImage(picture), page);
    ASSERT_FALSE(straight.empty());
    // Each pair of opposite sides counts: 210.2 and 270.7 wide, 381.2 and
    // 411.1 high.
    EXPECT_EQ(straight.cols, 240);
    EXPECT_EQ(straight.rows, 396);
    const QImage result = imageFromCvMat(straight);
    EXPECT_GT(qGray(result.pixel(result.width() / 2, result.height() / 2)), 200);
    EXPECT_GT(qGray(result.pixel(8, 8)), 200);
    EXPECT_GT(qGray(result.pixel(result.width() - 8, result.height() - 8)), 200);
}

// A page seen at a slant: its far side looks shorter than its near one.
// Whichever corner the outline starts at, and from whichever side the page
// is seen, it comes out the same size, between its near and far sides.
TEST(ScannerCorrection, ThePageSizeTakesBothSidesOfEachPair)
{
    cv::Mat photo(600, 600, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    // Near side on the left (400 high), far side on the right (300 high).
    const Square leftNear = points({{100, 100}, {100, 500}, {450, 450}, {450, 150}});
    const Square rightNear = points({{150, 150}, {150, 450}, {500, 500}, {500, 100}});
    // And one seen from below: the bottom (near) wider than the top.
    const Square bottomNear = points({{150, 100}, {100, 450}, {500, 450}, {450, 100}});
    std::vector<cv::Size> sizes;
    for (const Square& page : {leftNear, rightNear})
        for (int start = 0; start < 4; ++start) {
            Square turned(page.begin() + start, page.end());
            turned.insert(turned.end(), page.begin(), page.begin() + start);
            const cv::Mat straight = warpSquareToRectangle(photo, turned);
            sizes.emplace_back(straight.cols, straight.rows);
        }
    for (const cv::Size& size : sizes) {
        EXPECT_EQ(size, sizes.front());
    }
    EXPECT_EQ(sizes.front(), cv::Size(353, 350)); // 353.6 twice; 400 and 300
    const cv::Mat below = warpSquareToRectangle(photo, bottomNear);
    EXPECT_EQ(below.cols, 350); // 300 and 400
    EXPECT_EQ(below.rows, 353);
}

TEST(ScannerCorrection, ImageAndMatrixRoundTrip)
{
    QImage image(5, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 255));
    image.setPixel(4, 2, qRgb(250, 1, 2));
    const cv::Mat mat = cvMatFromImage(image);
    ASSERT_EQ(mat.type(), CV_8UC4);
    EXPECT_EQ(mat.at<cv::Vec4b>(2, 4)[0], 250); // red first
    EXPECT_EQ(mat.at<cv::Vec4b>(0, 0)[1], 200);
    const QImage back = imageFromCvMat(mat);
    EXPECT_EQ(back.pixel(4, 2), qRgb(250, 1, 2));
    EXPECT_TRUE(cvMatFromImage(QImage()).empty());
    // OpenCV's failures stay inside: a matrix too small to search.
    EXPECT_TRUE(findSquaresInImage(cv::Mat(1, 1, CV_8UC4)).empty());
}

TEST(ScanModel, CropsTheFrameToTheViewsProportions)
{
    // A 1280 x 720 frame in a 720 x 720 view keeps the middle 0.5625 of its width.
    const ScanModel widthCut(720, 720, 64, 5, 1280, 720);
    EXPECT_FLOAT_EQ(widthCut.texCoordFactorS(), 0.5625f);
    EXPECT_FLOAT_EQ(widthCut.texCoordOffsetS(), 0.21875f);
    EXPECT_FLOAT_EQ(widthCut.texCoordFactorT(), 1.0f);
    EXPECT_EQ(widthCut.cropRect(), QRectF(280, 0, 720, 720));

    // A 640 x 480 frame in a 1280 x 720 view loses rows at top and bottom.
    const ScanModel heightCut(1280, 720, 64, 5, 640, 480);
    EXPECT_FLOAT_EQ(heightCut.texCoordFactorS(), 1.0f);
    EXPECT_FLOAT_EQ(heightCut.texCoordFactorT(), 0.75f);
    EXPECT_FLOAT_EQ(heightCut.texCoordOffsetT(), 0.125f);
    EXPECT_EQ(heightCut.cropRect(), QRectF(0, 60, 640, 360));
}

namespace {

// The finder written plainly, without the shortcuts of the real one: every
// contour approximated and tested.
Squares plainFindSquares(const cv::Mat& image)
{
    Squares squares;
    cv::Mat gray0(image.size(), CV_8U), gray, pyr, timg;
    cv::pyrDown(image, pyr, cv::Size(image.cols / 2, image.rows / 2));
    cv::pyrUp(pyr, timg, image.size());
    std::vector<std::vector<cv::Point>> contours;
    for (int c = 0; c < 3; ++c) {
        const int pair[] = {c, 0};
        cv::mixChannels(&timg, 1, &gray0, 1, pair, 1);
        for (int l = 0; l < 11; ++l) {
            if (l == 0) {
                cv::Canny(gray0, gray, 0, 50, 5);
                cv::dilate(gray, gray, cv::Mat(), cv::Point(-1, -1));
            } else {
                gray = gray0 >= (l + 1) * 255 / 11;
            }
            cv::findContours(gray, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
            for (const auto& contour : contours) {
                Square approx;
                cv::approxPolyDP(contour, approx, cv::arcLength(contour, true) * 0.02, true);
                if (isPageCandidate(approx))
                    squares.push_back(approx);
            }
        }
    }
    return squares;
}

} // namespace

TEST(ScannerFinder, SameCandidatesAsThePlainFinder)
{
    const QSize sizes[] = {QSize(80, 142), QSize(320, 180), QSize(480, 270)};
    int nonEmpty = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        const QSize size = sizes[seed % 3];
        std::mt19937 random(seed);
        auto at = [&](int limit) { return std::uniform_int_distribution<int>(0, limit)(random); };
        const int w = size.width();
        const int h = size.height();
        // Pages from just above the smallest area to larger than the picture.
        const int pw = 30 + at(w);
        const int ph = 34 + at(h);
        const int x = at(w) - pw / 2;
        const int y = at(h) - ph / 2;
        const Square page {
            {x + at(4), y + at(4)}, {x + at(4), y + ph}, {x + pw, y + ph - at(4)}, {x + pw - at(4), y}};
        const cv::Mat mat = cvMatFromImage(testimages::pageInPerspective(size, page, seed));
        const Squares expected = plainFindSquares(mat);
        nonEmpty += expected.empty() ? 0 : 1;
        EXPECT_EQ(findSquaresInImage(mat), expected) << "seed " << seed;
    }
    EXPECT_GT(nonEmpty, 12);
}

// The contours of masks with borders, holes, holes in holes, lines one pixel
// wide, lone pixels and noise of every density, against OpenCV's own.
TEST(ScannerFinder, LargeContoursAsOpenCvFindsThem)
{
    std::mt19937 random(11);
    int kept = 0;
    for (int k = 0; k < 300; ++k) {
        const int w = 1 + int(random() % 160);
        const int h = 1 + int(random() % 120);
        cv::Mat mask(h, w, CV_8U, cv::Scalar(0));
        const int kind = k % 5;
        if (kind == 0) { // noise
            const unsigned density = random() % 100;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    mask.at<uchar>(y, x) = random() % 100 < density ? uchar(1 + random() % 255) : 0;
        } else {
            // Rings and squares inside each other, some touching the edges,
            // with lines and lone pixels across them.
            for (int shape = 0; shape < 1 + int(random() % 8); ++shape) {
                const cv::Point centre(int(random() % unsigned(w)), int(random() % unsigned(h)));
                const int radius = 1 + int(random() % 60);
                if (random() % 2)
                    cv::circle(
                        mask, centre, radius, cv::Scalar(255), random() % 3 ? int(1 + random() % 6) : -1);
                else
                    cv::rectangle(mask,
                        cv::Rect(centre.x - radius, centre.y - radius / 2, 2 * radius, radius),
                        cv::Scalar(kind == 1 ? 0 : 255), random() % 2 ? -1 : 1);
            }
            for (int line = 0; line < int(random() % 4); ++line)
                cv::line(mask, cv::Point(int(random() % unsigned(w)), int(random() % unsigned(h))),
                    cv::Point(int(random() % unsigned(w)), int(random() % unsigned(h))), cv::Scalar(255), 1);
            for (int dot = 0; dot < int(random() % 20); ++dot)
                mask.at<uchar>(int(random() % unsigned(h)), int(random() % unsigned(w))) ^= 255;
        }
        const double smallest = kind == 4 ? -1.0 : 1000.0; // -1: every contour
        std::vector<std::vector<cv::Point>> all;
        cv::findContours(mask.clone(), all, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
        std::vector<std::vector<cv::Point>> expected;
        for (const auto& contour : all) {
            const cv::Rect box = cv::boundingRect(contour);
            if (double(box.width - 1) * double(box.height - 1) > smallest)
                expected.push_back(contour);
        }
        std::vector<std::vector<cv::Point>> found;
        findLargeContours(mask, smallest, found);
        kept += int(found.size());
        EXPECT_EQ(found, expected) << w << "x" << h << " kind " << kind;
    }
    EXPECT_GT(kept, 300);
}

TEST(ScannerFinder, EdgesAsOpenCvCanny)
{
    // Noise, a noisy step, a ramp, a checkerboard, and a faint step in faint
    // noise (weak edges in chains that reach strong ones), from one pixel up.
    std::mt19937 random(7);
    for (int k = 0; k < 200; ++k) {
        const int w = 1 + int(random() % 90);
        const int h = 1 + int(random() % 70);
        cv::Mat gray(h, w, CV_8U);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int noise = int(random() % 13);
                const int value[] = {int(random() % 256), 40 + noise + (x * 3 + y * 2 > w + h ? 180 : 0),
                    (x * 7 + y * 3) % 256, (x / 5 + y / 7) % 2 * 255,
                    int(random() % 2) + (x * 2 + y > w ? 2 : 0)};
                gray.at<uchar>(y, x) = uchar(value[k % 5]);
            }
        }
        cv::Mat expected;
        cv::Mat edges;
        cv::Canny(gray, expected, 0, 50, 5);
        findEdges(gray, edges);
        ASSERT_EQ(edges.size(), expected.size());
        EXPECT_EQ(cv::countNonZero(edges != expected), 0) << w << "x" << h << " kind " << k % 5;
    }
}
