#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <opencv2/core.hpp>

// The scanner's image work, free of widgets: finding a page in a picture,
// choosing among the candidates, ordering corners and straightening the page.
// Nothing here throws: OpenCV's exceptions are caught inside and turn into an
// empty result.
namespace scanner {

using Square = std::vector<cv::Point>;
using Squares = std::vector<Square>;
using OverlayPoints = std::array<QPointF, 4>;

// The picture scaled to `size` (points, one pixel per point).
QImage imageWithImageScaledToSize(const QImage& image, const QSizeF& size);
// An 8-bit four-channel matrix, red, green, blue and an unused fourth byte,
// of the image's size truncated to whole pixels. Empty for a null image.
cv::Mat cvMatFromImage(const QImage& image);
// The matrix's pixels as an image (grey for one channel, RGB otherwise).
QImage imageFromCvMat(const cv::Mat& mat);

// The edges cv::Canny(gray, edges, 0, 50, 5) finds in an 8-bit one-channel
// picture, found faster; throws cv::Exception as Canny does.
void findEdges(const cv::Mat& gray, cv::Mat& edges);
// The contours cv::findContours(mask, contours, cv::RETR_LIST,
// cv::CHAIN_APPROX_SIMPLE) gives for an 8-bit one-channel mask (any nonzero
// sample is set), point for point and in its order, less those whose
// bounding box of w x h pixels has (w - 1) x (h - 1) <= `smallestBoxArea`;
// found faster, since the small ones are never stored. Throws cv::Exception
// for another kind of matrix.
void findLargeContours(
    const cv::Mat& mask, double smallestBoxArea, std::vector<std::vector<cv::Point>>& contours);
// Whether an outline's approximation counts as a page: four corners, an area
// above 1000, convex, and no tested corner's cosine at 0.3 or more.
bool isPageCandidate(const Square& approx);
// The convex, nearly right-angled four-sided outlines of more than 1000
// square pixels found in the picture, plane by plane and level by level.
Squares findSquaresInImage(const cv::Mat& image);
// The candidate whose perimeter comes nearest 0.6 of the bounds' perimeter;
// it replaces `lastSquare`. Without a winner, `lastSquare` again.
Square getBestSquare(const Squares& squares, const QSizeF& bounds, Square& lastSquare);
// The four corners starting at the one nearest the origin, in the direction
// the detector uses; anything but four points comes back unchanged.
Square orderSquareCorners(Square square);
// The quadrilateral cut out of `image` and straightened into a rectangle as
// wide as the mean of its sides p0-p3 and p1-p2 and as high as the mean of
// p0-p1 and p3-p2; empty when either comes under one pixel or OpenCV
// fails.
cv::Mat warpSquareToRectangle(const cv::Mat& image, const Square& square);

// The overlay's corners for one detection pass on a matrix a quarter of the
// view's size: the ordered best square scaled by 4, or the view's outline when
// nothing was found.
OverlayPoints overlayPointsForSquares(
    const Squares& squares, const QSizeF& matrixSize, const QSizeF& viewSize, Square& lastSquare);
// One detection pass over a snapshot of the preview (the view's size): the
// snapshot reduced to a quarter, searched, and the overlay's corners chosen.
OverlayPoints detectPage(const QImage& snapshot, const QSizeF& viewSize, Square& lastSquare);
// The view's outline as the overlay starts with it: (0, 0), (0, H), (W, H), (W, 0).
OverlayPoints viewOutline(const QSizeF& viewSize);
// The overlay's corners (view points) carried into the pixels of a photo laid
// over the view to cover it, centred.
Square mapViewPointsToImage(const OverlayPoints& points, const QSizeF& viewSize, const QSizeF& imageSize);
// The corrected page for the overlay's corners; when they give no page of a
// pixel or more, the part of the photo that the view showed.
cv::Mat correctPage(const cv::Mat& photo, const OverlayPoints& points, const QSizeF& viewSize);

} // namespace scanner
