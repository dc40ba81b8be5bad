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
        QStringLiteral(".report.txt.") + gone + QStringLiteral("-01234567.original"),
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
