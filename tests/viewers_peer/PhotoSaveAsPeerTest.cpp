// The photo viewer's Save As of camera photos and large scans made by
// ImageMagick and exiftool, its files read back by exiftool.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "document/Document.h"
#include "support/FakeIdleTimer.h"
#include "support/TestEnvironment.h"
#include "support/TestImages.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "viewers/PhotoEditorViewController.h"

namespace {

class PhotoSaveAsPeerTest : public BrowserTest
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        platform::IdleTimer::setShared(&m_idleTimer);
    }
    void TearDown() override
    {
        BrowserTest::TearDown();
        platform::IdleTimer::setShared(nullptr);
    }

    PhotoEditorViewController* tap(const QString& name)
    {
        m_browser->tap(name);
        settle();
        return qobject_cast<PhotoEditorViewController*>(top());
    }

    // File > Save As as the user does it: `typed` (none: the name proposed)
    // in the name field, then the Save row. True once back on `screen`.
    bool saveAsWithTheSaveRow(PhotoEditorViewController* screen, const char* typed)
    {
        screen->backButton()->trigger();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        if (sheets.isEmpty())
            return false;
        sheets.last()->dismissWithClickedButtonIndex(1, false); // Save As
        settle();
        return BrowserTest::saveAsWithTheSaveRow(screen, typed ? QString::fromUtf8(typed) : QString());
    }

    platform::FakeIdleTimer m_idleTimer;
};

TEST_F(PhotoSaveAsPeerTest, SaveAsWritesTheWholePictureWithItsExifXmpAndProfile)
{
    // Camera JPEGs with the camera's upper-case extension and a large
    // translucent PNG, saved under another type (the photo's ".jpg" added):
    // the whole picture, upright, with the date, model, GPS, XMP and ICC
    // profile it had; an orientation applied to the pixels reads 1.
    struct Case
    {
        const char* name;
        QSize upright;
        int orientation;
        const char* typed; // none: the name proposed
        const char* written;
    };
    const Case cases[] = {
        {"IMG_0001.JPG", QSize(8000, 6000), 1, nullptr, "IMG_0001.JPG.jpg"},
        {"IMG_0002.JPG", QSize(2000, 3000), 6, "IMG_0002 copy", "IMG_0002 copy.jpg"},
        {"z.png", QSize(8000, 6000), 1, "z2.png", "z2.png.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(m_folder).filePath(QLatin1String(c.name));
        ASSERT_TRUE(testimages::makeCameraPicture(
            path, c.upright, c.orientation, QLatin1String(c.name).endsWith(QLatin1String(".png"))));
        PhotoEditorViewController* screen = tap(QLatin1String(c.name));
        ASSERT_TRUE(screen);
        ASSERT_TRUE(saveAsWithTheSaveRow(screen, c.typed));
        const QString written = QDir(m_folder).filePath(QLatin1String(c.written));
        EXPECT_EQ(screen->title(), QLatin1String(c.written));

        QImageReader reader(written);
        reader.setAutoTransform(true);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.size(), c.upright);
        reader.setScaledSize(c.upright / 20);
        const QImage seen = reader.read();
        ASSERT_FALSE(seen.isNull()) << reader.errorString().toStdString();
        const int x = seen.width() / 2;
        EXPECT_TRUE(testimages::colorsNear(seen.pixelColor(x, seen.height() / 10), QColor(220, 20, 20), 40));
        EXPECT_TRUE(
            testimages::colorsNear(seen.pixelColor(x, seen.height() * 9 / 10), QColor(20, 20, 220), 40));

        const QJsonObject tags = testimages::exiftoolTags(written);
        EXPECT_EQ(tags.value(QLatin1String("Orientation")).toInt(), 1);
        EXPECT_EQ(tags.value(QLatin1String("Model")).toString(), QStringLiteral("Test Camera 7"));
        EXPECT_EQ(
            tags.value(QLatin1String("DateTimeOriginal")).toString(), QStringLiteral("2024:05:06 07:08:09"));
        EXPECT_NEAR(tags.value(QLatin1String("GPSLatitude")).toDouble(), 48.8584, 1e-4);
        EXPECT_NEAR(tags.value(QLatin1String("GPSLongitude")).toDouble(), 2.2945, 1e-4);
        EXPECT_EQ(tags.value(QLatin1String("Subject")).toString(), QStringLiteral("harbour"));
        EXPECT_EQ(testimages::exiftoolProfile(written), testimages::cameraProfile());

        m_navigation->popViewController(false);
        settle();
        QFile::remove(path);
        QFile::remove(written);
    }
}

// One exiftool tag of a file, as text ("" when it has none).
QString exiftoolTag(const QString& path, const QString& tag)
{
    const testsupport::ProgramRun run = testsupport::runProgram(
        QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-") + tag, path});
    return run.output.trimmed();
}

QString outputOf(const QString& program, const QStringList& arguments)
{
    const testsupport::ProgramRun done = testsupport::runProgram(program, arguments);
    EXPECT_EQ(done.exitCode, 0) << program.toStdString() << ": " << done.errors.toStdString();
    return done.output.trimmed();
}

TEST_F(PhotoSaveAsPeerTest, SaveAsCarriesXmpLargerThanASegmentAndKeepsWhatFitsOfTheRest)
{
    // A description of 81,036 characters, which exiftool puts into extended
    // XMP: Save As writes it whole beside the EXIF, GPS and profile. A PNG's
    // EXIF of many long texts, larger than a JPEG segment holds, is the one
    // block left out of its JPEG; the XMP and profile stay, and the user is
    // told.
    const auto textFile = [this](const QString& name, const QString& text) {
        const QString path = QDir(m_folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    };
    const QString description = QString(QStringLiteral("tidal pools.")).repeated(6753);
    ASSERT_EQ(description.size(), 81036);
    const QString longText = textFile(QStringLiteral("long.txt"), description);
    // Each below the 4 KB above which exiv2 drops a tag to make EXIF fit.
    const QString mediumText = textFile(QStringLiteral("medium.txt"), QString(4000, QLatin1Char('m')));
    const char* const exifTexts[]
        = {"ImageDescription", "Artist", "Copyright", "Software", "DocumentName", "PageName", "HostComputer",
            "InkNames", "TargetPrinter", "UserComment", "OwnerName", "SerialNumber", "LensMake", "LensModel",
            "LensSerialNumber", "SpectralSensitivity", "GPSProcessingMethod", "GPSAreaInformation"};
    struct Case
    {
        const char* name;
        const char* written;
        bool exifKept;
    };
    const Case cases[] = {
        {"IMG_0004.JPG", "IMG_0004.JPG.jpg", true},
        {"scan.png", "scan.png.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(m_folder).filePath(QLatin1String(c.name));
        ASSERT_TRUE(testimages::makeCameraPicture(path, QSize(300, 200), 1, !c.exifKept));
        QStringList arguments = {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
            QStringLiteral("-XMP-dc:Description<=") + longText};
        for (const char* tag : exifTexts) {
            if (!c.exifKept)
                arguments << QStringLiteral("-%1<=%2").arg(QLatin1String(tag), mediumText);
        }
        outputOf(QStringLiteral("exiftool"), arguments << path);
        ASSERT_EQ(exiftoolTag(path, QStringLiteral("Description")), description);

        PhotoEditorViewController* screen = tap(QLatin1String(c.name));
        ASSERT_TRUE(screen);
        ASSERT_TRUE(saveAsWithTheSaveRow(screen, nullptr));
        const QString written = QDir(m_folder).filePath(QLatin1String(c.written));
        ASSERT_TRUE(QFile::exists(written));
        EXPECT_EQ(exiftoolTag(written, QStringLiteral("Description")), description);
        EXPECT_EQ(exiftoolTag(written, QStringLiteral("Subject")), QStringLiteral("harbour"));
        EXPECT_EQ(testimages::exiftoolProfile(written), testimages::cameraProfile());
        const QJsonObject tags = testimages::exiftoolTags(written);
        EXPECT_EQ(
            tags.value(QLatin1String("Model")).toString() == QStringLiteral("Test Camera 7"), c.exifKept);
        EXPECT_EQ(tags.contains(QLatin1String("GPSLatitude")), c.exifKept);
        // Only what was left out is named.
        const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
        if (c.exifKept) {
            EXPECT_TRUE(alerts.isEmpty());
        } else {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts.first()->message(),
                QStringLiteral("“scan.png.jpg” was saved without its EXIF, which the file cannot hold."));
        }
        for (platform::AlertView* alert : alerts)
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
        settle();
        m_navigation->popViewController(false);
        settle();
    }
}

TEST_F(PhotoSaveAsPeerTest, ACmykPhotoIsSavedInSrgbThroughItsProfile)
{
    // A CMYK JPEG made by ImageMagick through a 187 KB press profile. Its
    // copy is RGB converted through that profile and tagged sRGB, so
    // ImageMagick sees the colours it sees in the original; the thumbnail
    // companion carries no CMYK profile either.
    const QString cmykProfile = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");
    const QString srgbProfile = QStringLiteral("/usr/share/color/icc/ghostscript/srgb.icc");
    // Its camera's upper-case extension: written anew, not copied.
    const QString path = QDir(m_folder).filePath(QStringLiteral("PRESS.JPG"));
    outputOf(QStringLiteral("convert"),
        {QStringLiteral("-size"), QStringLiteral("120x80"), QStringLiteral("xc:rgb(255,0,0)"),
            QStringLiteral("-fill"), QStringLiteral("rgb(30,160,90)"), QStringLiteral("-draw"),
            QStringLiteral("rectangle 60,0 119,79"), QStringLiteral("-profile"), srgbProfile,
            QStringLiteral("-profile"), cmykProfile, QStringLiteral("-quality"), QStringLiteral("95"), path});
    ASSERT_EQ(exiftoolTag(path, QStringLiteral("ColorSpaceData")), QStringLiteral("CMYK"));
    const auto pixel = [](const QString& file, int x) {
        // ImageMagick's own reading in sRGB, its profile applied.
        return outputOf(QStringLiteral("convert"),
            {file, QStringLiteral("-profile"), QStringLiteral("/usr/share/color/icc/ghostscript/srgb.icc"),
                QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("-format"),
                QStringLiteral(
                    "%[fx:int(255*p{%1,40}.r)],%[fx:int(255*p{%1,40}.g)],%[fx:int(255*p{%1,40}.b)]")
                    .arg(x),
                QStringLiteral("info:")});
    };
    const auto rgb = [](const QString& triple) {
        const QStringList parts = triple.split(QLatin1Char(','));
        return parts.size() == 3 ? QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()) : QColor();
    };

    PhotoEditorViewController* screen = tap(QStringLiteral("PRESS.JPG"));
    ASSERT_TRUE(screen);
    ASSERT_TRUE(saveAsWithTheSaveRow(screen, nullptr));
    const QString written = QDir(m_folder).filePath(QStringLiteral("PRESS.JPG.jpg"));
    ASSERT_TRUE(QFile::exists(written));
    EXPECT_EQ(exiftoolTag(written, QStringLiteral("ColorSpaceData")), QStringLiteral("RGB"));
    EXPECT_TRUE(exiftoolTag(written, QStringLiteral("ProfileDescription")).contains(QStringLiteral("sRGB")));
    for (const int x : {30, 90}) {
        SCOPED_TRACE(x);
        const QColor original = rgb(pixel(path, x));
        const QColor copy = rgb(pixel(written, x));
        EXPECT_TRUE(original.isValid() && testimages::colorsNear(copy, original, 8))
            << pixel(path, x).toStdString() << " became " << pixel(written, x).toStdString();
    }
    m_navigation->popViewController(false);
    settle();
    const QString thumbnail = Document::thumbnailCompanionPath(path);
    ASSERT_TRUE(QFile::exists(thumbnail));
    EXPECT_NE(exiftoolTag(thumbnail, QStringLiteral("ColorSpaceData")), QStringLiteral("CMYK"));
    EXPECT_LT(testimages::exiftoolProfile(thumbnail).size(), 8 * 1024);
}

} // namespace
