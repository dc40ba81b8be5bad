// The photo viewer's Save As of camera photos and large scans made by
// ImageMagick and exiftool, its files read back by exiftool.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "support/FakeIdleTimer.h"
#include "support/TestEnvironment.h"
#include "support/TestImages.h"
#include "ui/ActionSheet.h"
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

} // namespace
