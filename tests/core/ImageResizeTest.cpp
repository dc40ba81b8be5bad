/*
 * Checks that imageWithImageScaledToSize stretches a 2 : 1 picture into a square rather than
 * cropping it, and returns an image with an alpha channel.
 */
#include <QPainter>

#include <gtest/gtest.h>

#include "core/ImageResize.h"

TEST(ImageResize, StretchesTheWholePictureWithoutCropping)
{
    // 100 x 50: left half red, right half blue.
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    painter.fillRect(50, 0, 50, 50, Qt::blue);
    painter.end();

    const QImage scaled = imageWithImageScaledToSize(image, QSizeF(20, 20));
    EXPECT_EQ(scaled.deviceIndependentSize(), QSizeF(20, 20));
    EXPECT_TRUE(scaled.hasAlphaChannel());
    const qreal ratio = scaled.devicePixelRatio();
    // Maps a point in the 20 x 20 logical size to device pixels, so at a ratio of 2 the point (18,
    // 18) reads pixel (36, 36).
    const auto at = [&](int x, int y) { return scaled.pixelColor(int(x * ratio), int(y * ratio)); };
    EXPECT_EQ(at(1, 1), QColor(Qt::red));
    EXPECT_EQ(at(1, 18), QColor(Qt::red));
    EXPECT_EQ(at(18, 1), QColor(Qt::blue));
    EXPECT_EQ(at(18, 18), QColor(Qt::blue));
}
