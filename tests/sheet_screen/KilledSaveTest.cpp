// A grid save killed by a real kill of the grid tool, at the two moments that
// matter: while the sidecar is written under its hidden name (the sheet's
// file not yet replaced), and between the renames that give the sheet's file
// and then its sidecar their names; and the same save left whole. The next
// open never dresses the new sheet in the old formatting without a word,
// never loses the old pair, and a kill's temporary goes.
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include "foundation/HiddenTemporary.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {

// The hidden temporaries in the folder.
QStringList temporariesIn(const QString& folder)
{
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (platform::HiddenTemporary::parse(name))
            found.append(name);
    }
    return found;
}

// The file now at `path`: a replaced file is another inode.
ino_t inodeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The first child of `pid` (the program a wrapper started), 0 while none.
pid_t childOf(qint64 pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(children.readAll().split(' ').value(0).trimmed().toLongLong());
}

enum class KillMoment {
    WhileTheSidecarIsWritten, // its hidden temporary shows
    BetweenTheRenames, // the sheet's file has its new version, the sidecar not yet
    Never, // the save ends whole
};

const QStringList kEdit {
    QStringLiteral("--do"), QStringLiteral("click A1;type changed;return"), QStringLiteral("--save")};

class KilledSave : public ::testing::TestWithParam<KillMoment>
{
};

} // namespace

TEST_P(KilledSave, ASidecarLeftFromBeforeTheSheetsSaveIsNotAppliedSilently)
{
    const QString folder = testfiles::makeFolder(QStringLiteral("killed save"));
    QByteArray csv;
    for (int row = 0; row < 60000; ++row)
        csv += "1,2,3,4,5,6,7,8\n";
    const QString path = testfiles::makeFile(folder, QStringLiteral("big.csv"), csv);
    {
        // Opened and saved once: the sidecar is made.
        Spreadsheet sheet(QUrl::fromLocalFile(path));
        ASSERT_TRUE(sheet.open());
        ASSERT_TRUE(sheet.save(sheet.fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting));
    }
    const QString sidecar = folder + QStringLiteral("/.big.csv.metadata");
    const QByteArray sidecarBefore = testfiles::readFile(sidecar);
    ASSERT_FALSE(sidecarBefore.isEmpty());
    const ino_t sheetBefore = inodeOf(path);

    QProcess tool;
    pid_t victim = 0;
    if (GetParam() != KillMoment::BetweenTheRenames) {
        tool.start(QStringLiteral(SHEET_GRID), QStringList {path} + kEdit);
        ASSERT_TRUE(tool.waitForStarted());
        victim = pid_t(tool.processId());
    } else {
        // Each rename is held up after it is done, as on a slow disk, so that
        // the kill comes once the sheet's file has its new name and before
        // the sidecar is given its own.
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            GTEST_SKIP() << "strace is not installed";
        tool.start(strace,
            QStringList {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("-e"),
                QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
                QStringLiteral("inject=rename,renameat,renameat2:delay_exit=3s"), QStringLiteral("--"),
                QStringLiteral(SHEET_GRID), path}
                + kEdit);
        ASSERT_TRUE(tool.waitForStarted());
    }
    bool caught = false;
    while (GetParam() != KillMoment::Never && tool.state() != QProcess::NotRunning) {
        const bool reached = GetParam() == KillMoment::WhileTheSidecarIsWritten
            ? !temporariesIn(folder).isEmpty()
            : inodeOf(path) != sheetBefore;
        if (reached) {
            if (!victim)
                victim = childOf(tool.processId());
            if (victim > 0 && ::kill(victim, SIGKILL) == 0)
                caught = true;
            break;
        }
        QThread::usleep(200);
    }
    tool.waitForFinished(60000);
    const QString errors = QString::fromLocal8Bit(tool.readAllStandardError());
    if (!caught && errors.contains(QStringLiteral("ptrace"), Qt::CaseInsensitive))
        GTEST_SKIP() << "strace may not trace here: " << errors.toStdString();
    if (GetParam() == KillMoment::Never) {
        ASSERT_EQ(tool.exitCode(), 0) << errors.toStdString();
        EXPECT_FALSE(QFile::exists(sidecar + QStringLiteral(".saving")));
    } else {
        ASSERT_TRUE(caught) << "the save ended before the kill's moment could be caught";
        ASSERT_EQ(testfiles::readFile(sidecar), sidecarBefore);
    }
    // The save's mark is not left behind.
    EXPECT_FALSE(QFile::exists(sidecar + QStringLiteral(".saving")));

    Spreadsheet reopened(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reopened.open());
    const QString notice = reopened.takeOpenNotice();
    if (GetParam() == KillMoment::WhileTheSidecarIsWritten) {
        // Nothing was replaced: the old pair stays a pair, nothing to tell.
        EXPECT_EQ(testfiles::readFile(path), csv);
        EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
        EXPECT_EQ(testfiles::readFile(sidecar), sidecarBefore);
        EXPECT_FALSE(QFile::exists(sidecar + QStringLiteral(".earlier")));
    } else if (GetParam() == KillMoment::Never) {
        EXPECT_TRUE(testfiles::readFile(path).startsWith("1changed,2,3"));
        EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
        EXPECT_NE(testfiles::readFile(sidecar), sidecarBefore);
        EXPECT_FALSE(QFile::exists(sidecar + QStringLiteral(".earlier")));
    } else {
        // The save is finished: the new sheet opens with its new formatting,
        // which the user made and saved, and there is nothing to tell.
        EXPECT_TRUE(testfiles::readFile(path).startsWith("1changed,2,3"));
        EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
        EXPECT_NE(testfiles::readFile(sidecar), sidecarBefore);
        EXPECT_FALSE(QFile::exists(sidecar + QStringLiteral(".earlier")));
    }

    // A killed writer's temporary is stale: it goes when the folder is shown
    // (a kill between the renames was settled by the open).
    EXPECT_EQ(platform::HiddenTemporary::removeStale(folder),
        GetParam() == KillMoment::WhileTheSidecarIsWritten ? 1 : 0);
    EXPECT_TRUE(temporariesIn(folder).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledSave,
    ::testing::Values(KillMoment::WhileTheSidecarIsWritten, KillMoment::BetweenTheRenames, KillMoment::Never),
    [](const ::testing::TestParamInfo<KillMoment>& info) {
        switch (info.param) {
        case KillMoment::WhileTheSidecarIsWritten:
            return std::string("WhileTheSidecarIsWritten");
        case KillMoment::BetweenTheRenames:
            return std::string("BetweenTheRenames");
        case KillMoment::Never:
            break;
        }
        return std::string("Never");
    });
