/*
 * Tests that the directory table model's thumbnails come from dot-prefixed .thumbnail companion
 * files beside each picture. Listing wires a DirectoryTableModel to a folder at 62-pixel
 * thumbnails; asking for a row's decoration returns a placeholder at once and starts a load on the
 * loader's queues, which later sets HasThumbnailRole for the row. The tests check that companions
 * are made once and then read, remade when the picture changed after them, ignored when the
 * listing has moved on, and never written for a picture that cannot be read.
 */
#include <cstdio>
#include <future>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core/Directory.h"
#include "core/ThumbnailLoader.h"
#include "core_ui/DirectoryTableModel.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestImages.h"

namespace {

void writeImage(const QString& path, const QColor& color, const char* format, QSize size = QSize(400, 300))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(path, format));
}

// Samples only the middle pixel of the decoration; an empty decoration gives an invalid QColor.
QColor centreOf(const QVariant& decoration)
{
    const QImage image = decoration.value<QPixmap>().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

struct Listing
{
    DirectoryTableModel model;
    explicit Listing(const QString& folder)
    {
        model.setDirectoryPath(folder);
        model.setThumbnailPixelSize(QSize(62, 62));
        model.setItems(Directory::listContentsAtPath(folder));
    }
    // Tests call this to start a row's thumbnail load, not only to read the result.
    QVariant decoration(int row) { return model.data(model.index(row), Qt::DecorationRole); }
    bool hasThumbnail(int row)
    {
        return model.data(model.index(row), DirectoryTableModel::HasThumbnailRole).toBool();
    }
};

TEST(DirectoryThumbnailTest, FirstListingMakesTheCompanionAndTheSecondReadsIt)
{
    const QString dir = testsupport::documentsFolder();
    writeImage(dir + "/Photo.JPG", Qt::red, "JPEG");
    const QString companion = dir + "/.Photo.JPG.thumbnail";

    {
        Listing first(dir);
        ASSERT_EQ(first.model.rowCount(), 1);
        // The placeholder shows at once; the thumbnail replaces it later.
        EXPECT_FALSE(first.decoration(0).value<QPixmap>().isNull());
        EXPECT_FALSE(first.hasThumbnail(0));
        ASSERT_TRUE(testsupport::waitFor([&] { return first.hasThumbnail(0); }));
        EXPECT_TRUE(testimages::colorsNear(centreOf(first.decoration(0)), Qt::red, 15));
    }
    // Read by content because the .thumbnail suffix names no image format; the first listing is
    // expected to have stored a 62x62 PNG.
    QImageReader made(companion);
    made.setDecideFormatFromContent(true);
    EXPECT_EQ(made.format(), "png");
    EXPECT_EQ(made.size(), QSize(62, 62));

    // A companion holding JPEG bytes is read by its content, not remade.
    writeImage(companion, Qt::blue, "JPEG", QSize(62, 62));
    // The companion is written after the picture, so it is newer and must be taken as current even
    // though its bytes are JPEG; comparing bytes afterwards shows it was not rewritten.
    const QByteArray before = testfiles::readFile(companion);
    Listing second(dir);
    second.decoration(0);
    ASSERT_TRUE(testsupport::waitFor([&] { return second.hasThumbnail(0); }));
    EXPECT_TRUE(testimages::colorsNear(centreOf(second.decoration(0)), Qt::blue, 15));
    EXPECT_EQ(testfiles::readFile(companion), before);
}

TEST(DirectoryThumbnailTest, UnreadablePictureKeepsItsPlaceholderAndWritesNothing)
{
    const QString dir = testsupport::documentsFolder();
    testfiles::writeFile(dir + "/broken.png", "not a picture");

    Listing listing(dir);
    listing.decoration(0);
    // Waits for the thumbnail queue, then for a fixed pause with a predicate that never holds, so
    // a late result would have arrived before the checks.
    ThumbnailLoader::thumbnailQueue().waitUntilIdle();
    testsupport::waitFor([] { return false; }, 100);
    EXPECT_FALSE(listing.hasThumbnail(0));
    EXPECT_FALSE(QFile::exists(dir + "/.broken.png.thumbnail"));
}

TEST(DirectoryThumbnailTest, StaleLoadsNeverPaintAReusedRow)
{
    const QString dir = testsupport::documentsFolder();
    writeImage(dir + "/a.png", Qt::red, "PNG");
    writeImage(dir + "/.a.png.thumbnail", Qt::red, "PNG", QSize(62, 62));

    Listing listing(dir);
    QSignalSpy changed(&listing.model, &QAbstractItemModel::dataChanged);

    // Hold the read queue so the load of a.png is still waiting when the
    // folder changes under the row.
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    // The queued task blocks until the promise is set, keeping the a.png load waiting behind it;
    // the future is shared so the lambda can hold a copyable handle, which a plain std::future is
    // not.
    listing.model.thumbnailLoader().readQueue().async([held] { held.wait(); });
    listing.decoration(0);

    QFile::remove(dir + "/a.png");
    writeImage(dir + "/b.png", Qt::green, "PNG");
    // The a.png load queued before this now belongs to the listing's earlier generation.
    listing.model.setItems(Directory::listContentsAtPath(dir)); // row 0 now shows b.png
    release.set_value();
    listing.model.thumbnailLoader().readQueue().waitUntilIdle();
    testsupport::waitFor([] { return false; }, 200);
    // No dataChanged at all: the stale result must not repaint row 0, which now shows b.png.
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(listing.hasThumbnail(0));

    // A result that slipped past the queue but carries the old generation is
    // dropped by the list too.
    const quint64 old = listing.model.generation() - 1;
    QImage red(62, 62, QImage::Format_RGB32);
    red.fill(Qt::red);
    emit listing.model.thumbnailLoader().thumbnailLoaded(dir + "/b.png", old, red);
    EXPECT_FALSE(listing.hasThumbnail(0));

    // The row's own picture still gets its thumbnail.
    listing.decoration(0);
    ASSERT_TRUE(testsupport::waitFor([&] { return listing.hasThumbnail(0); }));
    EXPECT_TRUE(testimages::colorsNear(centreOf(listing.decoration(0)), Qt::green, 15));
}

} // namespace

TEST(DirectoryThumbnailTest, EveryKindOfPngScalesToItsOwnColours)
{
    // Each picture is one colour; its thumbnail must be that colour all over.
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage translucent(300, 200, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 128));
    QImage grey(300, 200, QImage::Format_Grayscale8);
    grey.fill(QColor(128, 128, 128));
    QImage deepGrey(300, 200, QImage::Format_Grayscale16);
    deepGrey.fill(QColor(200, 200, 200));
    struct Case
    {
        const char* name;
        QImage image;
        QImage::Format stored; // what the PNG holds, as read back
        QColor expected;
    };
    const Case cases[] = {
        {"palette", red.convertToFormat(QImage::Format_Indexed8, {qRgb(255, 0, 0), qRgb(0, 0, 0)}),
            QImage::Format_Indexed8, Qt::red},
        {"one bit", red.convertToFormat(QImage::Format_Mono, {qRgb(255, 0, 0), qRgb(0, 0, 0)}),
            QImage::Format_Mono, Qt::red},
        {"grey", grey, QImage::Format_Grayscale8, QColor(128, 128, 128)},
        {"16-bit grey", deepGrey, QImage::Format_Grayscale16, QColor(200, 200, 200)},
        {"16-bit colour", red.convertToFormat(QImage::Format_RGBX64), QImage::Format_RGBX64, Qt::red},
        {"alpha", translucent, QImage::Format_ARGB32, QColor(255, 0, 0, 128)},
    };
    const QString dir = testsupport::documentsFolder();
    for (const Case& c : cases) {
        const QString path = dir + QStringLiteral("/%1.png").arg(QLatin1String(c.name));
        ASSERT_TRUE(c.image.save(path, "PNG")) << c.name;
        // Checked first so each case really exercises its PNG kind rather than one converted on
        // saving.
        ASSERT_EQ(QImageReader(path).imageFormat(), c.stored) << c.name;
        const QString companion = Document::thumbnailCompanionPath(path);
        // makeThumbnail returns the scaled image and writes it to the companion; the loop checks
        // both the returned image and the one read back.
        const QImage made = ThumbnailLoader::makeThumbnail(path, companion, QSize(62, 62));
        ASSERT_EQ(made.size(), QSize(62, 62)) << c.name;
        for (const QImage& thumbnail : {made, ThumbnailLoader::readImage(companion)}) {
            int wrong = 0;
            for (int y = 0; y < thumbnail.height(); ++y) {
                for (int x = 0; x < thumbnail.width(); ++x) {
                    const QColor pixel = thumbnail.pixelColor(x, y);
                    // A pixel counts as wrong when its colour is off by more than 15 or its alpha
                    // by more than 16, so in the translucent case the alpha of 128 must survive
                    // scaling and storage.
                    wrong += !testimages::colorsNear(pixel, c.expected, 15)
                        || qAbs(pixel.alpha() - c.expected.alpha()) > 16;
                }
            }
            EXPECT_EQ(wrong, 0) << c.name;
        }
    }
}

// A picture written over after its thumbnail was made (by a guest over SMB,
// another program), even with an older modification time, or replaced by
// another file, gets its thumbnail made again; one newer than its picture is
// read as it is.
TEST(DirectoryThumbnailTest, AThumbnailOlderThanItsPictureIsMadeAgain)
{
    const QString dir = testsupport::documentsFolder();
    const QString picture = dir + "/Photo.png";
    const QString companion = dir + "/.Photo.png.thumbnail";
    writeImage(picture, Qt::red, "PNG");
    {
        Listing first(dir);
        first.decoration(0);
        ASSERT_TRUE(testsupport::waitFor([&] { return first.hasThumbnail(0); }));
        EXPECT_TRUE(testimages::colorsNear(centreOf(first.decoration(0)), Qt::red, 15));
    }
    struct Step
    {
        const char* what;
        QColor color;
        bool replace; // a new file renamed over the old one, else written in place
    };
    for (const Step& step :
        {Step {"written in place", Qt::blue, false}, Step {"replaced", Qt::green, true}}) {
        // The short pause keeps the picture's change apart in time from the companion just
        // written.
        testsupport::waitFor([] { return false; }, 20);
        // Replace writes a new file and renames it over the picture; otherwise the same file is
        // truncated and rewritten.
        if (step.replace) {
            writeImage(dir + "/.incoming.png", step.color, "PNG");
            ASSERT_TRUE(::rename(QFile::encodeName(dir + "/.incoming.png").constData(),
                            QFile::encodeName(picture).constData())
                == 0);
        } else {
            QFile file(picture);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QImage image(QSize(400, 300), QImage::Format_RGB32);
            image.fill(step.color);
            ASSERT_TRUE(image.save(&file, "PNG"));
            file.close();
        }
        // An old modification time, as a copy that keeps the original's.
        QFile touched(picture);
        // Setting a fixed old modification time makes the picture look older than its companion,
        // so a check on that time alone would take the stale companion as current.
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(
            QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
        touched.close();
        Listing again(dir);
        again.decoration(0);
        ASSERT_TRUE(testsupport::waitFor([&] { return again.hasThumbnail(0); })) << step.what;
        EXPECT_TRUE(testimages::colorsNear(centreOf(again.decoration(0)), step.color, 15)) << step.what;
        // The stored companion, read by content, must hold the new colour at its centre (31,31 of
        // 62x62), showing the file itself was rewritten.
        QImageReader made(companion);
        made.setDecideFormatFromContent(true);
        const QImage stored = made.read();
        ASSERT_FALSE(stored.isNull()) << step.what;
        EXPECT_TRUE(testimages::colorsNear(stored.pixelColor(31, 31), step.color, 15)) << step.what;
    }
}
