// Saves that meet the disk's own faults, run through the tools that drive the
// editors as a user does: a flush that fails (libfiu, strace), a kill at the
// rename, names at the 255-byte limit, and a file whose group, ACL and
// extended attributes another user set.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/HiddenTemporary.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ProgramRun;

// The names in the folder, hidden ones too.
QStringList namesBeside(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The tool run under `wrapper` (a fault injector or another user), with its
// own home so that it writes nothing of the test's.
ProgramRun runWrapped(
    const QStringList& wrapper, const QString& tool, const QStringList& arguments, const QString& home = {})
{
    QStringList command = wrapper + QStringList {tool} + arguments;
    QProcess process;
    if (!home.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        environment.insert(QStringLiteral("TMPDIR"), home);
        process.setProcessEnvironment(environment);
    }
    process.start(command.takeFirst(), command);
    ProgramRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString straceProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("strace"));
}

const QStringList kTypeAndSave {
    QStringLiteral("select=0,0"), QStringLiteral("type=Edited "), QStringLiteral("save")};

struct FailedSync
{
    const char* label;
    QStringList wrapper;
    const char* reason; // in the alert's message, when the injector sets one
};

void PrintTo(const FailedSync& injector, std::ostream* out)
{
    *out << injector.label;
}

class FailedSyncTest : public ::testing::TestWithParam<FailedSync>
{
};

} // namespace

// The file's own flush fails: the save stops, the old file keeps its name and
// its bytes, the user is told, and no temporary stays; in the text editor and
// in the grid.
TEST_P(FailedSyncTest, AFailedFlushKeepsTheOldFileAndSaysWhy)
{
    const QString program = GetParam().wrapper.first();
    if (QStandardPaths::findExecutable(program).isEmpty())
        GTEST_SKIP() << program.toStdString() << " is not installed";
    struct Editor
    {
        const char* tool;
        const char* name;
        QByteArray old;
        QStringList commands;
    };
    const Editor editors[] = {
        {EDIT_TEXT, "notes.txt", "the notes as they were\n", kTypeAndSave},
        {SHEET_GRID, "budget.csv", "1,2,3\n4,5,6\n",
            {QStringLiteral("--do"), QStringLiteral("click A1;type changed;return"),
                QStringLiteral("--save")}},
    };
    for (const Editor& editor : editors) {
        const QString folder
            = testfiles::makeFolder(QStringLiteral("failed sync %1").arg(QLatin1String(editor.name)));
        const QString path = testfiles::makeFile(folder, QString::fromLatin1(editor.name), editor.old);

        const ProgramRun edit = runWrapped(
            GetParam().wrapper, QString::fromLatin1(editor.tool), QStringList {path} + editor.commands);
        if (edit.errors.contains(QStringLiteral("ptrace")))
            GTEST_SKIP() << "strace may not trace here";
        EXPECT_EQ(edit.exitCode, 1) << editor.name << edit.output.toStdString() << edit.errors.toStdString();
        EXPECT_TRUE(edit.output.startsWith(QStringLiteral("alert "))) << edit.output.toStdString();
        EXPECT_TRUE(edit.errors.contains(QString::fromLatin1(editor.name) + QStringLiteral("”")))
            << edit.errors.toStdString();
        EXPECT_TRUE(edit.errors.contains(QString::fromLatin1(GetParam().reason)))
            << edit.errors.toStdString();
        EXPECT_EQ(testfiles::readFile(path), editor.old) << editor.name;
        for (const QString& name : namesBeside(folder))
            EXPECT_FALSE(platform::HiddenTemporary::parse(name)) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Injectors, FailedSyncTest,
    ::testing::Values(FailedSync {"libfiu",
                          {QStringLiteral("fiu-run"), QStringLiteral("-x"), QStringLiteral("-c"),
                              QStringLiteral("enable name=posix/io/sync/fsync"), QStringLiteral("-c"),
                              QStringLiteral("enable name=posix/io/sync/fdatasync")},
                          ""},
        FailedSync {"strace",
            {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=fsync,fdatasync"),
                QStringLiteral("-e"), QStringLiteral("inject=fsync,fdatasync:error=EIO"),
                QStringLiteral("--")},
            "Input/output error"}),
    [](const ::testing::TestParamInfo<FailedSync>& info) { return std::string(info.param.label); });

// The rename is done but the folder's flush fails: the file has its new
// contents (the rename cannot be taken back), and the user is told that they
// may not be on the disk.
TEST(DurableSaveTest, AFailedFolderFlushAfterTheRenameIsTold)
{
    if (straceProgram().isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString folder = testfiles::makeFolder(QStringLiteral("failed folder sync"));
    const QString notes = testfiles::makeFile(folder, QStringLiteral("notes.txt"), "notes\n");
    // The save's second flush is the folder's (the first is the file's).
    const ProgramRun edit = runWrapped(
        {straceProgram(), QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
            QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=fsync"),
            QStringLiteral("-e"), QStringLiteral("inject=fsync:error=EIO:when=2"), QStringLiteral("--")},
        QStringLiteral(EDIT_TEXT), QStringList {notes} + kTypeAndSave);
    if (edit.errors.contains(QStringLiteral("ptrace")))
        GTEST_SKIP() << "strace may not trace here";
    EXPECT_EQ(edit.exitCode, 1) << edit.output.toStdString() << edit.errors.toStdString();
    EXPECT_TRUE(edit.errors.contains(QStringLiteral("folder"))
        && edit.errors.contains(QStringLiteral("Input/output error")))
        << edit.errors.toStdString();
    EXPECT_EQ(testfiles::readFile(notes), "Edited notes\n");
}

// Killed at the rename that would give the new contents their name: the old
// file stays, and what the save left is a temporary under the one hidden name
// the folder's sweep knows, so nothing of it stays once the folder is shown.
TEST(DurableSaveTest, ASaveKilledAtItsRenameLeavesNothingTheSweepMisses)
{
    if (straceProgram().isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString folder = testfiles::makeFolder(QStringLiteral("killed at rename"));
    const QByteArray old = "the notes as they were\n";
    const QString notes = testfiles::makeFile(folder, QStringLiteral("Notes.txt"), old);
    const QStringList before = namesBeside(folder);
    const ProgramRun edit = runWrapped(
        {straceProgram(), QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
            QStringLiteral("/dev/null"), QStringLiteral("-e"),
            QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
            QStringLiteral("inject=rename,renameat,renameat2:signal=KILL:when=1"), QStringLiteral("--")},
        QStringLiteral(EDIT_TEXT), QStringList {notes} + kTypeAndSave);
    if (edit.errors.contains(QStringLiteral("ptrace")))
        GTEST_SKIP() << "strace may not trace here";
    ASSERT_NE(edit.exitCode, 0) << "the save ended before its rename was reached";
    EXPECT_EQ(testfiles::readFile(notes), old);
    const QStringList left = namesBeside(folder);
    ASSERT_EQ(left.size(), before.size() + 1) << left.join(QLatin1Char(' ')).toStdString();
    platform::HiddenTemporary::removeStale(folder);
    EXPECT_EQ(namesBeside(folder), before);
}

// Names of 249 to 255 bytes, which copies, downloads and renames make: the
// save's temporary name fits however long the file's own is.
TEST(DurableSaveTest, AFileWithTheLongestNameSavesInPlace)
{
    const QString folder = testfiles::makeFolder(QStringLiteral("long names"));
    for (const int bytes : {249, 250, 255}) {
        // Two-byte letters too, so that shortening never splits one.
        const QString name = QString(bytes - 8, QLatin1Char('n')) + QStringLiteral("éé.txt");
        ASSERT_EQ(QFile::encodeName(name).size(), bytes);
        const QString notes = testfiles::makeFile(folder, name, "notes\n");
        const ProgramRun edit
            = testsupport::runProgram(QStringLiteral(EDIT_TEXT), QStringList {notes} + kTypeAndSave);
        EXPECT_EQ(edit.exitCode, 0) << bytes << edit.output.toStdString() << edit.errors.toStdString();
        EXPECT_EQ(testfiles::readFile(notes), "Edited notes\n") << bytes;
        EXPECT_EQ(namesBeside(folder).size(), 1) << bytes;
        QFile::remove(notes);
    }
}

// A sheet with formatting of its own, named so that its sidecar's name
// (".<name>.metadata") would not fit: the save is refused before either file
// is written, saying why, and the sheet keeps its bytes (it used to be
// replaced while the save failed).
TEST(DurableSaveTest, ASheetWhoseSidecarCannotBeNamedIsRefusedBeforeAnyWrite)
{
    const QString folder = testfiles::makeFolder(QStringLiteral("long sheet names"));
    const QByteArray csv = "1,2,3\n4,5,6\n";
    for (const int bytes : {246, 248}) {
        const QString name = QString(bytes - 4, QLatin1Char('s')) + QStringLiteral(".csv");
        const QString sheet = testfiles::makeFile(folder, name, csv);
        const QStringList before = namesBeside(folder);
        const ProgramRun save = testsupport::runProgram(QStringLiteral(SHEET_GRID),
            {sheet, QStringLiteral("--do"),
                QStringLiteral("click A1;type changed;return;click A1;foreground 3"),
                QStringLiteral("--save")},
            120000);
        EXPECT_EQ(save.exitCode, 1) << bytes << save.output.toStdString();
        EXPECT_TRUE(save.output.startsWith(QStringLiteral("alert "))) << save.output.toStdString();
        EXPECT_TRUE(save.errors.contains(QStringLiteral("too long"))) << save.errors.toStdString();
        EXPECT_EQ(testfiles::readFile(sheet), csv) << bytes;
        EXPECT_EQ(namesBeside(folder), before) << bytes;
        QFile::remove(sheet);
    }
}

namespace {

// Runs a command as the user `nobody`, in the supplementary groups given.
QStringList asNobody(const QStringList& groups)
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
        groups.isEmpty() ? QStringLiteral("--clear-groups")
                         : QStringLiteral("--groups=") + groups.join(QLatin1Char(',')),
        QStringLiteral("--")};
}

QByteArray attribute(const QString& path, const char* name)
{
    char value[256];
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray("<none>") : QByteArray(value, int(size));
}

QString aclOf(const QString& path)
{
    return testsupport::runProgram(QStringLiteral("getfacl"),
        {QStringLiteral("--omit-header"), QStringLiteral("--absolute-names"), path})
        .output;
}

gid_t groupOf(const QString& path)
{
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_gid;
}

} // namespace

// Another user's save of a file with a group, an ACL entry and an extended
// attribute: all of them are the new file's too. A group the saving user may
// not give is not handed to another group: the new file gives the group no
// access.
TEST(DurableSaveTest, ASaveKeepsTheGroupTheAclAndTheExtendedAttributes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's save needs root to start it";
    for (const char* tool : {"setpriv", "setfacl", "getfacl"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    // A folder the second user may write, outside the test's private one.
    QTemporaryDir place(QStringLiteral("/tmp/folivant-attributes-XXXXXX"));
    ASSERT_TRUE(place.isValid());
    const QString folder = place.path();
    const QString home = folder + QStringLiteral("/home");
    QDir().mkpath(home);
    for (const QString& path : {folder, home})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const gid_t daemonGroup = 1; // "daemon" on Debian

    struct Case
    {
        const char* label;
        QStringList groups; // the saving user's
        gid_t group; // the saved file's
    };
    const Case cases[] = {
        {"a member of the file's group", {QStringLiteral("1")}, daemonGroup},
        {"not a member", {}, 65534},
    };
    for (const Case& c : cases) {
        const QString notes = folder + QStringLiteral("/notes.txt");
        testfiles::writeFile(notes, "notes\n");
        ASSERT_EQ(::chown(QFile::encodeName(notes).constData(), 65534, daemonGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(notes).constData(), 0640), 0);
        if (::setxattr(QFile::encodeName(notes).constData(), "user.note", "kept", 4, 0) != 0)
            GTEST_SKIP() << "the file system here takes no user attributes";
        ASSERT_EQ(testsupport::runProgram(QStringLiteral("setfacl"),
                      {QStringLiteral("-m"), QStringLiteral("user:daemon:r"), notes})
                      .exitCode,
            0);
        const QString aclBefore = aclOf(notes);
        ASSERT_TRUE(aclBefore.contains(QStringLiteral("user:daemon:r--"))) << aclBefore.toStdString();

        const ProgramRun edit = runWrapped(
            asNobody(c.groups), QStringLiteral(EDIT_TEXT), QStringList {notes} + kTypeAndSave, home);
        ASSERT_EQ(edit.exitCode, 0) << c.label << edit.output.toStdString() << edit.errors.toStdString();
        ASSERT_EQ(testfiles::readFile(notes), "Edited notes\n") << c.label;
        EXPECT_EQ(attribute(notes, "user.note"), "kept") << c.label;
        EXPECT_TRUE(aclOf(notes).contains(QStringLiteral("user:daemon:r--")))
            << c.label << aclOf(notes).toStdString();
        EXPECT_EQ(groupOf(notes), c.group) << c.label;
        if (c.group == daemonGroup)
            EXPECT_EQ(aclOf(notes), aclBefore) << c.label;
        else
            EXPECT_FALSE(aclOf(notes).contains(QStringLiteral("group::r")))
                << c.label << aclOf(notes).toStdString();
        QFile::remove(notes);
    }
}

// A rich-text package saved with a kill at each call that changes the folder
// (the package's renames, the removal of the old one, the flushes): the
// package is always there whole, old or new, and what a kill left is swept
// when the folder is shown. Two renames used to leave no package at all.
TEST(DurableSaveTest, APackageSaveKilledAtAnyStepLeavesTheOldOrTheNewPackage)
{
    if (straceProgram().isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString folder = testfiles::makeFolder(QStringLiteral("killed package"));
    const QString package = folder + QStringLiteral("/Notes.rtfd");
    const QByteArray old = "{\\rtf1\\ansi hello}";
    int kills = 0;
    for (const char* call : {"rename", "renameat2", "unlinkat", "rmdir", "fsync", "mkdir"}) {
        for (int when = 1; when < 20; ++when) {
            QDir(folder).removeRecursively();
            testfiles::makeFile(folder, QStringLiteral("Notes.rtfd/TXT.rtf"), old);
            const ProgramRun edit = runWrapped(
                {straceProgram(), QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                    QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=%1").arg(call),
                    QStringLiteral("-e"), QStringLiteral("inject=%1:signal=KILL:when=%2").arg(call).arg(when),
                    QStringLiteral("--")},
                QStringLiteral(EDIT_TEXT),
                {package, QStringLiteral("select=0,0"), QStringLiteral("type=X"), QStringLiteral("save")});
            if (edit.errors.contains(QStringLiteral("ptrace")))
                GTEST_SKIP() << "strace may not trace here";
            const QByteArray text = testfiles::readFile(package + QStringLiteral("/TXT.rtf"));
            const std::string where = std::string(call) + " #" + std::to_string(when);
            EXPECT_TRUE(text == old || text.contains("Xhello")) << where << ": " << text.toStdString();
            platform::HiddenTemporary::removeStale(folder);
            const QStringList left
                = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
            EXPECT_TRUE(left == QStringList {QStringLiteral("Notes.rtfd")}
                || left == (QStringList {QStringLiteral(".Notes.txt"), QStringLiteral("Notes.rtfd")}))
                << where << ": " << left.join(QLatin1Char(' ')).toStdString();
            if (edit.exitCode == 0)
                break; // the save ran whole: no more calls to stop at
            ++kills;
        }
    }
    EXPECT_GE(kills, 5);
}

namespace {

// The tool run under strace with one call made to fail or to kill it.
ProgramRun runInjected(
    const QString& calls, const QString& injection, const QString& tool, const QStringList& arguments)
{
    return runWrapped(
        {straceProgram(), QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
            QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=%1").arg(calls),
            QStringLiteral("-e"), QStringLiteral("inject=%1:%2").arg(calls, injection), QStringLiteral("--")},
        tool, arguments);
}

unsigned modeOf(const QString& path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

// A save killed while its new contents are under their hidden name: what it
// left is no more readable than the file it was replacing (a private diary
// used to sit readable by all under the temporary's name).
TEST(DurableSaveTest, ASaveKilledWhileWritingLeavesNothingWiderThanTheFile)
{
    if (straceProgram().isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString folder = testfiles::makeFolder(QStringLiteral("private file"));
    const QString diary = testfiles::makeFile(folder, QStringLiteral("Diary.txt"), "dear diary\n");
    for (const char* call : {"fchmod", "fsync"}) {
        ASSERT_EQ(::chmod(QFile::encodeName(diary).constData(), 0600), 0);
        const ProgramRun edit = runInjected(QString::fromLatin1(call), QStringLiteral("signal=KILL:when=1"),
            QStringLiteral(EDIT_TEXT), QStringList {diary} + kTypeAndSave);
        if (edit.errors.contains(QStringLiteral("ptrace")))
            GTEST_SKIP() << "strace may not trace here";
        EXPECT_NE(edit.exitCode, 0) << call;
        EXPECT_EQ(testfiles::readFile(diary), "dear diary\n") << call;
        int temporaries = 0;
        for (const QString& name : namesBeside(folder)) {
            if (!platform::HiddenTemporary::parse(name))
                continue;
            ++temporaries;
            EXPECT_EQ(modeOf(folder + QLatin1Char('/') + name) & ~0600u, 0u)
                << call << ": " << name.toStdString() << " " << std::oct
                << modeOf(folder + QLatin1Char('/') + name);
        }
        EXPECT_EQ(temporaries, 1) << call;
        platform::HiddenTemporary::removeStale(folder);
    }
}

// Saves the file must not take: one its mode makes read-only (root, who may
// write anything, included), one with a second name that would keep the old
// text. Each is refused with its reason, and the file, its mode and its
// other name stay as they were.
TEST(DurableSaveTest, AReadOnlyOrHardLinkedFileIsRefusedAndKept)
{
    struct Case
    {
        const char* label;
        unsigned mode;
        bool linked;
        const char* reason;
    };
    const Case cases[] = {
        {"read-only", 0444, false, "read-only"},
        {"two names", 0644, true, "hard links"},
    };
    for (const Case& c : cases) {
        const QString folder
            = testfiles::makeFolder(QStringLiteral("refused %1").arg(QLatin1String(c.label)));
        const QString notes = testfiles::makeFile(folder, QStringLiteral("Notes.txt"), "notes\n");
        const QString other = folder + QStringLiteral("/Other name.txt");
        if (c.linked)
            ASSERT_EQ(::link(QFile::encodeName(notes).constData(), QFile::encodeName(other).constData()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(notes).constData(), c.mode), 0);
        const ProgramRun edit
            = testsupport::runProgram(QStringLiteral(EDIT_TEXT), QStringList {notes} + kTypeAndSave);
        EXPECT_EQ(edit.exitCode, 1) << c.label << edit.output.toStdString();
        EXPECT_TRUE(edit.output.startsWith(QStringLiteral("alert "))) << c.label << edit.output.toStdString();
        EXPECT_TRUE(edit.errors.contains(QString::fromLatin1(c.reason)))
            << c.label << edit.errors.toStdString();
        EXPECT_EQ(testfiles::readFile(notes), "notes\n") << c.label;
        EXPECT_EQ(modeOf(notes), c.mode) << c.label;
        if (c.linked) {
            EXPECT_EQ(testfiles::readFile(other), "notes\n") << c.label;
            struct stat st = {};
            ::stat(QFile::encodeName(notes).constData(), &st);
            EXPECT_EQ(st.st_nlink, 2u) << c.label;
        }
        for (const QString& name : namesBeside(folder))
            EXPECT_FALSE(platform::HiddenTemporary::parse(name)) << c.label << name.toStdString();
    }
}

// The file's mode or an extended attribute (an ACL is one) cannot be given to
// the new contents: the save stops and the old file stays with all of them,
// rather than coming back with wider access ("saved").
TEST(DurableSaveTest, AModeOrAttributeThatCannotBeCarriedStopsTheSave)
{
    if (straceProgram().isEmpty())
        GTEST_SKIP() << "strace is not installed";
    for (const char* call : {"fchmod", "fsetxattr"}) {
        const QString folder
            = testfiles::makeFolder(QStringLiteral("not carried %1").arg(QLatin1String(call)));
        const QString notes = testfiles::makeFile(folder, QStringLiteral("Notes.txt"), "notes\n");
        ASSERT_EQ(::chmod(QFile::encodeName(notes).constData(), 0640), 0);
        if (::setxattr(QFile::encodeName(notes).constData(), "user.note", "kept", 4, 0) != 0)
            GTEST_SKIP() << "the file system here takes no user attributes";
        const ProgramRun edit = runInjected(QString::fromLatin1(call), QStringLiteral("error=EIO"),
            QStringLiteral(EDIT_TEXT), QStringList {notes} + kTypeAndSave);
        if (edit.errors.contains(QStringLiteral("ptrace")))
            GTEST_SKIP() << "strace may not trace here";
        EXPECT_EQ(edit.exitCode, 1) << call << edit.output.toStdString();
        EXPECT_TRUE(edit.errors.contains(QStringLiteral("Input/output error")))
            << call << edit.errors.toStdString();
        EXPECT_EQ(testfiles::readFile(notes), "notes\n") << call;
        EXPECT_EQ(modeOf(notes), 0640u) << call;
        EXPECT_EQ(attribute(notes, "user.note"), "kept") << call;
        for (const QString& name : namesBeside(folder))
            EXPECT_FALSE(platform::HiddenTemporary::parse(name)) << call << name.toStdString();
    }
}

// A sheet saved with new contents and new formatting, killed at each call
// that puts files in place or on the disk: once the folder is swept, the
// sheet and its formatting are both the old ones or both the new ones (a
// kill between the two renames used to pair the new sheet with the old
// formatting, which the next open then set aside).
TEST(DurableSaveTest, ASheetAndItsFormattingStayOnePairAtEveryKill)
{
    if (straceProgram().isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString folder = testfiles::makeFolder(QStringLiteral("killed sheet"));
    const QString sheet = folder + QStringLiteral("/Budget.csv");
    const QString sidecar = folder + QStringLiteral("/.Budget.csv.metadata");
    // The pair as it was: A1 in colour 2.
    testfiles::writeFile(sheet, "1,2\n3,4\n");
    const ProgramRun first = testsupport::runProgram(QStringLiteral(SHEET_GRID),
        {sheet, QStringLiteral("--do"), QStringLiteral("click A1;foreground 2"), QStringLiteral("--save")},
        120000);
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    const QByteArray oldSheet = testfiles::readFile(sheet);
    const QByteArray oldSidecar = testfiles::readFile(sidecar);
    ASSERT_TRUE(oldSidecar.contains("foreground=\"2\"")) << oldSidecar.left(300).toStdString();

    int kills = 0;
    for (const char* calls : {"rename,renameat,renameat2", "fsync,fdatasync", "unlink,unlinkat"}) {
        for (int when = 1; when < 12; ++when) {
            QDir(folder).removeRecursively();
            testfiles::makeFile(folder, QStringLiteral("Budget.csv"), oldSheet);
            testfiles::writeFile(sidecar, oldSidecar);
            const ProgramRun save = runInjected(QString::fromLatin1(calls),
                QStringLiteral("signal=KILL:when=%1").arg(when), QStringLiteral(SHEET_GRID),
                {sheet, QStringLiteral("--do"),
                    QStringLiteral("click A1;type changed;return;click A1;foreground 3"),
                    QStringLiteral("--save")});
            if (save.errors.contains(QStringLiteral("ptrace")))
                GTEST_SKIP() << "strace may not trace here";
            const std::string where = std::string(calls) + " #" + std::to_string(when);
            platform::HiddenTemporary::removeStale(folder);
            const QByteArray nowSheet = testfiles::readFile(sheet);
            const QByteArray nowSidecar = testfiles::readFile(sidecar);
            const bool isNew = nowSheet.contains("changed");
            EXPECT_TRUE(isNew || nowSheet == oldSheet) << where;
            if (isNew)
                EXPECT_TRUE(nowSidecar.contains("foreground=\"3\"")) << where << " new sheet, old formatting";
            else
                EXPECT_EQ(nowSidecar, oldSidecar) << where << " old sheet, new formatting";
            const QStringList left = namesBeside(folder);
            EXPECT_EQ(
                left, (QStringList {QStringLiteral(".Budget.csv.metadata"), QStringLiteral("Budget.csv")}))
                << where << ": " << left.join(QLatin1Char(' ')).toStdString();
            if (save.exitCode == 0)
                break; // the save ran whole: no more calls to stop at
            ++kills;
        }
    }
    EXPECT_GE(kills, 4);
}

// A sheet whose name leaves no room for its formatting file's, holding no
// formatting of its own: it saves (its formatting would be the defaults it
// opens with anyway); one with formatting is still refused.
TEST(DurableSaveTest, ASheetWithALongNameAndOnlyDefaultFormattingSaves)
{
    const QString folder = testfiles::makeFolder(QStringLiteral("long plain sheet"));
    const QString name = QString(248, QLatin1Char('s')) + QStringLiteral(".csv");
    ASSERT_EQ(QFile::encodeName(name).size(), 252);
    const QString sheet = testfiles::makeFile(folder, name, "1,2,3\n");
    const ProgramRun save = testsupport::runProgram(QStringLiteral(SHEET_GRID),
        {sheet, QStringLiteral("--do"), QStringLiteral("click A1;type typed;return"),
            QStringLiteral("--save")},
        120000);
    EXPECT_EQ(save.exitCode, 0) << save.output.toStdString() << save.errors.toStdString();
    EXPECT_TRUE(testfiles::readFile(sheet).startsWith("1typed,2,3"))
        << testfiles::readFile(sheet).toStdString();
    EXPECT_EQ(namesBeside(folder), QStringList {name});

    const ProgramRun coloured = testsupport::runProgram(QStringLiteral(SHEET_GRID),
        {sheet, QStringLiteral("--do"), QStringLiteral("click A1;foreground 3"), QStringLiteral("--save")},
        120000);
    EXPECT_EQ(coloured.exitCode, 1) << coloured.output.toStdString();
    EXPECT_TRUE(coloured.errors.contains(QStringLiteral("too long"))) << coloured.errors.toStdString();
    EXPECT_TRUE(testfiles::readFile(sheet).startsWith("1typed,2,3"));
}
