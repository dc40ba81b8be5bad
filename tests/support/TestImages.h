#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QSize>
#include <QString>

// Picture files made in the tests themselves.
namespace testimages {

// The image in a file format Qt writes ("png", "jpeg"), JPEG at quality 95.
QByteArray encode(const QImage& image, const char* format);
// A JPEG as Qt writes it, with an EXIF segment carrying only the orientation
// tag inserted after the JFIF header.
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation);

// Whether each of the two colours' channels lies within `tolerance` of the other's.
bool colorsNear(const QColor& a, const QColor& b, int tolerance);

// A camera's photo (or a large scan, for a ".png" path) as ImageMagick writes
// it: red (220, 20, 20) above blue (20, 20, 220) once turned as
// `orientation` (1 or 6) says, translucent or not, with cameraProfile(); then
// the camera's EXIF (make, model "Test Camera 7", date taken
// "2024:05:06 07:08:09", GPS 48.8584 N 2.2945 E) and XMP (subject "harbour")
// added by exiftool. False, with the reason on the test, when a tool fails.
bool makeCameraPicture(const QString& path, QSize upright, int orientation, bool translucent);
// The ICC profile of those pictures (Display P3).
QByteArray cameraProfile();
// What exiftool reads in a file, numbers as numbers: Orientation, Model,
// DateTimeOriginal, GPSLatitude, GPSLongitude, Subject, ImageWidth, ImageHeight.
QJsonObject exiftoolTags(const QString& path);
// The file's ICC profile as exiftool reads it.
QByteArray exiftoolProfile(const QString& path);

} // namespace testimages
