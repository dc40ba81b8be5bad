/*
 * Tests PhotoDocument's save, open and close against files in a test folder, and its JPEG decoder
 * against Qt's own reader. Saving picks PNG or JPEG by the file's extension. Opening decodes the
 * picture upright and writes a hidden 128 x 128 JPEG thumbnail of its middle square beside it, and
 * closing a changed picture rewrites both. The last tests run under an address-space cap. They
 * show that a JPEG whose header claims more pixels than its bytes hold is refused by every
 * decoding path, and that a very wide JPEG is decoded down to largestShownSide.
 */
#include <atomic>

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include "core/PhotoDocument.h"
#include "core/PhotoThumbnailDocument.h"
#include "core/ThumbnailLoader.h"
#include "support/AddressSpaceCap.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestImages.h"

using namespace testfiles;
using testimages::encode;
using testimages::withExifOrientation;

namespace {

// File signatures the saved bytes must start with: PNG for .png names and JPEG for the others
// tested.
const QByteArray kPngMagic("\x89PNG\r\n\x1a\n", 8);
const QByteArray kJpegMagic("\xff\xd8\xff", 3);

// True when each of red, green and blue is within tolerance of the expected colour; the default of
// 40 allows for JPEG's lossy coding.
bool near(QRgb pixel, QColor expected, int tolerance = 40)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance
        && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

} // namespace

TEST(PhotoDocument, OutputFormatFollowsTheExtension)
{
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    struct Case
    {
        const char* name;
        QByteArray magic;
    };
    // photo.PNG shows the extension is matched regardless of case, and photo.gif gets JPEG bytes
    // rather than GIF.
    for (const Case& c : {Case {"photo.PNG", kPngMagic}, Case {"photo.png", kPngMagic},
             Case {"photo.jpg", kJpegMagic}, Case {"photo.gif", kJpegMagic}}) {
        SCOPED_TRACE(c.name);
        const QString path = pathIn(QString::fromLatin1(c.name));
        auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(path));
        document->setImage(image);
        ASSERT_TRUE(
            document->save(document->fileURL(), platform::PlatformDocument::SaveOperation::ForCreating));
        const QByteArray bytes = readFile(path);
        EXPECT_TRUE(bytes.startsWith(c.magic));
        // Decoding the saved bytes gives the 16 x 8 size back.
        EXPECT_EQ(PhotoDocument::decodeImage(bytes).size(), image.size());
    }

    // No image: a zero-length file.
    const QString empty = pathIn(QStringLiteral("empty.png"));
    // Saving with no image set still succeeds and leaves a file on disk.
    auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(empty));
    ASSERT_TRUE(document->save(document->fileURL(), platform::PlatformDocument::SaveOperation::ForCreating));
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_EQ(QFileInfo(empty).size(), 0);
}

TEST(PhotoDocument, OpeningCreatesTheMiddleSquareThumbnail)
{
    // 4 x 3: red and blue bands of 1/8 at the sides, green in the middle
    // square; small, and as large as a camera's. The folder's name holds the
    // picture's name.
    for (const int scale : {100, 1000}) {
        SCOPED_TRACE(scale);
        // At scale 100 the picture is 400 x 300. Red covers x 0-49 and blue covers x 350-399, so
        // the centred 300 x 300 square from x 50 to 349 is all green, and every sampled edge of
        // the thumbnail must be green too.
        QImage banded(4 * scale, 3 * scale, QImage::Format_RGB32);
        banded.fill(Qt::green);
        QPainter painter(&banded);
        painter.fillRect(0, 0, scale / 2, 3 * scale, Qt::red);
        painter.fillRect(7 * scale / 2, 0, scale / 2, 3 * scale, Qt::blue);
        painter.end();
        // The folder name also contains Trip.png, so the expected path below shows that only the
        // file's own name becomes .Trip.png.thumbnail.
        const QString path = pathIn(QStringLiteral("Trip.png album %1/Trip.png").arg(scale));
        writeFile(path, encode(banded, "png"));

        auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(path));
        EXPECT_EQ(document->thumbnailPath(),
            pathIn(QStringLiteral("Trip.png album %1/.Trip.png.thumbnail").arg(scale)));
        ASSERT_TRUE(document->open());
        EXPECT_EQ(document->image().size(), banded.size());

        const QByteArray thumbnailBytes = readFile(document->thumbnailPath());
        ASSERT_TRUE(thumbnailBytes.startsWith(kJpegMagic));
        const QImage thumbnail = PhotoDocument::decodeImage(thumbnailBytes);
        ASSERT_EQ(thumbnail.size(), QSize(128, 128));
        for (const QPoint point :
            {QPoint(1, 64), QPoint(126, 64), QPoint(64, 1), QPoint(64, 126), QPoint(64, 64)})
            EXPECT_TRUE(near(thumbnail.pixel(point), Qt::green)) << point.x() << "," << point.y();
        // Counting hidden files too, the folder holds exactly the picture and its thumbnail
        // companion.
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        ASSERT_TRUE(document->close());
    }
}

TEST(PhotoDocument, ThumbnailOfAPortraitCameraPhotoIsUpright)
{
    // Upright the picture is 200 x 400, red above blue. The camera stores it
    // turned a quarter to the left (400 x 200) and tags orientation 6.
    QImage upright(200, 400, QImage::Format_RGB32);
    upright.fill(Qt::red);
    QPainter painter(&upright);
    painter.fillRect(0, 200, 200, 200, Qt::blue);
    painter.end();
    // Rotating by -90 degrees turns the 200 x 400 upright picture into the stored 400 x 200 one;
    // EXIF orientation 6 tells readers to turn it back.
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    ASSERT_EQ(stored.size(), QSize(400, 200));
    const QString path = pathIn(QStringLiteral("Portrait.jpg"));
    writeFile(path, withExifOrientation(encode(stored, "jpeg"), 6));

    auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    // Opening applies the orientation, so the image is upright at 200 x 400.
    EXPECT_EQ(document->image().size(), QSize(200, 400));
    const QImage thumbnail = PhotoDocument::decodeImage(readFile(document->thumbnailPath()));
    ASSERT_EQ(thumbnail.size(), QSize(128, 128));
    // The thumbnail's square is the middle of the 200 x 400 picture, rows 100 to 299. Its row 10
    // maps to about row 116, which is red, and its row 117 maps to about row 283, which is blue.
    EXPECT_TRUE(near(thumbnail.pixel(64, 10), Qt::red));
    EXPECT_TRUE(near(thumbnail.pixel(64, 117), Qt::blue));
    EXPECT_TRUE(near(thumbnail.pixel(10, 10), Qt::red));
    EXPECT_TRUE(near(thumbnail.pixel(117, 10), Qt::red));
}

TEST(PhotoDocument, ClosingAChangedPictureRewritesItsThumbnail)
{
    QImage red(64, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString path = pathIn(QStringLiteral("a.png"));
    writeFile(path, encode(red, "png"));

    auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    ASSERT_TRUE(document->close());
    // The centre of the 128 x 128 thumbnail shows the picture's colour after a first open and
    // close with no change.
    ASSERT_TRUE(near(PhotoDocument::decodeImage(readFile(document->thumbnailPath())).pixel(64, 64), Qt::red));

    ASSERT_TRUE(document->open());
    QImage blue(64, 32, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    document->setImage(blue);
    // Marks the document changed, so close saves the blue image to the file and rewrites the
    // thumbnail.
    document->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    ASSERT_TRUE(document->close());
    EXPECT_TRUE(near(PhotoDocument::decodeImage(readFile(path)).pixel(5, 5), Qt::blue));
    EXPECT_TRUE(
        near(PhotoDocument::decodeImage(readFile(document->thumbnailPath())).pixel(64, 64), Qt::blue));
}

TEST(PhotoDocument, ANewPictureGetsItsThumbnailWhenClosed)
{
    const QString path = pathIn(QStringLiteral("New Photo.jpg"));
    auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(path));
    QImage image(30, 60, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    document->setImage(image);
    ASSERT_TRUE(document->save(document->fileURL(), platform::PlatformDocument::SaveOperation::ForCreating));

    // The completion handler may run after closeWithCompletionHandler returns, so the test waits
    // on done before reading result.
    bool done = false;
    bool result = false;
    document->closeWithCompletionHandler([&](bool ok) {
        result = ok;
        done = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return done; }));
    EXPECT_TRUE(result);
    // A document that was saved and never opened still gets its 128 x 128 thumbnail on close.
    EXPECT_EQ(PhotoDocument::decodeImage(readFile(document->thumbnailPath())).size(), QSize(128, 128));
}

TEST(PhotoDocument, UndecodableBytesOpenWithoutAnImage)
{
    const QString path = pathIn(QStringLiteral("broken.jpg"));
    writeFile(path, "not a picture");
    auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(path));
    // Open succeeds on bytes that are not a picture, and the image stays null.
    ASSERT_TRUE(document->open());
    EXPECT_TRUE(document->image().isNull());
    // The thumbnail companion is created empty.
    EXPECT_TRUE(QFile::exists(document->thumbnailPath()));
    EXPECT_EQ(QFileInfo(document->thumbnailPath()).size(), 0);
}

// The JPEG decoder of the photos gives what Qt's reader gives: the same
// pixels, turned by each EXIF orientation, the colour profile and the
// density; grey and progressive files too. A stopped decode gives nothing.
TEST(PhotoDocument, JpegDecodesAsQtsReaderDoes)
{
    // No two corners alike, with detail, so that any wrong turn shows.
    QImage picture(90, 60, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, 90, 60);
    gradient.setColorAt(0, QColor(250, 40, 30));
    gradient.setColorAt(1, QColor(20, 60, 240));
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), gradient);
    painter.fillRect(5, 5, 20, 10, Qt::yellow);
    painter.drawEllipse(QPoint(60, 40), 12, 8);
    painter.end();
    picture.setDotsPerMeterX(11811); // 300 dpi
    picture.setDotsPerMeterY(11811);

    // Encodes at quality 90 into memory, baseline or progressive, so that Qt's reader and
    // decodeImage read the same bytes.
    const auto written = [](const QImage& image, bool progressive) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(progressive);
        EXPECT_TRUE(writer.write(image));
        return bytes;
    };
    QImage profiled = picture;
    // Display P3 tags the copy with a colour space other than the plain one, so the colorSpace
    // comparison below shows whether the profile is carried through.
    profiled.setColorSpace(QColorSpace::DisplayP3);
    struct Case
    {
        QString name;
        QByteArray bytes;
    };
    // Already true, so a decode given this flag must stop and return a null image.
    const std::atomic<bool> stop {true};
    std::vector<Case> cases;
    // One case for each EXIF orientation from 1 to 8, each a differently turned or mirrored view
    // of the same pixels.
    for (quint16 orientation = 1; orientation <= 8; ++orientation)
        cases.push_back({QStringLiteral("orientation %1").arg(orientation),
            withExifOrientation(written(picture, false), orientation)});
    cases.push_back(
        {QStringLiteral("grey"), written(picture.convertToFormat(QImage::Format_Grayscale8), false)});
    // The progressive case also carries orientation 6, so turning is checked on that decoding path
    // as well.
    cases.push_back({QStringLiteral("progressive"), withExifOrientation(written(picture, true), 6)});
    cases.push_back({QStringLiteral("colour profile"), written(profiled, false)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // With auto-transform, Qt's reader applies the EXIF orientation and gives the reference
        // picture that decodeImage must match exactly.
        reader.setAutoTransform(true);
        const QImage expected = reader.read();
        ASSERT_FALSE(expected.isNull());
        const QImage decoded = PhotoDocument::decodeImage(c.bytes);
        EXPECT_EQ(decoded.format(), expected.format());
        // QImage equality compares every pixel, so a single differing value fails.
        EXPECT_TRUE(decoded == expected) << "the pixels differ";
        EXPECT_EQ(decoded.colorSpace(), expected.colorSpace());
        EXPECT_EQ(decoded.dotsPerMeterX(), expected.dotsPerMeterX());
        EXPECT_EQ(decoded.dotsPerMeterY(), expected.dotsPerMeterY());
        // Decoded by the decoder that stops, not left to Qt's.
        EXPECT_TRUE(PhotoDocument::decodeImage(c.bytes, nullptr, &stop).isNull());
    }
    // Confirms that setColorSpace took hold, so the colour-profile case really carried a profile.
    EXPECT_TRUE(profiled.colorSpace().isValid());
}

// A 16 x 16 JPEG whose header claims 65500 x 65500 pixels, as a damaged or
// hostile file does: under a cap of 64 MB, every view and thumbnail path
// refuses it at once, and the picture as it was still reads everywhere.
TEST(PhotoDocument, AJpegClaimingMorePixelsThanItHoldsIsRefusedByEveryPath)
{
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(QColor(200, 30, 30));
    const QByteArray real = encode(small, "jpeg");
    QByteArray claiming = real;
    // Finds the frame header: its height sits 5 bytes after the marker and its width 7 bytes
    // after.
    const qsizetype frame = claiming.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0);
    for (const qsizetype at : {frame + 5, frame + 7}) { // height, width: big-endian
        // The two bytes 0xff 0xdc give 65280 + 220 = 65500, the size the error message names.
        claiming[at] = char(0xff);
        claiming[at + 1] = char(0xdc);
    }
    const QString folder = makeFolder(QStringLiteral("claims"));
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool decodes;
    };
    const Case cases[] = {{"real.jpg", real, true}, {"claiming.jpg", claiming, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeFile(folder, QString::fromUtf8(c.name), c.bytes);
        const QString companion = Document::thumbnailCompanionPath(path);
        // 64 << 20 is 67,108,864 bytes. A real 65500 x 65500 picture at 4 bytes a pixel needs
        // about 17 GB, which could not be allocated under the cap.
        testsupport::AddressSpaceCap cap(64 << 20);
        ASSERT_TRUE(cap.isSet());

        QString error;
        const QImage decoded = PhotoDocument::decodeImage(c.bytes, &error);
        // A refused picture decodes to a null image, whose size is 0 x 0.
        EXPECT_EQ(decoded.size(), c.decodes ? QSize(16, 16) : QSize(0, 0));
        if (!c.decodes) {
            // The message holds the file's byte count, so the expectation is built from
            // c.bytes.size() rather than a fixed number.
            EXPECT_EQ(error,
                QStringLiteral("The picture claims 65500 × 65500 pixels, more than its %1 bytes can hold.")
                    .arg(c.bytes.size()));
        }
        auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(path));
        ASSERT_TRUE(document->open());
        EXPECT_EQ(document->image().size(), c.decodes ? QSize(16, 16) : QSize(0, 0));
        // readReducedPicture(8) scales the 16 x 16 picture to 8 x 8 and must refuse the claiming
        // one too.
        EXPECT_EQ(document->readReducedPicture(8).size(), c.decodes ? QSize(8, 8) : QSize(0, 0));
        // makeThumbnail returns a null image exactly when the source is refused.
        EXPECT_EQ(ThumbnailLoader::makeThumbnail(path, companion, QSize(62, 62)).isNull(), !c.decodes);
        // A companion of another program's, holding such a picture.
        writeFile(companion, c.bytes);
        // readImage must apply the same check to a companion file that this program did not write.
        EXPECT_EQ(ThumbnailLoader::readImage(companion).size(), c.decodes ? QSize(16, 16) : QSize(0, 0));
        document->close();
    }
}

// A picture larger than a screen can use even at libjpeg's least reduction
// (1/8) is decoded row by row to the shown side, left to right as it was.
TEST(PhotoDocument, AJpegBeyondTheLeastReductionIsDecodedToTheShownSide)
{
    // The picture is 40000 x 1000, red on the left half and blue on the right; even reduced to 1/8
    // it is still 5000 x 125.
    QImage wide(40000, 1000, QImage::Format_RGB32);
    QPainter painter(&wide);
    painter.fillRect(0, 0, 20000, 1000, QColor(230, 20, 20));
    painter.fillRect(20000, 0, 20000, 1000, QColor(20, 20, 230));
    painter.end();
    const QByteArray bytes = encode(wide, "jpeg");
    // Drops the 160,000,000-byte source (40000 x 1000 x 4) before the cap is set, since that image
    // alone would exceed it.
    wide = QImage();
    const int side = PhotoDocument::largestShownSide();

    testsupport::AddressSpaceCap cap(64 << 20);
    ASSERT_TRUE(cap.isSet());
    const QImage decoded = PhotoDocument::decodeImage(bytes);
    // The expected size keeps the 40 : 1 shape, so a side of 4000 would give 4000 x 100.
    ASSERT_EQ(decoded.size(), QSize(40000, 1000).scaled(side, side, Qt::KeepAspectRatio));
    EXPECT_TRUE(near(decoded.pixel(10, decoded.height() / 2), QColor(230, 20, 20)));
    // Sampling near both ends checks that the halves keep their order, red on the left and blue on
    // the right.
    EXPECT_TRUE(near(decoded.pixel(decoded.width() - 10, decoded.height() - 1), QColor(20, 20, 230)));
}
