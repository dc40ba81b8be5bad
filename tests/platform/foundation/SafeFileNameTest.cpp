/*
 * Tests for platform::safeFileName, which turns a name from elsewhere into one name for a single
 * folder entry: slashes, backslashes and control characters become '_', a leading dot becomes '_',
 * and an empty name becomes "_". Long names are cut to kMaxFileNameBytes of UTF-8, keeping the
 * extension and whole characters. The last test checks ReplacingFile::commitWithoutReplacing,
 * which commits under another free name and leaves an existing target alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "foundation/SafeFileName.h"
#include "support/TestEnvironment.h"

using platform::safeFileName;

namespace {

TEST(SafeFileName, RemoteNamesBecomeOneSafeName)
{
    // Trace "../../x": the leading '.' becomes '_' and each '/' becomes '_', giving "_._.._x". In
    // the control case the tab, newline, NUL, 0x7F and 0x85 each become one '_'.
    const struct
    {
        QString remote;
        QString safe;
    } cases[] = {
        {QStringLiteral("a.txt"), QStringLiteral("a.txt")},
        {QStringLiteral("../../x"), QStringLiteral("_._.._x")},
        {QStringLiteral("a\\b"), QStringLiteral("a_b")},
        {QStringLiteral("a/b"), QStringLiteral("a_b")},
        {QStringLiteral(".bashrc"), QStringLiteral("_bashrc")},
        {QStringLiteral(".."), QStringLiteral("_.")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QString(), QStringLiteral("_")},
        {QStringLiteral("tab\there\nnul") + QChar(0) + QStringLiteral("end") + QChar(0x7f) + QChar(0x85),
            QStringLiteral("tab_here_nul_end__")},
        {QStringLiteral("Résumé 日本.pdf"), QStringLiteral("Résumé 日本.pdf")},
    };
    for (const auto& c : cases) {
        const QString safe = safeFileName(c.remote);
        EXPECT_EQ(safe, c.safe) << c.remote.toStdString();
        // Every result must also pass isSafeChildName.
        EXPECT_TRUE(platform::Paths::isSafeChildName(safe));
    }
}

TEST(SafeFileName, LongNamesKeepTheirExtensionWithin255Bytes)
{
    // 300 'a's plus ".txt" is 304 bytes; the result is exactly the limit and ends in "a.txt", so
    // the cut falls in the stem and the extension is kept.
    const QString ascii = safeFileName(QString(300, u'a') + QStringLiteral(".txt"));
    EXPECT_EQ(ascii.toUtf8().size(), platform::kMaxFileNameBytes);
    EXPECT_TRUE(ascii.endsWith(QStringLiteral("a.txt")));

    // Multi-byte characters are never cut in half.
    const QString wide = safeFileName(QString(200, QChar(0x65e5)) + QStringLiteral(".csv"));
    EXPECT_LE(wide.toUtf8().size(), platform::kMaxFileNameBytes);
    EXPECT_TRUE(wide.endsWith(QStringLiteral(".csv")));
    EXPECT_EQ(QString::fromUtf8(wide.toUtf8()), wide);
    // 100 emoji, each 4 UTF-8 bytes and two UTF-16 units; an even length shows no surrogate pair
    // was split.
    const QString emoji = safeFileName(QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100));
    EXPECT_LE(emoji.toUtf8().size(), platform::kMaxFileNameBytes);
    EXPECT_EQ(emoji.size() % 2, 0);

    // The disk takes it.
    QFile file(testsupport::tempFolder() + u'/' + ascii);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(ReplacingFileWithoutReplacing, TakesTheNextFreeNameAndNeverReplaces)
{
    const QString folder = testsupport::tempFolder();
    const QString target = folder + QStringLiteral("/a.txt");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    platform::ReplacingFile file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new", 3));
    QString finalPath;
    // The callback supplies the other name to use, and finalPath reports where the contents went.
    ASSERT_TRUE(file.commitWithoutReplacing(
        [folder](const QString&) { return folder + QStringLiteral("/a 1.txt"); }, &finalPath));
    EXPECT_EQ(finalPath, folder + QStringLiteral("/a 1.txt"));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    // Two files, the kept "a.txt" and "a 1.txt": no temporary is left.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary file left
}

} // namespace
