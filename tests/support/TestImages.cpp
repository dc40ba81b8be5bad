/*
 * Makes and inspects images for tests. It encodes Qt images into bytes and splices an Exif
 * orientation into a JPEG that Qt wrote. It builds a camera-like JPEG with convert and exiftool
 * that carries a Display P3 profile, an orientation and camera tags. It then reads tags and the
 * profile back with exiftool. Both outside programs must be on the path.
 */
#include "TestImages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include "TestEnvironment.h"

namespace testimages {

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Quality 95 applies to lossy formats such as JPEG; other formats may ignore it.
    writer.setQuality(95);
    writer.write(image);
    return bytes;
}

QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation)
{
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8); // big-endian, first IFD at 8
    tiff += QByteArray("\x00\x01", 2); // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // Orientation, SHORT, count 1
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray(2, '\0'); // value padding
    tiff += QByteArray(4, '\0'); // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // The segment length counts its own two length bytes. The 6-byte header plus 26 bytes of TIFF
    // data give 32, so 34 is written.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xff\xe1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += payload;
    // SOI, then the APP0 segment Qt writes (its length follows the marker).
    const int app0Length = (quint8(jpeg[4]) << 8) | quint8(jpeg[5]);
    // With an APP0 length of 16, insertAt is 20: four bytes of SOI and marker, then the 16 that
    // the length covers, including itself. The Exif segment so lands right after APP0.
    const int insertAt = 4 + app0Length;
    return jpeg.left(insertAt) + segment + jpeg.mid(insertAt);
}

bool colorsNear(const QColor& a, const QColor& b, int tolerance)
{
    // Alpha is not compared, and each channel may differ by up to tolerance, inclusive.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QByteArray cameraProfile()
{
    return QColorSpace(QColorSpace::DisplayP3).iccProfile();
}

bool makeCameraPicture(const QString& path, QSize upright, int orientation, bool translucent)
{
    // For orientation 6 the pixels are stored turned, so the stored size swaps width and height:
    // an upright 40x30 is stored as 30x40.
    const QSize stored = orientation == 6 ? upright.transposed() : upright;
    // Turned a quarter to the left for 6: red on the left, blue on the right.
    const QString blue = orientation == 6 ? QStringLiteral("rectangle %1,0 %2,%3").arg(stored.width() / 2)
                                          : QStringLiteral("rectangle 0,%1 %2,%3").arg(stored.height() / 2);
    // convert takes the profile from a file, so the bytes go to a side file that is removed once
    // convert has run.
    const QString profile = path + QStringLiteral(".icc");
    QFile iccFile(profile);
    if (!iccFile.open(QIODevice::WriteOnly) || iccFile.write(cameraProfile()) <= 0)
        return false;
    iccFile.close();
    // The %1 of blue was filled above, and %2,%3 are filled here. An upright 40x30 at orientation
    // 1 draws blue from 0,15 to 39,29, the lower half. At orientation 6 it draws blue from 15,0 to
    // 29,39 of the 30x40 stored pixels, which, turned upright again, also puts blue below red.
    QStringList arguments
        = {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(stored.width()).arg(stored.height()),
            QStringLiteral("xc:rgb(220,20,20)"), QStringLiteral("-fill"), QStringLiteral("rgb(20,20,220)"),
            QStringLiteral("-draw"), blue.arg(stored.width() - 1).arg(stored.height() - 1)};
    // Sets the alpha of every pixel to half.
    if (translucent)
        arguments << QStringLiteral("-alpha") << QStringLiteral("set") << QStringLiteral("-channel")
                  << QStringLiteral("A") << QStringLiteral("-evaluate") << QStringLiteral("set")
                  << QStringLiteral("50%") << QStringLiteral("+channel");
    arguments << QStringLiteral("-profile") << profile << QStringLiteral("-quality") << QStringLiteral("90")
              << path;
    testsupport::ProgramRun run = testsupport::runProgram(QStringLiteral("convert"), arguments);
    QFile::remove(profile);
    if (run.exitCode != 0) {
        ADD_FAILURE() << "convert: " << run.errors.toStdString();
        return false;
    }
    // The # suffix writes Orientation as a plain number, and -overwrite_original leaves no backup
    // copy beside the file.
    run = testsupport::runProgram(QStringLiteral("exiftool"),
        {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
            QStringLiteral("-Orientation#=%1").arg(orientation), QStringLiteral("-Make=Test Maker"),
            QStringLiteral("-Model=Test Camera 7"), QStringLiteral("-DateTimeOriginal=2024:05:06 07:08:09"),
            QStringLiteral("-GPSLatitude=48.8584"), QStringLiteral("-GPSLatitudeRef=N"),
            QStringLiteral("-GPSLongitude=2.2945"), QStringLiteral("-GPSLongitudeRef=E"),
            QStringLiteral("-XMP-dc:Subject=harbour"), path});
    if (run.exitCode != 0) {
        ADD_FAILURE() << "exiftool: " << run.errors.toStdString();
        return false;
    }
    return true;
}

QJsonObject exiftoolTags(const QString& path)
{
    const testsupport::ProgramRun run = testsupport::runProgram(QStringLiteral("exiftool"),
        {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-Orientation"), QStringLiteral("-Model"),
            QStringLiteral("-DateTimeOriginal"), QStringLiteral("-GPSLatitude"),
            QStringLiteral("-GPSLongitude"), QStringLiteral("-Subject"), QStringLiteral("-ImageWidth"),
            QStringLiteral("-ImageHeight"), path});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // -j gives a JSON array with one object per file, and -n gives numeric values. Output that is
    // not such an array yields an empty object.
    return QJsonDocument::fromJson(run.output.toUtf8()).array().at(0).toObject();
}

QByteArray exiftoolProfile(const QString& path)
{
    // Bytes, not text: read straight from the program.
    QProcess exiftool;
    // runProgram decodes output as UTF-8 text, which would alter the binary profile that -b
    // prints.
    exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-b"), QStringLiteral("-ICC_Profile"), path});
    exiftool.waitForFinished(60000);
    return exiftool.readAllStandardOutput();
}

} // namespace testimages
