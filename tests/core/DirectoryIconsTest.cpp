/*
 * Table test of how DocumentKinds::iconForItem classifies a name and directory flag into a
 * DirectoryIcons::Icon, and of the image name and thumbnail choice DirectoryIcons gives for that
 * icon.
 */
#include <gtest/gtest.h>

#include "core/DirectoryIcons.h"
#include "core/DocumentKinds.h"

namespace {

// Upper-case extensions such as CSV, RTF and PPTX map like lower-case ones, a directory gets
// Folder whatever its name, unknown extensions and names without one give Blank, and in this table
// only the Png, Jpg and Pdf rows take thumbnails.
TEST(DirectoryIconsTest, IconTable)
{
    using Icon = DirectoryIcons::Icon;
    struct Case
    {
        const char* name;
        bool isDirectory;
        Icon icon;
        const char* image;
        bool takesThumbnail;
    };
    const Case cases[] = {
        {"Photo.JPG", false, Icon::Png, "jpegIcon", true}, // lower-cased: still a picture
        {"photo.jpg", false, Icon::Jpg, "jpegIcon.png", true},
        {"scan.PDF", false, Icon::Pdf, "pdfIcon.png", true},
        {"archive.tar.gz", false, Icon::Blank, "blankIcon.png", false},
        {"mix.MP3", false, Icon::Mp3, "radioIcon.png", false},
        {"Notes.rta", false, Icon::Rtf, "rtfIcon.png", false},
        {"clip.mov", false, Icon::Mov, "videoIcon.png", false},
        {"clip.mp4", false, Icon::Blank, "blankIcon.png", false},
        {"README", false, Icon::Blank, "blankIcon.png", false},
        {"Budget.csv", true, Icon::Folder, "folderIconPro", false}, // a folder is a folder
        {"page.htm", false, Icon::Htm, "htmIcon.png", false},
        {"Budget.CSV", false, Icon::Csv, "csvIcon.png", false},
        {"memo.caf", false, Icon::Blank, "blankIcon.png", false},
        {"Slides.PPTX", false, Icon::Ppt, "pptIcon.png", false},
        {"Letter.RTF", false, Icon::Rtf, "rtfIcon.png", false},
    };
    for (const Case& c : cases) {
        const Icon icon = DocumentKinds::iconForItem(QString::fromUtf8(c.name), c.isDirectory);
        EXPECT_EQ(icon, c.icon) << c.name;
        EXPECT_EQ(DirectoryIcons::imageName(icon), QString::fromUtf8(c.image)) << c.name;
        EXPECT_EQ(DirectoryIcons::takesThumbnail(icon), c.takesThumbnail) << c.name;
    }
}

} // namespace
