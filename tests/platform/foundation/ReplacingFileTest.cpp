/*
 * Tests for platform::ReplacingFile, which takes new contents through open, write and commit and
 * replaces the file only at commit. They check that the old contents stay until the commit, that
 * permission bits survive, that dropping the object without a commit leaves the old file and no
 * temporary, that writes pass through symlinks to their target, and that a temporary filled by
 * another writer (createTemporaryBeside, then exchangeInto) is put in place by exchange.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "foundation/ReplacingFile.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using platform::ReplacingFile;

namespace {

// Passes the array's bytes and size to ReplacingFile::write and returns its success.
bool write(ReplacingFile& file, const QByteArray& bytes)
{
    return file.write(bytes.constData(), size_t(bytes.size()));
}

} // namespace

TEST(ReplacingFile, ReplacesWholeKeepingPermissionsAndLeavesNothingBehind)
{
    const QString folder = testsupport::tempFolder();
    // The name starts with a dot, so every listing below includes QDir::Hidden; a hidden temporary
    // left behind would then show up.
    const QString path = QDir(folder).filePath(QStringLiteral(".Sheet.csv.metadata"));
    {
        ReplacingFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(write(file, "first"));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first"));
    // The mode is changed after the first commit, so the second commit has to carry 0640 over to
    // the new file; masking with 07777 keeps only the permission, setuid, setgid and sticky bits.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    {
        ReplacingFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(write(file, "second, longer"));
        // Until the commit the old contents stay.
        EXPECT_EQ(testfiles::readFile(path), QByteArray("first"));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(testfiles::readFile(path), QByteArray("second, longer"));
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    {
        ReplacingFile file(path);
        ASSERT_TRUE(file.open());
        // The scope ends with no commit, so the write is abandoned: the file keeps "second,
        // longer".
        ASSERT_TRUE(write(file, "abandoned"));
    }
    EXPECT_EQ(testfiles::readFile(path), QByteArray("second, longer"));
    // Exactly one entry: none of the three writers left a temporary in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral(".Sheet.csv.metadata")});

    // The parent folder "missing" does not exist, so open fails, sets an error string, and a
    // commit after the failed open fails as well.
    ReplacingFile nowhere(QDir(folder).filePath(QStringLiteral("missing/file")));
    EXPECT_FALSE(nowhere.open());
    EXPECT_FALSE(nowhere.errorString().isEmpty());
    EXPECT_FALSE(nowhere.commit());
}

// A file reached through a symlink (relative, absolute, a chain, a link to a
// file not made yet) is written through: the link stays a link, and the
// file it leads to takes the new contents.
TEST(ReplacingFile, WritesThroughASymlinkAndKeepsTheLink)
{
    const QString folder = QDir(testsupport::tempFolder()).filePath(QStringLiteral("links"));
    QDir().mkpath(folder + QStringLiteral("/real"));
    const QString real = folder + QStringLiteral("/real/notes.txt");
    struct Case
    {
        const char* label;
        QByteArray linkTarget; // as written into the link
        bool fileExists;
    };
    // Relative targets are resolved from the link's folder; "chain" runs link → chained →
    // real/notes.txt.
    const Case cases[] = {
        {"relative", "real/notes.txt", true},
        {"absolute", QFile::encodeName(real), true},
        {"chain", "chained", true},
        {"to a file not made yet", "real/notes.txt", false},
    };
    for (const Case& c : cases) {
        // Each round starts with no file and no links, since symlink() fails on a name that
        // already exists; "chained" is made again every round even where only the chain case uses
        // it.
        QFile::remove(real);
        QFile::remove(folder + QStringLiteral("/chained"));
        QFile::remove(folder + QStringLiteral("/link"));
        if (c.fileExists) {
            QFile file(real);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        ASSERT_EQ(
            ::symlink("real/notes.txt", QFile::encodeName(folder + QStringLiteral("/chained")).constData()),
            0);
        const QString link = folder + QStringLiteral("/link");
        ASSERT_EQ(::symlink(c.linkTarget.constData(), QFile::encodeName(link).constData()), 0);

        ReplacingFile file(link);
        ASSERT_TRUE(file.open()) << c.label << " " << file.errorString().toStdString();
        ASSERT_TRUE(write(file, "new")) << c.label;
        ASSERT_TRUE(file.commit()) << c.label << " " << file.errorString().toStdString();
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.label;
        EXPECT_EQ(testfiles::readFile(real), QByteArray("new")) << c.label;
        // QDir::System also lists dangling links; only the two links may be there, with no
        // temporary beside them, and real/notes.txt lies in a subfolder, so it is not listed.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
            (QStringList {QStringLiteral("chained"), QStringLiteral("link")}))
            << c.label;
    }
}

// A writer that fills the temporary itself (an upload) puts it in place by
// exchange: the old file is left to it under the temporary name, a folder at
// the name is never replaced, and an empty name is simply taken.
TEST(ReplacingFile, AFileWrittenElsewhereIsExchangedIntoPlace)
{
    struct Case
    {
        const char* name;
        // What sits at the target name before the exchange.
        enum { Nothing, File, Folder } there;
        bool placed;
        bool oldFileLeft;
    };
    const Case cases[] = {
        {"no item", Case::Nothing, true, false},
        {"a file", Case::File, true, true},
        {"a folder", Case::Folder, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QDir(testsupport::tempFolder()).filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = QDir(folder).filePath(QStringLiteral("upload.bin"));
        if (c.there == Case::File)
            testfiles::writeFile(target, "old");
        if (c.there == Case::Folder)
            ASSERT_TRUE(QDir().mkpath(target));
        QString temporary;
        // The temporary is a hidden name made from the target's, in the same folder; the call
        // returns an open descriptor and the path through temporary.
        const int fd = ReplacingFile::createTemporaryBeside(target, QStringLiteral("part"), &temporary);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith(QStringLiteral(".upload.bin.")));
        ASSERT_EQ(::write(fd, "new", 3), 3);
        ::close(fd);

        // Set to true first, so the cases that expect false show that exchangeInto writes it.
        bool oldFileLeft = true;
        // No item: placed, nothing left over. A file: placed, and the old file stays under the
        // temporary name. A folder: nothing placed, and the temporary still holds "new".
        EXPECT_EQ(ReplacingFile::exchangeInto(temporary, target, &oldFileLeft), c.placed);
        EXPECT_EQ(oldFileLeft, c.oldFileLeft);
        if (c.placed)
            EXPECT_EQ(testfiles::readFile(target), "new");
        else
            EXPECT_TRUE(QFileInfo(target).isDir());
        // Where nothing stood at the target, nothing is left under the temporary name, which is
        // expected to read as "<missing>".
        EXPECT_EQ(testfiles::readFile(temporary), c.oldFileLeft ? "old" : c.placed ? "<missing>" : "new");
    }
}
