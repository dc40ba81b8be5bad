/*
 * Tests Directory's static helpers against real folders under the test environment's temp folder
 * and the local home. Each test builds files on disk with touch, mkdir or raw POSIX calls, then
 * compares what Directory lists, hides, names or resolves with exact expected lists. The fixture
 * clears the configuration's container cache and makes the local home current before each test, so
 * current-directory calls such as uniqueFilenameLike and listImages start from a known folder
 * until a test moves it. Cloud behaviour is switched through Configuration's container URL and its
 * use-cloud setting.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "core/Configuration.h"
#include "core/Directory.h"
#include "support/TestEnvironment.h"

namespace {

// Makes the parent folders first because QFile::open does not create them; an existing file is
// opened for writing and so truncated. A failed ASSERT ends only this helper, but the test is
// still marked failed.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

void mkdir(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

// Turns a listing into display names, adding a trailing slash to folders so expectations tell a
// folder from a file of the same name.
QStringList names(const QList<File>& files)
{
    QStringList out;
    for (const File& f : files)
        out << f.localizedFilename() + (f.isDirectory() ? QStringLiteral("/") : QString());
    return out;
}

class DirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Configuration::current().clearContainerCache();
        m_home = Directory::localHomeDirectory();
        Directory::setCurrentDirectory(m_home);
    }
    QString m_home;
};

} // namespace

TEST_F(DirectoryTest, ListingOrderAndHiddenNames)
{
    // Expected order is folders before files, each group by case-sensitive comparison, so Zeta
    // sorts ahead of alpha; by default Inbox and the dot-prefixed thumbnail name are hidden.
    const QString folder = testsupport::tempFolder() + QStringLiteral("/listing");
    for (const char* name : {"alpha", "Zeta", "Inbox"})
        mkdir(folder + QLatin1Char('/') + QLatin1String(name));
    for (const char* name : {"b.txt", "A.txt", ".a.png.thumbnail"})
        touch(folder + QLatin1Char('/') + QLatin1String(name));

    // A folder other than the current one still marks its folders as folders.
    EXPECT_EQ(
        names(Directory::listContentsAtPath(folder)), (QStringList {"Zeta/", "alpha/", "A.txt", "b.txt"}));
    // Passing false shows the hidden names too, in the same order rules.
    EXPECT_EQ(names(Directory::listContentsAtPath(folder, false)),
        (QStringList {"Inbox/", "Zeta/", "alpha/", ".a.png.thumbnail", "A.txt", "b.txt"}));
    // A string argument keeps only the names containing it: "lph" leaves alpha alone.
    EXPECT_EQ(names(Directory::listContentsAtPath(folder, QStringLiteral("lph"))), (QStringList {"alpha/"}));
    // A missing folder and an empty path both give an empty list rather than an error.
    EXPECT_TRUE(Directory::listContentsAtPath(folder + QStringLiteral("/missing")).isEmpty());
    EXPECT_TRUE(Directory::listContentsAtPath(QString()).isEmpty());
}

// Names as other programs leave them: sharing a long beginning, outside the
// Basic Multilingual Plane, not valid UTF-8 (each such byte kept as a lone
// surrogate, so the name turns back into its bytes); symlinks list as what
// they point at. The order is QString's: UTF-16 units, so a character
// written as a surrogate pair sorts before U+FF46, unlike in the names'
// UTF-8 bytes.
TEST_F(DirectoryTest, ListingOrdersAndKindsNamesAsTheFileSystemGivesThem)
{
    const QString folder = testsupport::tempFolder() + QStringLiteral("/raw");
    const QString target = testsupport::tempFolder() + QStringLiteral("/target");
    mkdir(folder + QStringLiteral("/Zeta"));
    mkdir(folder + QStringLiteral("/Inbox"));
    mkdir(target);
    touch(target + QStringLiteral("/file"));
    // Names are created with ::open on raw bytes, skipping QString encoding, so the invalid-UTF-8
    // names reach the disk exactly as written; O_EXCL fails on any name that already exists.
    const QByteArray base = QFile::encodeName(folder) + '/';
    for (const char* name : {"Report 2024-01-10.txt", "Report 2024-01-10 b.txt", "Report",
             "Report 2024-01-1.txt", "Report \xef\xbd\x86", "Report \xf0\x9f\x98\x80", "Report \xff.txt",
             "Report 2024-01-10 a.txt.bak", "Report 2024-01-10 a.txt", ".\xff"}) {
        const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    // Three symlinks: one to a folder, expected to list as the folder alpha/, one to a file, and
    // one dangling, and both of those last two list among the files.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), (base + "alpha").constData()), 0);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target + "/file").constData(), (base + "Report link").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", (base + "Report broken").constData()), 0);

    // Traced by UTF-16 units: the bare stem comes first, then names continuing with a space; the
    // name ending -1.txt precedes the -10 ones because '.' (0x2E) is below '0' (0x30), and among
    // the -10 names a space (0x20) sorts before the dot. The surrogate-pair name precedes the
    // lone-surrogate name, which precedes the last one.
    const QStringList files {"Report", "Report 2024-01-1.txt", "Report 2024-01-10 a.txt",
        "Report 2024-01-10 a.txt.bak", "Report 2024-01-10 b.txt", "Report 2024-01-10.txt", "Report broken",
        "Report link", QString::fromUtf8("Report \xf0\x9f\x98\x80"), QStringLiteral("Report \xdcff.txt"),
        QString::fromUtf8("Report \xef\xbd\x86")};
    EXPECT_EQ(names(Directory::listContentsAtPath(folder)), QStringList({"Zeta/", "alpha/"}) + files);
    // The dot name made of one invalid byte shows as a dot plus a lone surrogate, and since '.' is
    // below 'R' it heads the files.
    EXPECT_EQ(names(Directory::listContentsAtPath(folder, false)),
        QStringList({"Inbox/", "Zeta/", "alpha/", QStringLiteral(".\xdcff")}) + files);
    // Entries carry full paths joined onto the listed folder, not bare names.
    EXPECT_EQ(Directory::listContentsAtPath(folder).constFirst().path(), folder + QStringLiteral("/Zeta"));
}

// Hidden means a leading dot on a name longer than the dot alone, or exactly mraid.js or Inbox;
// the match is case-sensitive, so MRAID.js and inbox stay visible.
TEST(Directory, HiddenNameRule)
{
    struct Case
    {
        const char* name;
        bool hidden;
    } cases[] = {{".", false}, {".x", true}, {"mraid.js", true}, {"Inbox", true}, {"MRAID.js", false},
        {"inbox", false}, {"a.txt", false}, {".empty", true}};
    for (const Case& test : cases)
        EXPECT_EQ(Directory::isFileHidden(QLatin1String(test.name)), test.hidden) << test.name;
}

TEST_F(DirectoryTest, UniqueNames)
{
    // A stem ending in a space and a number has that number raised, past 32 bits too; leading
    // digits followed by letters are raised and the letters dropped (3a to 4). A stem made only of
    // digits, a minus-signed number, or a number at or beyond the 64-bit maximum gets " 1"
    // appended instead. A name without an extension gains a trailing dot (Notes 2.).
    struct Case
    {
        QStringList existing;
        QString asked;
        QString expected;
    } cases[] = {
        {{}, "Report.txt", "Report.txt"},
        {{"Report.txt", "Report 1.txt"}, "Report.txt", "Report 2.txt"},
        {{"Report 3.txt"}, "Report 3.txt", "Report 4.txt"},
        {{"My File.txt"}, "My File.txt", "My File 1.txt"},
        {{"2013.txt"}, "2013.txt", "2013 1.txt"},
        {{"Copy -2.txt"}, "Copy -2.txt", "Copy -2 1.txt"},
        {{"Budget 2013.csv"}, "Budget 2013.csv", "Budget 2014.csv"},
        {{"Photo 3a.jpg"}, "Photo 3a.jpg", "Photo 4.jpg"},
        {{"Notes", "Notes 1."}, "Notes", "Notes 2."},
        {{"Big 2147483647.txt"}, "Big 2147483647.txt", "Big 2147483648.txt"},
        {{"Max 9223372036854775807.txt"}, "Max 9223372036854775807.txt", "Max 9223372036854775807 1.txt"},
        {{"Huge 99999999999999999999999.txt"}, "Huge 99999999999999999999999.txt",
            "Huge 99999999999999999999999 1.txt"},
    };
    // Each case's folder is named from the hash of the asked name, so the first two cases share
    // one folder; this works only because the empty case runs before the second adds its files.
    for (const Case& test : cases) {
        const QString folder
            = testsupport::tempFolder() + QStringLiteral("/u") + QString::number(qHash(test.asked));
        mkdir(folder);
        for (const QString& name : test.existing)
            touch(folder + QLatin1Char('/') + name);
        // uniqueFilenameLike looks in the current directory, so it is moved to the case's folder
        // first.
        Directory::setCurrentDirectory(folder);
        EXPECT_EQ(Directory::uniqueFilenameLike(test.asked), test.expected) << test.asked.toStdString();
    }

    // uniqueFilePathLike takes a full path and checks that path's own folder; a folder name gets
    // the same trailing dot as an extensionless file.
    const QString inbox = m_home + QStringLiteral("/Inbox");
    touch(inbox + QStringLiteral("/a.pdf"));
    EXPECT_EQ(
        Directory::uniqueFilePathLike(inbox + QStringLiteral("/a.pdf")), inbox + QStringLiteral("/a 1.pdf"));
    mkdir(inbox + QStringLiteral("/Folder"));
    EXPECT_EQ(Directory::uniqueFilePathLike(inbox + QStringLiteral("/Folder")),
        inbox + QStringLiteral("/Folder 1."));
}

TEST_F(DirectoryTest, ListFoldersSkipsFoldersBeingSavedAndKeepsHiddenLocalFolders)
{
    // Local folders are expected recursively as full paths, hidden ones (.hidden, Inbox) included
    // and files left out.
    mkdir(m_home + QStringLiteral("/Work/Old"));
    mkdir(m_home + QStringLiteral("/.hidden"));
    mkdir(m_home + QStringLiteral("/Inbox"));
    touch(m_home + QStringLiteral("/Work/file.txt"));
    const QString container = testsupport::tempFolder() + QStringLiteral("/cloud");
    const QString cloudHome = container + QStringLiteral("/Documents");
    mkdir(cloudHome + QStringLiteral("/Shared"));
    mkdir(cloudHome + QStringLiteral("/(A Document Being Saved By x)/inner"));

    // Setting the container alone adds nothing; cloud folders join once use-cloud is on, after all
    // local ones, taken from the container's Documents folder while the being-saved folder and
    // everything under it are skipped.
    Configuration::current().setICloudContainerUrl(container);
    EXPECT_EQ(Directory::listFolders(),
        (QStringList {m_home + "/.hidden", m_home + "/Inbox", m_home + "/Work", m_home + "/Work/Old"}));
    Configuration::current().setUseICloud(true);
    EXPECT_EQ(Directory::iCloudHomeDirectory(), cloudHome);
    EXPECT_EQ(Directory::listFolders(),
        (QStringList {m_home + "/.hidden", m_home + "/Inbox", m_home + "/Work", m_home + "/Work/Old",
            cloudHome + "/Shared"}));
}

TEST_F(DirectoryTest, AbsentCloudHomeStaysAbsent)
{
    // With use-cloud on but no container, every cloud-derived path stays empty, and even the
    // current directory is empty after reset.
    Configuration::current().setICloudContainerUrl(QString());
    Configuration::current().setUseICloud(true);
    EXPECT_TRUE(Directory::iCloudHomeDirectory().isEmpty());
    EXPECT_TRUE(Directory::homeDirectory().isEmpty());
    EXPECT_TRUE(Directory::downloadsDirectory().isEmpty()) << "never \"/Downloads\" or a relative path";
    Directory::reset();
    EXPECT_TRUE(Directory::currentDirectory().isEmpty());
    EXPECT_FALSE(Directory::isPathICloud(QStringLiteral("/anything")));
    EXPECT_TRUE(Directory::listAllItemsInPath(QString()).isEmpty());
}

TEST_F(DirectoryTest, PathICloudFollowsTheSetting)
{
    const QString container = testsupport::tempFolder() + QStringLiteral("/cloud");
    Configuration::current().setICloudContainerUrl(container);
    const QString inside = container + QStringLiteral("/Documents/a.txt");
    // Membership needs both the setting and a path under the container; the local home and the
    // empty path are outside either way.
    EXPECT_FALSE(Directory::isPathICloud(inside)) << "iCloud off: never";
    Configuration::current().setUseICloud(true);
    EXPECT_TRUE(Directory::isPathICloud(inside));
    EXPECT_FALSE(Directory::isPathICloud(m_home + QStringLiteral("/a.txt")));
    EXPECT_FALSE(Directory::isPathICloud(QString()));
}

TEST_F(DirectoryTest, AllItemsAndImages)
{
    const QString root = m_home + QStringLiteral("/Trips");
    touch(root + QStringLiteral("/a.jpg"));
    touch(root + QStringLiteral("/sub/b.txt"));
    touch(root + QStringLiteral("/.hiddenfolder/c.txt"));
    touch(root + QStringLiteral("/.d.txt"));
    const QString outside = testsupport::tempFolder() + QStringLiteral("/outside");
    touch(outside + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/link")));

    // The recursive listing gives full paths of files only, skipping hidden files, everything in
    // hidden folders and the symlink leading outside the root; it is sorted so the check does not
    // rest on listing order.
    QStringList items = Directory::listAllItemsInPath(root);
    items.sort();
    EXPECT_EQ(items, (QStringList {root + "/a.jpg", root + "/sub/b.txt"}));

    for (const char* name : {"x.JPG", ".png", "a.png", "b.jpg", ".c.png", "pic.jpeg"})
        touch(root + QLatin1Char('/') + QLatin1String(name));
    // listImages reads the current directory and returns bare names in case-sensitive order; the
    // hidden .c.png is included while the name that is only .png is not.
    Directory::setCurrentDirectory(root);
    // A camera's upper-case names too; ".jpeg" opens in the preview, not the photo screen.
    EXPECT_EQ(Directory::listImages(), (QStringList {".c.png", "a.jpg", "a.png", "b.jpg", "x.JPG"}));
}
