#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include "foundation/HiddenTemporary.h"
#include "support/TestEnvironment.h"

// Only the temporaries whose writer has ended go; the user's files, however
// alike, and those of a running writer stay.
TEST(HiddenTemporary, OnlyTemporariesOfEndedWritersAreRemoved)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForFinished());
    const QString gone = QString::number(ended.processId());
    const QString running = QString::number(::getpid());

    const QString folder = testsupport::tempFolder() + QStringLiteral("/temporaries");
    const QStringList removed {
        QStringLiteral(".movie.mp4.") + gone + QStringLiteral("-0a1b2c3d.part"),
        QStringLiteral("..data.csv.metadata.") + gone + QStringLiteral("-ffffffff.tmp"),
    };
    const QStringList kept {
        QStringLiteral(".movie.mp4.") + running + QStringLiteral("-0a1b2c3d.part"),
        QStringLiteral("movie.mp4.") + gone + QStringLiteral("-0a1b2c3d.part"), // not hidden
        QStringLiteral(".movie.mp4.") + gone + QStringLiteral("-0A1B2C3D.part"),
        QStringLiteral(".movie.mp4.") + gone + QStringLiteral(".part"),
        QStringLiteral(".notes.txt.part"),
        QStringLiteral(".data.csv.metadata"),
    };
    for (const QString& name : removed + kept)
        testsupport::writeFile(folder + QLatin1Char('/') + name, "x");
    QDir().mkpath(
        folder + QLatin1Char('/') + QStringLiteral(".Parts.") + gone + QStringLiteral("-00000000.part/in"));

    EXPECT_EQ(platform::HiddenTemporary::removeStale(folder), removed.size() + 1);
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList expected = kept;
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);

    // The names made are of this form, within a name's 255 bytes.
    const QString made = platform::HiddenTemporary::pathBeside(
        folder + QLatin1Char('/') + QString(250, u'é'), QStringLiteral("part"));
    qint64 writer = 0;
    EXPECT_TRUE(platform::HiddenTemporary::parse(made.mid(folder.size() + 1), &writer));
    EXPECT_EQ(writer, ::getpid());
    EXPECT_LE(QFile::encodeName(made.mid(folder.size() + 1)).size(), 255);
}

// A Save As that keeps the old contents copies them aside first; cut short,
// that copy may be all that is left of them. It is given back, never just
// removed: under its file's name when that is free, beside the file under a
// name the user sees when the file holds other bytes; it goes only when the
// file holds the same bytes.
TEST(HiddenTemporary, AKeptOriginalOfAnEndedWriterIsGivenBack)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const QString kept
        = QStringLiteral(".") + QString::number(ended.processId()) + QStringLiteral("-01234567.original");
    ASSERT_TRUE(ended.waitForFinished());
    const QString folder = testsupport::tempFolder() + QStringLiteral("/originals");

    struct Case
    {
        const char* label;
        const char* file; // empty: none
        const char* name; // of the file
        QStringList expected; // the folder afterwards
        const char* given; // the name holding the original afterwards; empty: none
    };
    const Case cases[] = {
        {"file gone", "", "report.txt", {QStringLiteral("report.txt")}, "report.txt"},
        {"file the same", "old text", "report.txt", {QStringLiteral("report.txt")}, ""},
        {"file changed", "new text", "report.txt",
            {QStringLiteral("report (original).txt"), QStringLiteral("report.txt")}, "report (original).txt"},
        {"companion changed", "new text", ".data.csv.metadata",
            {QStringLiteral(".data.csv.metadata"), QStringLiteral("..data.csv.metadata") + kept}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(folder).removeRecursively();
        const QString name = QString::fromUtf8(c.name);
        testsupport::writeFile(folder + QStringLiteral("/.") + name + kept, "old text");
        if (*c.file)
            testsupport::writeFile(folder + QLatin1Char('/') + name, c.file);
        platform::HiddenTemporary::removeStale(folder);
        QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(left, expected);
        if (*c.given) {
            QFile given(folder + QLatin1Char('/') + QString::fromUtf8(c.given));
            ASSERT_TRUE(given.open(QIODevice::ReadOnly));
            EXPECT_EQ(given.readAll(), QByteArray("old text"));
        }
        if (*c.file) {
            QFile file(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray(c.file));
        }
    }
}
