#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

// Picture files made in the tests themselves.
namespace testimages {

// The image in a file format Qt writes ("png", "jpeg"), JPEG at quality 95.
QByteArray encode(const QImage& image, const char* format);
// A JPEG as Qt writes it, with an EXIF segment carrying only the orientation
// tag inserted after the JFIF header.
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation);

// Whether each of the two colours' channels lies within `tolerance` of the other's.
bool colorsNear(const QColor& a, const QColor& b, int tolerance);

} // namespace testimages
