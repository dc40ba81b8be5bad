#pragma once

#include <QImage>
#include <QSizeF>

// Draws the whole image stretched into a new transparent bitmap of `size`
// points at the primary screen's pixel ratio, and returns that bitmap.
QImage imageWithImageScaledToSize(const QImage& image, const QSizeF& size);
