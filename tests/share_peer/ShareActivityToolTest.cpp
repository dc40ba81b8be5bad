// The share-activity tool as a user of the sheet sees it: what it offers, the
// PDF export read back by pdfinfo, a photo's album copy read by exiftool and
// libpng (pngcheck).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>

#include "foundation/StandardLocations.h"
#include "support/TestEnvironment.h"
#include "support/TestImages.h"

using testsupport::ProgramRun;
using testsupport::runProgram;
using testsupport::writeFile;

TEST(ShareActivityTool, ListsTheOfferedTypesInOrder)
{
    const QString folder = testsupport::tempFolder();
    writeFile(folder + "/report.csv", "a,b\n");
    const ProgramRun list = runProgram(SHARE_ACTIVITY, {"--list", folder + "/report.csv"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.output, "Mail\nPhoto\nPDFExport\nDropbox\nSkyDrive\nGoogle\nBox\nPrint\nOpenWith\n");
    EXPECT_EQ(runProgram(SHARE_ACTIVITY, {"--activity", "Nothing", folder + "/report.csv"}).exitCode, 2);
}

TEST(ShareActivityTool, ExportsOnePagePdfsUnderFreeNamesInTheCurrentFolder)
{
    const QString folder = testsupport::tempFolder() + "/docs";
    const QString current = testsupport::tempFolder() + "/current";
    QDir().mkpath(folder);
    QDir().mkpath(current);
    writeFile(folder + "/report.csv", "a,b\n1,2\n");
    for (int round = 0; round < 2; ++round) {
        const ProgramRun exported = runProgram(
            SHARE_ACTIVITY, {"--activity", "PDFExport", "--current-folder", current, folder + "/report.csv"});
        EXPECT_EQ(exported.exitCode, 0);
        EXPECT_EQ(exported.output, "alert\tPDF Export saved.\n");
    }
    EXPECT_EQ(QDir(current).entryList(QDir::Files), QStringList({"Export 1.pdf", "Export.pdf"}));
    EXPECT_FALSE(QFile::exists(folder + "/Export.pdf"));
    for (const QString name : {"Export.pdf", "Export 1.pdf"}) {
        const ProgramRun info = runProgram("pdfinfo", {current + '/' + name});
        ASSERT_EQ(info.exitCode, 0) << name.toStdString();
        EXPECT_TRUE(info.output.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.output.toStdString();
        // The page is as large as the sheet's grid (26 columns by 55 rows).
        EXPECT_TRUE(info.output.contains(QRegularExpression("Page size:\\s+2600 x 1650 pts")))
            << info.output.toStdString();
    }
}

TEST(ShareActivityTool, APhotosAlbumCopyKeepsItsExifXmpAndProfile)
{
    // A portrait camera photo stored turned, as ImageMagick and exiftool
    // write it: the album's PNG is upright and keeps the date, model, GPS,
    // XMP and profile, its orientation now 1.
    const QString path = testsupport::tempFolder() + "/IMG_0003.JPG";
    ASSERT_TRUE(testimages::makeCameraPicture(path, QSize(200, 300), 6, false));
    const ProgramRun saved = runProgram(SHARE_ACTIVITY, {"--activity", "Photo", path});
    EXPECT_EQ(saved.exitCode, 0) << saved.errors.toStdString();
    EXPECT_EQ(saved.output, "alert\tDocument saved to photos.\n");
    const QString copy = platform::StandardLocations::photoAlbumFolder() + "/IMG_0003.png";
    const QImage picture(copy);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(testimages::colorsNear(picture.pixelColor(picture.width() / 2, 10), QColor(220, 20, 20), 40));
    const QJsonObject tags = testimages::exiftoolTags(copy);
    EXPECT_EQ(tags.value("Orientation").toInt(), 1);
    EXPECT_EQ(tags.value("Model").toString(), "Test Camera 7");
    EXPECT_EQ(tags.value("DateTimeOriginal").toString(), "2024:05:06 07:08:09");
    EXPECT_NEAR(tags.value("GPSLatitude").toDouble(), 48.8584, 1e-4);
    EXPECT_EQ(tags.value("Subject").toString(), "harbour");
    EXPECT_EQ(testimages::exiftoolProfile(copy), testimages::cameraProfile());
}

TEST(ShareActivityTool, APhotosAlbumCopyKeepsItsNamedProfileAlphaAndDepth)
{
    // Adobe RGB pictures made by ImageMagick and exiftool: their album PNGs carry the
    // profile in a named iCCP chunk that libpng accepts, and keep alpha and
    // 16 bits per sample where the picture has them. So does one whose
    // profile the picture reader does not take (an abstract one), which only
    // the metadata carries over.
    QFile adobeFile("/usr/share/color/icc/ghostscript/a98.icc");
    ASSERT_TRUE(adobeFile.open(QIODevice::ReadOnly));
    const QByteArray adobeRgb = adobeFile.readAll();
    QByteArray abstract = adobeRgb;
    abstract.replace(12, 4, "abst"); // the profile's class
    struct Case
    {
        const char* name;
        const char* form; // ImageMagick's PNG form
        const char* alpha; // of every pixel
        QByteArray profile;
        const char* pngcheckKind; // what pngcheck says of the copy
    };
    const Case cases[] = {
        {"deep.png", "PNG64", "50%", adobeRgb, "64-bit RGB+alpha"},
        {"clear.png", "PNG32", "25%", adobeRgb, "32-bit RGB+alpha"},
        {"flat.png", "PNG24", nullptr, adobeRgb, "24-bit RGB"},
        {"odd.png", "PNG24", nullptr, abstract, "24-bit RGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::tempFolder() + '/' + c.name;
        const QString profile = path + ".icc";
        writeFile(profile, c.profile);
        QStringList arguments = {"-size", "40x30", "gradient:rgb(200,30,30)-rgb(30,30,200)"};
        if (c.alpha)
            arguments << "-alpha"
                      << "set"
                      << "-channel"
                      << "A"
                      << "-evaluate"
                      << "set" << c.alpha << "+channel";
        arguments << QString(c.form) + ':' + path;
        const ProgramRun made = runProgram("convert", arguments);
        ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
        const ProgramRun tagged
            = runProgram("exiftool", {"-q", "-overwrite_original", "-ICC_Profile<=" + profile, path});
        ASSERT_EQ(tagged.exitCode, 0) << tagged.errors.toStdString();
        const ProgramRun saved = runProgram(SHARE_ACTIVITY, {"--activity", "Photo", path});
        EXPECT_EQ(saved.exitCode, 0) << saved.errors.toStdString();
        EXPECT_EQ(saved.output, "alert\tDocument saved to photos.\n");
        const QString copy = platform::StandardLocations::photoAlbumFolder() + '/' + c.name;
        const ProgramRun check = runProgram("pngcheck", {"-v", copy});
        EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
        EXPECT_TRUE(check.output.contains(c.pngcheckKind)) << check.output.toStdString();
        EXPECT_TRUE(check.output.contains(QRegularExpression(R"(iCCP[^\n]*\n\s*profile name = \S)")))
            << check.output.toStdString();
        EXPECT_EQ(testimages::exiftoolProfile(copy), c.profile);
        const ProgramRun alpha = runProgram("convert", {copy, "-format", "%[fx:p{0,0}.a]", "info:"});
        EXPECT_NEAR(
            alpha.output.toDouble(), c.alpha ? QString(c.alpha).chopped(1).toDouble() / 100 : 1.0, 0.01)
            << alpha.output.toStdString();
    }
}
