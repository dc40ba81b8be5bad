// A grid save killed between the sheet's file and its sidecar, by a real
// kill of the grid tool: the next open never dresses the new sheet in the
// old formatting without a word, and the kill's temporary goes.
#include <csignal>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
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

} // namespace

TEST(KilledSave, ASidecarLeftFromBeforeTheSheetsSaveIsNotAppliedSilently)
{
    const QString folder = testfiles::makeFolder(QStringLiteral("killed save"));
    QByteArray csv;
    for (int row = 0; row < 60000; ++row)
        csv += "1,2,3,4,5,6,7,8\n";
    const QString path = testfiles::makeFile(folder, QStringLiteral("big.csv"), csv);
    {
        // Opened once, as the browser opens it: the sidecar is made.
        Spreadsheet sheet(QUrl::fromLocalFile(path));
        ASSERT_TRUE(sheet.open());
    }
    const QString sidecar = folder + QStringLiteral("/.big.csv.metadata");
    const QByteArray sidecarBefore = testfiles::readFile(sidecar);
    ASSERT_FALSE(sidecarBefore.isEmpty());

    // The sidecar is written after the sheet's file: the kill comes when its
    // temporary shows, with the sheet's file replaced already.
    QProcess tool;
    tool.start(QStringLiteral(SHEET_GRID),
        {path, QStringLiteral("--do"), QStringLiteral("click A1;type changed;return"),
            QStringLiteral("--save")});
    ASSERT_TRUE(tool.waitForStarted());
    bool caught = false;
    while (tool.state() != QProcess::NotRunning) {
        if (!temporariesIn(folder).isEmpty()) {
            ::kill(pid_t(tool.processId()), SIGKILL);
            caught = true;
            break;
        }
        QThread::usleep(200);
    }
    tool.waitForFinished();
    ASSERT_TRUE(caught) << "the save ended before its sidecar could be caught";
    ASSERT_TRUE(testfiles::readFile(path).startsWith("1changed,2,3"));
    ASSERT_EQ(testfiles::readFile(sidecar), sidecarBefore);

    Spreadsheet reopened(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reopened.open());
    const QString notice = reopened.takeOpenNotice();
    EXPECT_TRUE(notice.contains(QStringLiteral("cut short"))) << notice.toStdString();
    EXPECT_EQ(testfiles::readFile(sidecar + QStringLiteral(".earlier")), sidecarBefore);
    EXPECT_NE(testfiles::readFile(sidecar), sidecarBefore);

    // The killed writer's temporary is stale: it goes when the folder is shown.
    EXPECT_EQ(platform::HiddenTemporary::removeStale(folder), 1);
    EXPECT_TRUE(temporariesIn(folder).isEmpty());
}
