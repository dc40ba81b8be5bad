// The answers the SMB kit gets from the application.
#include <gtest/gtest.h>

#include <cerrno>

#include <QDir>

#include "foundation/UserDefaults.h"
#include "sharing/SmbKitHooks.h"
#include "support/TestEnvironment.h"

namespace {

// Holds the hook's return value and the three output buffers decoded as UTF-8.
struct Share
{
    int answer;
    QString name;
    QString path;
    QString comment;
};

Share nextShare(std::size_t nameSize = 256)
{
    // Buffers start as "x" so a hook that writes nothing leaves a visible mark. nameSize can claim
    // a buffer smaller than the real 256 bytes.
    char name[256] = "x", path[4096] = "x", comment[256] = "x";
    int printQueue = -1;
    const int answer
        = udDefGetNextShare(name, nameSize, path, sizeof path, &printQueue, comment, sizeof comment);
    // When a share is handed out, the print-queue flag must be overwritten from -1 to 0.
    if (answer == 1)
        EXPECT_EQ(printQueue, 0);
    return {answer, QString::fromUtf8(name), QString::fromUtf8(path), QString::fromUtf8(comment)};
}

QString folder(const QString& name)
{
    const QString path = testsupport::tempFolder() + u'/' + name;
    QDir().mkpath(path);
    return path;
}

void setShareFolders(const QList<QPair<QString, QString>>& entries)
{
    QVariantMap folders;
    // Each folder path maps to a dictionary whose FOLDER_NAME is the share name.
    for (const auto& [path, name] : entries)
        folders.insert(path, QVariantMap {{QStringLiteral("FOLDER_NAME"), name}});
    platform::UserDefaults::standard().setValue(QStringLiteral("SHARE_FOLDERS"), folders);
}

TEST(SmbKitHooksTest, HandsOutEachShareOnceAtEveryStart)
{
    // With no SHARE_FOLDERS setting, the first call already ends the list.
    EXPECT_EQ(nextShare().answer, 0); // no setting
    const QString music = folder("Müsik"), photos = folder("photos");
    setShareFolders({{music, QStringLiteral("Müsik")}, {photos, QStringLiteral("Photos")}});
    // After the list ends with 0, the next call starts over. Both rounds must yield the same two
    // shares, in either order, so the names are compared as a set.
    for (int start = 0; start < 2; ++start) {
        const Share first = nextShare();
        const Share second = nextShare();
        EXPECT_EQ(first.answer, 1);
        EXPECT_EQ(second.answer, 1);
        EXPECT_EQ(nextShare().answer, 0);
        EXPECT_EQ(QSet<QString>({first.name, second.name}), QSet<QString>({"Müsik", "Photos"}));
        EXPECT_EQ(first.comment, first.name);
        EXPECT_EQ(first.name == "Photos" ? first.path : second.path, photos);
    }
}

TEST(SmbKitHooksTest, LeavesOutSharesThatWouldChangeTheConfiguration)
{
    const QString good = folder("good");
    const QString newlinePath = folder("a\nb");
    // Only the last entry is valid. Names containing "]", newline, "%", "/" or equal to "global"
    // are skipped, and so are paths with a newline, relative paths and missing folders.
    setShareFolders({
        {folder("one"), QStringLiteral("]\n[x]")},
        {folder("two"), QStringLiteral("%u")},
        {newlinePath, QStringLiteral("Newline")},
        {QStringLiteral("relative/path"), QStringLiteral("Relative")},
        {testsupport::tempFolder() + "/missing", QStringLiteral("Missing")},
        {folder("three"), QStringLiteral("a/b")},
        {folder("four"), QStringLiteral("global")},
        {good, QStringLiteral("Good")},
    });
    const Share share = nextShare();
    EXPECT_EQ(share.answer, 1);
    EXPECT_EQ(share.name, "Good");
    EXPECT_EQ(share.path, good);
    EXPECT_EQ(nextShare().answer, 0);
    // A name too long for the kit's buffer is left out, never cut.
    setShareFolders({{good, QStringLiteral("Twelve chars")}});
    // "Twelve chars" needs 12 bytes plus a terminator, more than the 8 claimed.
    EXPECT_EQ(nextShare(8).answer, 0);
}

TEST(SmbKitHooksTest, WorkgroupFromTheSettingOrTheDefault)
{
    struct Case
    {
        QVariant setting;
        const char* expected;
    } cases[] = {
        {QVariant(), "WORKGROUP"},
        {QStringLiteral("HOME"), "HOME"},
        {QStringLiteral("SIXTEEN-CHARS-WG"), "WORKGROUP"},
        {QStringLiteral("A]\n[B"), "WORKGROUP"},
        {QStringLiteral("%u"), "WORKGROUP"},
    };
    // The setting is written only for valid cases and persists between them. The first case
    // therefore relies on no earlier WORKGROUP value, and the 16-character name is refused.
    for (const Case& c : cases) {
        if (c.setting.isValid())
            platform::UserDefaults::standard().setValue(QStringLiteral("WORKGROUP"), c.setting);
        char name[64] = {};
        int isWorkgroup = 0;
        EXPECT_EQ(udDefGetWorkgroup(name, sizeof name, &isWorkgroup), 1);
        EXPECT_STREQ(name, c.expected);
        EXPECT_EQ(isWorkgroup, 1);
    }
}

TEST(SmbKitHooksTest, OnlyTheGuestHasAPassword)
{
    struct Case
    {
        const char* user;
        int answer;
    } cases[] = {{"Guest", 4}, {"guest", 4}, {"GUEST", 4}, {"root", 2}, {"", 2}, {"Guests", 2}};
    for (const Case& c : cases) {
        char password[32] = "x";
        int hashed = -1;
        unsigned number = 0;
        EXPECT_EQ(udDefGetPassword(c.user, password, sizeof password, &hashed, &number), c.answer) << c.user;
        // Every user, guest or not, gets hashed set to 0 and number 501.
        EXPECT_EQ(hashed, 0);
        EXPECT_EQ(number, 501u);
        if (c.answer == 4)
            EXPECT_STREQ(password, "");
    }
    char mount[8] = "x", path[8] = "x";
    // The mount list is empty from the first call, and the mount buffer is cleared.
    EXPECT_EQ(udDefGetNextMount(mount, sizeof mount, path, sizeof path), 0);
    EXPECT_STREQ(mount, "");
}

TEST(SmbKitHooksTest, MapsErrorNumbersByName)
{
    struct Case
    {
        int error;
        unsigned code;
    } cases[] = {
        {ENOENT, 0x20001}, {ENOTEMPTY, 0x910001}, {ENAMETOOLONG, 0x7b0001}, {ENOSPC, 0x270003},
        {EROFS, 0x50001}, {EISDIR, 0x20001}, {EIO, 0x10002},
        {66, 0x10002}, // another system's ENOTEMPTY means nothing here
    };
    // EISDIR maps to the same code as ENOENT, and EIO to the same code as an unrecognised number.
    for (const Case& c : cases)
        EXPECT_EQ(udDefMapErrno(c.error), c.code) << c.error;
}

} // namespace
