#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "foundation/ReplacingFile.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using platform::ReplacingFile;

namespace {

bool write(ReplacingFile& file, const QByteArray& bytes)
{
    return file.write(bytes.constData(), size_t(bytes.size()));
}

} // namespace

TEST(ReplacingFile, ReplacesWholeKeepingPermissionsAndLeavesNothingBehind)
{
    const QString folder = testsupport::tempFolder();
    const QString path = QDir(folder).filePath(QStringLiteral(".Sheet.csv.metadata"));
    {
        ReplacingFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(write(file, "first"));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first"));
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
        ASSERT_TRUE(write(file, "abandoned"));
    }
    EXPECT_EQ(testfiles::readFile(path), QByteArray("second, longer"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral(".Sheet.csv.metadata")});

    ReplacingFile nowhere(QDir(folder).filePath(QStringLiteral("missing/file")));
    EXPECT_FALSE(nowhere.open());
    EXPECT_FALSE(nowhere.errorString().isEmpty());
    EXPECT_FALSE(nowhere.commit());
}
