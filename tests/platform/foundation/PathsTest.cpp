/*
 * Tests platform::Paths. confine resolves an untrusted relative path against a root and refuses
 * anything that is malformed or could lead out. The other tests cover isSafeChildName, join, the
 * last-component and extension helpers, and a decodeName and encodeName round trip for file names
 * that are not UTF-8. The confine test builds a real tree in a temporary folder, with links
 * pointing out, in, nowhere and to themselves, because the expected answers follow where those
 * links resolve.
 */
#include <optional>

#include <unistd.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "foundation/Paths.h"
#include "support/TestEnvironment.h"

namespace Paths = platform::Paths;

namespace {
void makeLink(const QString& target, const QString& link)
{
    // POSIX symlink takes encoded byte names; a failing ASSERT returns only from this helper.
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}
} // namespace

TEST(Paths, ConfineKeepsOutsideInputInsideTheRoot)
{
    const QString base = testsupport::tempFolder();
    const QString root = base + "/root";
    QDir().mkpath(root + "/sub");
    QDir().mkpath(base + "/outside");
    QFile(root + "/sub/file.txt").open(QIODevice::WriteOnly);
    // out is an absolute link outside; sub/up climbs out through a relative target; in stays
    // inside; dangling names a missing file outside; loop points at itself.
    makeLink(base + "/outside", root + "/out");
    makeLink("../../outside", root + "/sub/up");
    makeLink(root + "/sub", root + "/in");
    makeLink(base + "/outside/new.txt", root + "/dangling");
    makeLink(root + "/loop", root + "/loop");

    struct Case
    {
        // Each row gives the input, whether it is percent-decoded first, and the expected path, or
        // nullopt for a refusal.
        QString untrusted;
        bool decode;
        std::optional<QString> expected;
    } cases[] = {
        {"../x", false, std::nullopt},
        {"a/../../x", false, std::nullopt},
        {"sub/../sub/file.txt", false, std::nullopt}, // ".." is refused even when it stays inside
        {"%2e%2e/x", true, std::nullopt},
        {"%2E%2e%2fx", true, std::nullopt},
        {"%2e%2e/x", false, root + "/%2e%2e/x"}, // not decoded: a literal name
        {"%252e%252e", true, root + "/%2e%2e"}, // decoded once only
        {"a%00b", true, std::nullopt},
        {QString("a") + QChar(0) + "b", false, std::nullopt},
        {"/abs", false, std::nullopt},
        {"%2fetc%2fpasswd", true, std::nullopt},
        {"a\\..\\..\\x", false, std::nullopt},
        {"a%5c..%5c..%5cx", true, std::nullopt},
        {"a//b", false, std::nullopt},
        {"./a", false, std::nullopt},
        {"sub/.", false, std::nullopt},
        {"%ff", true, std::nullopt}, // not UTF-8
        {"out", false, std::nullopt},
        {"out/x", false, std::nullopt},
        {"sub/up/x", false, std::nullopt},
        {"dangling", false, std::nullopt},
        {"loop", false, std::nullopt},
        {"", false, root},
        {"sub", false, root + "/sub"},
        {"sub/", false, root + "/sub"},
        {"sub/file.txt", false, root + "/sub/file.txt"},
        {"in/file.txt", false, root + "/sub/file.txt"}, // a link inside the root is resolved
        {"new/deeper/x.txt", false, root + "/new/deeper/x.txt"},
        {"caf%C3%A9 %281%29.txt", true, root + "/café (1).txt"},
        {"sub\\file.txt", false, root + "/sub/file.txt"},
    };
    // Read from the rows: ".." is refused even when it stays inside, and an encoded one only when
    // decoding is on. Decoding happens once. NUL is refused raw or encoded, as are absolute paths,
    // empty or "." segments and bytes that are not UTF-8. A backslash acts as a separator. A
    // single trailing slash is allowed. A path that does not exist yet is accepted below the root.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.untrusted.toStdString() + (c.decode ? " (decoded)" : ""));
        EXPECT_EQ(Paths::confine(root, c.untrusted, c.decode), c.expected);
    }

    // The answer keeps the caller's spelling of the root.
    makeLink(root, base + "/rootLink");
    // Given through a link and with a trailing slash, the root keeps that spelling in the answer,
    // and no slash is doubled.
    EXPECT_EQ(Paths::confine(base + "/rootLink/", "sub/file.txt"), base + "/rootLink/sub/file.txt");
    // Reaching the root through a link does not let "out" through.
    EXPECT_EQ(Paths::confine(base + "/rootLink", "out"), std::nullopt);

    // An absent, relative or missing root confines nothing.
    EXPECT_EQ(Paths::confine("", "x"), std::nullopt);
    EXPECT_EQ(Paths::confine("root", "x"), std::nullopt);
    EXPECT_EQ(Paths::confine(base + "/missing", "x"), std::nullopt);
}

TEST(Paths, SafeChildNames)
{
    // "..." is a plain name, and a backslash is allowed here even though confine treats it as a
    // separator.
    for (const char* name : {"a", "a b.txt", ".hidden", "...", "a\\b"})
        EXPECT_TRUE(Paths::isSafeChildName(name)) << name;
    for (const QString& name :
        {QString(), QString("."), QString(".."), QString("a/b"), QString("/"), QString("a") + QChar(0)})
        EXPECT_FALSE(Paths::isSafeChildName(name)) << name.toStdString();
}

// An empty folder yields an empty result for any component, so a missing folder never turns into a
// relative path; repeated and trailing slashes collapse, so "/c//" plus "/a//b/" gives "/c/a/b".
TEST(Paths, JoinKeepsAnAbsentFolderAbsent)
{
    struct Case
    {
        const char *folder, *component, *expected;
    } cases[] = {
        {"", "Documents/", ""},
        {"", "x", ""},
        {"", "", ""},
        {"/c", "Documents/", "/c/Documents"},
        {"/c/", "Documents", "/c/Documents"},
        {"/c//", "/a//b/", "/c/a/b"},
        {"/", "x", "/x"},
        {"/c", "", "/c"},
        {"/c/", "", "/c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Paths::join(c.folder, c.component), QString(c.expected))
            << c.folder << " + " << c.component;
}

// From the rows: a trailing slash is ignored, "/" stays itself, and a leading dot alone gives no
// extension. ".a.png.thumbnail" has the extension "thumbnail". A trailing dot gives an empty
// extension, yet deletingPathExtension still removes that dot. In "/a//b" the parent is "/a",
// while deletingPathExtension leaves the doubled slash.
TEST(Paths, ComponentsAndExtensions)
{
    struct Case
    {
        const char *path, *last, *parent, *extension, *withoutExtension;
    } cases[] = {
        {"/tmp/scratch.tiff", "scratch.tiff", "/tmp", "tiff", "/tmp/scratch"},
        {"/tmp/a.tar.gz", "a.tar.gz", "/tmp", "gz", "/tmp/a.tar"},
        {"/tmp/lock/", "lock", "/tmp", "", "/tmp/lock"},
        {"/tmp", "tmp", "/", "", "/tmp"},
        {"/", "/", "/", "", "/"},
        {"", "", "", "", ""},
        {"scratch.tiff", "scratch.tiff", "", "tiff", "scratch"},
        {"/d.x/name", "name", "/d.x", "", "/d.x/name"},
        {"/a/.profile", ".profile", "/a", "", "/a/.profile"},
        {"/a/.a.png.thumbnail", ".a.png.thumbnail", "/a", "thumbnail", "/a/.a.png"},
        {"/a/Notes 1.", "Notes 1.", "/a", "", "/a/Notes 1"},
        {"/a/..", "..", "/a", "", "/a/.."},
        {"/a//b", "b", "/a", "", "/a//b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Paths::lastComponent(c.path), QString(c.last));
        EXPECT_EQ(Paths::deletingLastComponent(c.path), QString(c.parent));
        EXPECT_EQ(Paths::pathExtension(c.path), QString(c.extension));
        EXPECT_EQ(Paths::deletingPathExtension(c.path), QString(c.withoutExtension));
    }
}

// Names as the file system gives them turn into text and back into the same
// bytes, whether or not they are valid UTF-8; only the invalid ones are
// marked, and Qt's own encoding of them would name another file.
TEST(Paths, NamesThatAreNotUtf8KeepTheirBytes)
{
    struct Case
    {
        QByteArray bytes;
        bool undecodable;
    };
    const Case cases[] = {
        {"plain.txt", false},
        {"Gr\xc3\xbc\xc3\x9f"
         "e.txt",
            false},
        {"\xf0\x9f\x93\x84 page", false},
        {"bad\xffname.txt", true},
        {"\xef\xbf\xbd", false}, // U+FFFD spelled out: a name of its own
        {"\xed\xb2\x80", true}, // a surrogate's encoding is not UTF-8
        {"\xc0\xaf overlong", true},
        {"cut \xe2\x82", true},
        {"\x80\x80\x80", true},
        {"\xf4\x90\x80\x80 past Unicode", true},
    };
    for (const Case& c : cases) {
        const QString text = platform::Paths::decodeName(c.bytes);
        // Decoding and then encoding must give back the exact bytes, valid or not.
        EXPECT_EQ(platform::Paths::encodeName(text), c.bytes) << c.bytes.toHex().toStdString();
        EXPECT_EQ(platform::Paths::hasUndecodableBytes(text), c.undecodable) << c.bytes.toHex().toStdString();
        if (c.undecodable) {
            // For a name that is not valid UTF-8, Qt's own encoding would name a different file,
            // and displayName shows a replacement character.
            EXPECT_NE(QFile::encodeName(text), c.bytes);
            EXPECT_TRUE(platform::Paths::displayName(text).contains(QChar::ReplacementCharacter));
        } else {
            // Valid names decode exactly as QString::fromUtf8 does.
            EXPECT_EQ(text, QString::fromUtf8(c.bytes));
        }
    }
    // Two names that differ only where one is not UTF-8 stay apart.
    EXPECT_NE(platform::Paths::decodeName("bad\xffname"), platform::Paths::decodeName("bad\xef\xbf\xbdname"));
}
