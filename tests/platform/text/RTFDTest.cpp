/*
 * Writes and reads RTFD documents in two forms: a package folder holding TXT.rtf with one file per
 * attachment, and a single flat byte form. The tests check that both forms stay inside their
 * bounds. textWithAttachments supplies a bold line, a PNG, an attachment named with a parent step,
 * and a second attachment reusing the first's file name, which together exercise how names are
 * made unique and kept inside the package. Package tests work under testsupport::tempFolder() so
 * every file written can be listed. Reader tests hand-craft packages and flat data with references
 * pointing outside the package or with headers that do not fit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include "support/TestEnvironment.h"
#include "text/RTFD.h"

#include "TextTestSupport.h"

using namespace platform;
using namespace texttest;

namespace {

// Attachment order matters to the tests: index 0 is the PNG, index 1 the name with a parent step,
// and index 2 the repeated name whose contents are not an image.
AttributedString textWithAttachments()
{
    TextAttributes bold;
    bold.bold = true;
    AttributedString text(QStringLiteral("Trip {notes}\n"), bold);
    TextAttachment picture {QStringLiteral("photo.png"), pngBytes(8, 6), QSizeF(80, 60)};
    text.appendAttachment(picture);
    text.append(QStringLiteral(" and "), TextAttributes {});
    TextAttachment hostile {QStringLiteral("../x.png"), pngBytes(2, 2), QSizeF(2, 2)};
    text.appendAttachment(hostile);
    TextAttachment sameName {QStringLiteral("photo.png"), QByteArray("not a picture"), QSizeF(10, 10)};
    text.appendAttachment(sameName);
    return text;
}

// An ASSERT here ends only this helper, so the calling test carries on after a failed open.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(RTFDTest, PackageRoundTripKeepsAttachmentsInside)
{
    const QString root = testsupport::tempFolder();
    QDir(root).mkpath(QStringLiteral("inner"));
    const QString package = root + QStringLiteral("/inner/Trip.rtfd");
    const AttributedString text = textWithAttachments();
    Error error;
    ASSERT_TRUE(RTFD::writePackage(text, package, &error)) << error.description.toStdString();

    // Every file lies in the package; nothing was written beside or above it.
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    // The parent step is dropped, leaving x.png inside the package. The second photo.png becomes
    // photo 2.png, so it does not overwrite the first.
    EXPECT_EQ(files,
        (QStringList {"inner/Trip.rtfd/TXT.rtf", "inner/Trip.rtfd/photo 2.png", "inner/Trip.rtfd/photo.png",
            "inner/Trip.rtfd/x.png"}));

    // Attachments are matched by position: the contents and size of each of the three come back in
    // order.
    const auto back = RTFD::readPackage(package, &error);
    ASSERT_TRUE(back) << error.description.toStdString();
    EXPECT_EQ(back->string(), text.string());
    const QList<TextAttachment> attachments = back->attachments();
    ASSERT_EQ(attachments.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(attachments[i].contents, text.attachments()[i].contents) << i;
        EXPECT_EQ(attachments[i].size, text.attachments()[i].size) << i;
    }
    // The name read back is the one written into the package, without its parent step.
    EXPECT_EQ(attachments[1].fileName, QStringLiteral("x.png"));
    EXPECT_TRUE(back->attributesAt(0).bold);

    // Writing again replaces the package as a whole, and nothing beside it.
    writeFile(root + QStringLiteral("/inner/beside.txt"), "kept");
    // A trailing slash names the same package. The short text has no attachments, so only TXT.rtf
    // should remain and the earlier picture files go.
    ASSERT_TRUE(
        RTFD::writePackage(AttributedString(QStringLiteral("short")), package + QStringLiteral("/"), &error));
    EXPECT_EQ(QDir(package).entryList(QDir::Files), QStringList {QStringLiteral("TXT.rtf")});
    // The folder holding the package keeps only the package and the unrelated file; nothing else,
    // hidden entries included, is left.
    EXPECT_EQ(QDir(root + QStringLiteral("/inner"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList {QStringLiteral("Trip.rtfd"), QStringLiteral("beside.txt")}));
    EXPECT_EQ(RTFD::readPackage(package)->string(), QStringLiteral("short"));
    // The filesystem root is not a usable package path, so writing there must fail.
    EXPECT_FALSE(RTFD::writePackage(AttributedString(), QStringLiteral("/"), &error));
}

// A package gets the modes of a folder and files made in place: 0777 and 0666
// less the umask, so a private umask keeps it private.
TEST(RTFDTest, PackageFollowsTheUmask)
{
    const QString root = testsupport::tempFolder();
    // With 077 the folder should be 0700 and TXT.rtf 0600; with 022 they should be 0755 and 0644.
    for (const mode_t mask : {mode_t(077), mode_t(022)}) {
        const QString package = root + QStringLiteral("/Private %1.rtfd").arg(mask);
        // The previous mask is restored right after writing and before any ASSERT can return from
        // the test. A failure therefore does not leave the test's mask in place for later tests.
        const mode_t previous = ::umask(mask);
        Error error;
        const bool written = RTFD::writePackage(textWithAttachments(), package, &error);
        ::umask(previous);
        ASSERT_TRUE(written) << error.description.toStdString();
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(package).constData(), &st), 0);
        // Only the permission bits are compared; the file type bits are masked off with 07777.
        EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask) << std::oct << mask;
        ASSERT_EQ(::stat(QFile::encodeName(package + QStringLiteral("/TXT.rtf")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST(RTFDTest, PackageReaderNeverLeavesThePackage)
{
    const QString root = testsupport::tempFolder();
    const QString package = root + QStringLiteral("/Evil.rtfd");
    QDir(root).mkpath(QStringLiteral("Evil.rtfd"));
    writeFile(root + QStringLiteral("/secret.png"), "SECRET");
    QFile::link(root + QStringLiteral("/secret.png"), package + QStringLiteral("/link.png"));
    // The RTF offers three ways out of the package: a parent step, a symbolic link inside that
    // points at the secret file, and an absolute path to it.
    writeFile(package + QStringLiteral("/TXT.rtf"),
        "{\\rtf1 a{{\\NeXTGraphic ../secret.png}\\'ac}b{{\\NeXTGraphic link.png}\\'ac}c"
        "{{\\NeXTGraphic "
            + root.toUtf8() + "/secret.png}\\'ac}d}");
    const auto text = RTFD::readPackage(package);
    ASSERT_TRUE(text);
    // Each reference still yields an attachment placeholder, but none of them carries the outside
    // file's bytes.
    EXPECT_EQ(text->string(), QStringLiteral("a\uFFFCb\uFFFCc\uFFFCd"));
    for (const TextAttachment& attachment : text->attachments())
        EXPECT_TRUE(attachment.contents.isEmpty()) << attachment.fileName.toStdString();
    // A package folder that does not exist is a failure, not an empty text.
    EXPECT_FALSE(RTFD::readPackage(root + QStringLiteral("/missing.rtfd")));
}

TEST(RTFDTest, FlatFormRoundTripsAndIsDetected)
{
    const AttributedString text = textWithAttachments();
    // writeFlat produces data that isFlatRTFD recognises, and readData picks the flat reader for
    // it.
    const QByteArray flat = RTFD::writeFlat(text);
    EXPECT_TRUE(RTFD::isFlatRTFD(flat));
    const auto back = RTFD::readData(flat);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string(), text.string());
    ASSERT_EQ(back->attachments().size(), 3);
    EXPECT_EQ(back->attachments()[0].contents, text.attachments()[0].contents);
    // The attachment that shares a file name with the first keeps its own bytes.
    EXPECT_EQ(back->attachments()[2].contents, QByteArray("not a picture"));

    // The same call reads RTF and plain text.
    EXPECT_EQ(RTFD::readData("{\\rtf1 {\\b x}}")->string(), QStringLiteral("x"));
    // Data that does not open with an RTF header comes back verbatim as text.
    EXPECT_EQ(RTFD::readData("{\\b x}")->string(), QStringLiteral("{\\b x}"));

    // Flat data of another layout still gives its text.
    const QByteArray foreign = QByteArray("rtfd\0\0\0\0\3\0\0\0", 12) + "junk{\\rtf1 hello}\0more";
    // Only the RTF group becomes text; the bytes around it do not appear.
    EXPECT_EQ(RTFD::readFlat(foreign)->string(), QStringLiteral("hello"));
}

TEST(RTFDTest, MalformedFlatDataFails)
{
    const QByteArray good = RTFD::writeFlat(textWithAttachments());
    // Every seventh prefix of valid flat data is tried. A prefix may still read, but any failure
    // must explain itself.
    for (qsizetype cut = 0; cut < good.size(); cut += 7) {
        Error error;
        const auto text = RTFD::readFlat(good.left(cut), &error);
        if (!text) {
            EXPECT_FALSE(error.description.isEmpty());
        }
    }
    // A crafted header that does not fit the data after it must be refused.
    QByteArray huge
        = QByteArray("rtfd", 4) + QByteArray("\1\0\0\0\1\0\0\0\7\0\0\0TXT.rtf\xff\xff\xff\x7f", 23);
    EXPECT_FALSE(RTFD::readFlat(huge));
    QByteArray hostile = QByteArray("rtfd\1\0\0\0\2\0\0\0", 12);
    // Appends one entry: the name's length as one byte plus three zero bytes, the name, then the
    // data's length the same way and the data. This only works for names and data under 256 bytes.
    auto entry = [&hostile](const QByteArray& name, const QByteArray& data) {
        hostile += char(name.size()) + QByteArray(3, '\0') + name + char(data.size()) + QByteArray(3, '\0')
            + data;
    };
    entry("TXT.rtf", "{\\rtf1 {{\\NeXTGraphic ../a}\\'ac}}");
    entry("../a", "outside");
    // An entry named ../a exists in the data, yet the reference to it reads as an attachment with
    // no contents.
    const auto text = RTFD::readFlat(hostile);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->attachments().size(), 1);
    EXPECT_TRUE(text->attachments()[0].contents.isEmpty());
}
