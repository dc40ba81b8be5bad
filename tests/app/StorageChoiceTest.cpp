// The storage choice: the sign-out check, the one-time question and the switch.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "AppDelegateTestSupport.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "core/Configuration.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "foundation/Clock.h"
#include "foundation/CloudFolder.h"
#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"
#include "ui/FolderDialog.h"
#include "ui/ViewController.h"

namespace {

// Creates `folder` with any missing parents, then writes `bytes` into `name` there and replaces
// any earlier content. The default "x" is enough where only the file's presence matters.
void touch(const QString& folder, const QString& name, const QByteArray& bytes = "x")
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Each test gets a `cloud` folder under the test's temp folder. The folder exists from SetUp on,
// but the app counts as signed in only after signIn(). TearDown clears the container path of the
// shared CloudFolder, so a signed-in state set by one test does not reach the next.
class StorageChoice : public AppDelegateTest
{
protected:
    void SetUp() override
    {
        AppDelegateTest::SetUp();
        cloud = testsupport::tempFolder() + QStringLiteral("/cloud");
        QDir().mkpath(cloud);
    }
    void TearDown() override
    {
        AppDelegateTest::TearDown();
        platform::CloudFolder::shared().setContainerPath(QString());
    }
    // Points both the shared CloudFolder and the Configuration at the same `cloud` folder. Tests
    // that expect the cloud home then compare against `cloud + "/Documents"`.
    void signIn()
    {
        platform::CloudFolder::shared().setContainerPath(cloud);
        Configuration::current().setICloudContainerUrl(cloud);
    }
    // The folder the main screen's directory browser shows. Callers compare it through
    // QDir::cleanPath, so paths that are spelled differently but are equal still match.
    QString browserPath() const
    {
        return delegate->mainViewController()->directoryViewController()->directoryPath();
    }

    QString cloud;
};

// iCloud is on and was in use, but the container points at a folder that is never created. The
// launch turns iCloud off, shows the local home and raises an alert titled "iCloud".
TEST_F(StorageChoice, MissingCloudFolderTurnsICloudOffBeforeTheMainScreen)
{
    Configuration::current().setUseICloud(true);
    Configuration::current().setWasUsingICloud(true);
    platform::CloudFolder::shared().setContainerPath(testsupport::tempFolder() + "/gone");
    launch();
    EXPECT_FALSE(Configuration::current().useICloud());
    EXPECT_EQ(browserPath(), Directory::localHomeDirectory());
    EXPECT_TRUE(visibleAlertTitles().contains(localized("iCloud")));
    // The first activation switched back to local storage.
    EXPECT_FALSE(Configuration::current().wasUsingICloud());
}

// Each case seeds the local home and the cloud's Documents folder, signs in, sets the two iCloud
// flags and launches. Where `answer` is set, the test answers "Upload to iCloud", then checks the
// flags, the alerts left open, the browser's folder and, after a Yes, the cloud's files.
TEST_F(StorageChoice, StateTable)
{
    struct Case
    {
        const char* name;
        bool useICloud;
        bool wasUsingICloud;
        QStringList localItems;
        QStringList cloudItems;
        const char* answer; // to "Upload to iCloud", or nullptr when no question is expected
        bool expectUse;
        bool expectWas;
        QStringList expectAlerts; // after the answer
        QStringList expectCloudItems;
    };
    // In the taken-names case, a.txt and b.txt already exist in the cloud, so the expected alert
    // reads with "%i" replaced by "2".
    const QString failed = localized("%i file(s) failed to copy.").replace("%i", "2");
    // Example: in "switch on, answer Yes", useICloud is true while wasUsingICloud is false, so
    // launching switches to the cloud. Yes copies a.txt and its hidden thumbnail. Sorted by name
    // with hidden files included, the listing gives ".a.txt.thumbnail" before "a.txt". An empty
    // local home switches without asking.
    const QList<Case> cases = {
        {"local stays local", false, false, {"a.txt"}, {}, nullptr, false, false, {}, {}},
        {"switch on, empty local home", true, false, {}, {}, nullptr, true, true, {}, {}},
        {"switch on, answer No", true, false, {"a.txt"}, {}, "No", true, true, {}, {}},
        {"switch on, answer Yes", true, false, {"a.txt", ".a.txt.thumbnail"}, {}, "Yes", true, true, {},
            {".a.txt.thumbnail", "a.txt"}},
        {"switch on, two names taken", true, false, {"a.txt", "b.txt", "c.txt"}, {"a.txt", "b.txt"}, "Yes",
            true, true, {failed}, {"a.txt", "b.txt", "c.txt"}},
        {"switch back to local", false, true, {"a.txt"}, {}, nullptr, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both homes are wiped and remade each round, so files from one case never reach the next.
        QDir(Directory::localHomeDirectory()).removeRecursively();
        QDir(cloud).removeRecursively();
        QDir().mkpath(cloud);
        QDir().mkpath(Directory::localHomeDirectory());
        // Local files hold "local" and cloud files hold "cloud". The taken-names check below can
        // then tell which copy survived.
        for (const QString& item : c.localItems)
            touch(Directory::localHomeDirectory(), item, "local");
        for (const QString& item : c.cloudItems)
            touch(cloud + "/Documents", item, "cloud");
        signIn();
        // Marking the one-time question as already asked keeps "Storage Option" out of every case
        // here.
        Configuration::current().setUsedICloudBefore(true);
        Configuration::current().setUseICloud(c.useICloud);
        Configuration::current().setWasUsingICloud(c.wasUsingICloud);

        launch();
        if (c.answer) {
            ASSERT_EQ(visibleAlertTitles(), QStringList({localized("Upload to iCloud")}));
            EXPECT_EQ(Configuration::current().wasUsingICloud(), c.wasUsingICloud); // kept until answered
            ASSERT_TRUE(pressAlertButton(localized("Upload to iCloud"), localized(c.answer)));
        }
        // Checked after the answer, or right after launch when no question is expected.
        EXPECT_EQ(visibleAlertTitles(), c.expectAlerts);
        EXPECT_EQ(Configuration::current().useICloud(), c.expectUse);
        EXPECT_EQ(Configuration::current().wasUsingICloud(), c.expectWas);
        // Example: "switch back to local" expects useICloud false, so the browser must show the
        // local home and not the cloud's Documents folder.
        const QString home = c.expectUse ? cloud + "/Documents" : Directory::localHomeDirectory();
        EXPECT_EQ(QDir::cleanPath(browserPath()), QDir::cleanPath(home));
        // Only a Yes copies anything. The listing includes hidden files and is sorted by name, to
        // match `expectCloudItems`.
        if (c.answer && QString(c.answer) == "Yes") {
            EXPECT_EQ(QDir(cloud + "/Documents").entryList(QDir::Files | QDir::Hidden, QDir::Name),
                c.expectCloudItems);
            // Taken names keep the cloud's copy; the local files stay.
            if (c.cloudItems.contains("a.txt")) {
                QFile kept(cloud + "/Documents/a.txt");
                kept.open(QIODevice::ReadOnly);
                EXPECT_EQ(kept.readAll(), QByteArray("cloud"));
            }
            // The upload copies: the local a.txt is still there afterwards.
            EXPECT_TRUE(QFile::exists(Directory::localHomeDirectory() + "/a.txt"));
        }
        // Quitting lets the next round's launch start from the files and flags it has just set.
        quit();
    }
}

// Signed in with default flags, the first launch asks "Storage Option". "Local Only" records the
// question as asked and keeps iCloud off, so the second launch asks nothing. Clearing
// usedICloudBefore brings the question back for the "Use iCloud" half.
TEST_F(StorageChoice, StorageQuestionIsAskedOnceAfterTheCutOffDate)
{
    signIn();
    launch();
    ASSERT_EQ(visibleAlertTitles(), QStringList({localized("Storage Option")}));
    ASSERT_TRUE(pressAlertButton(localized("Storage Option"), localized("Local Only")));
    EXPECT_TRUE(Configuration::current().usedICloudBefore());
    EXPECT_FALSE(Configuration::current().useICloud());
    quit();
    launch();
    EXPECT_TRUE(visibleAlertTitles().isEmpty());
    quit();

    // "Use iCloud" with an empty local home switches at once.
    Configuration::current().setUsedICloudBefore(false);
    launch();
    ASSERT_TRUE(pressAlertButton(localized("Storage Option"), localized("Use iCloud")));
    EXPECT_TRUE(visibleAlertTitles().isEmpty());
    EXPECT_TRUE(Configuration::current().useICloud());
    EXPECT_TRUE(Configuration::current().wasUsingICloud());
    // The browser now shows the cloud's Documents folder and not the local home.
    EXPECT_EQ(QDir::cleanPath(browserPath()), QDir::cleanPath(cloud + "/Documents"));
}

// With the clock pinned to a fixed day and iCloud on, the launch asks nothing and marks iCloud as
// in use at once. usedICloudBefore stays false, so the question is not recorded as asked.
TEST_F(StorageChoice, NoQuestionBeforeTheCutOffDate)
{
    signIn();
    platform::Clock::setNowForTesting(FolivantAppDelegate::dateWithYear(2013, 11, 28));
    Configuration::current().setUseICloud(true);
    launch();
    EXPECT_TRUE(visibleAlertTitles().isEmpty());
    EXPECT_TRUE(Configuration::current().wasUsingICloud()); // activated directly
    EXPECT_FALSE(Configuration::current().usedICloudBefore());
}

} // namespace

// Not signed in, the question offers "Choose folder…". Closing the folder dialog with no choice
// leaves the flags and the sign-in as they were. On the second launch, picking `cloud` sets the
// container, both flags and the upload question; a Yes copies mine.txt. The third launch asks
// nothing.
TEST_F(StorageChoice, WithoutACloudFolderTheQuestionOffersToChooseOne)
{
    const QString chooseFolder = Localization::localizedString(QStringLiteral("Choose folder…"));
    // A file in the local home makes the upload question follow the folder choice.
    touch(Directory::localHomeDirectory(), "mine.txt");
    launch();
    ASSERT_EQ(visibleAlertTitles(), QStringList({localized("Storage Option")}));
    ASSERT_TRUE(pressAlertButton(localized("Storage Option"), chooseFolder));
    // Closing the folder dialog without a choice changes nothing: the
    // question comes again at the next start.
    ASSERT_EQ(platform::FolderDialog::visibleDialogs().size(), 1);
    // An empty path answers the dialog as closed without a choice.
    ASSERT_TRUE(platform::FolderDialog::answerVisibleDialog(QString()));
    EXPECT_TRUE(platform::FolderDialog::visibleDialogs().isEmpty());
    EXPECT_FALSE(Configuration::current().usedICloudBefore());
    EXPECT_FALSE(platform::CloudFolder::shared().isSignedIn());
    quit();

    launch();
    ASSERT_TRUE(pressAlertButton(localized("Storage Option"), chooseFolder));
    // Answering with `cloud` makes it the container path.
    ASSERT_TRUE(platform::FolderDialog::answerVisibleDialog(cloud));
    EXPECT_EQ(platform::CloudFolder::shared().containerPath(), cloud);
    EXPECT_TRUE(Configuration::current().usedICloudBefore());
    EXPECT_TRUE(Configuration::current().useICloud());
    // The local documents are offered for the cloud folder, as with "Use iCloud".
    ASSERT_TRUE(pressAlertButton(localized("Upload to iCloud"), localized("Yes")));
    EXPECT_TRUE(QFile::exists(cloud + "/Documents/mine.txt"));
    EXPECT_EQ(QDir::cleanPath(browserPath()), QDir::cleanPath(cloud + "/Documents"));
    quit();
    // The question now counts as asked, so this launch shows no alert at all.
    launch();
    EXPECT_TRUE(visibleAlertTitles().isEmpty());
}

// A file handed in on the command line at the first start, while the storage
// question is open, is shown once the question is answered, from the
// documents folder chosen.
TEST_F(StorageChoice, AFileHandedInAtTheFirstStartIsShownAfterTheAnswer)
{
    // `signedIn` decides whether the cloud folder is set before launch. `expectCloud` names the
    // home the handed-in file should end up in.
    struct Case
    {
        const char* name;
        bool signedIn;
        QString answer;
        bool chooseNothing; // "Choose folder…", then the dialog closed
        bool expectCloud;
    };
    const QString chooseFolder = Localization::localizedString(QStringLiteral("Choose folder…"));
    // "Local Only" and closing the dialog without a choice both keep the local home. "Use iCloud",
    // offered while signed in, moves the home to the cloud's Documents folder.
    const QList<Case> cases = {
        {"Local Only", false, localized("Local Only"), false, false},
        {"no folder chosen", false, chooseFolder, true, false},
        {"Use iCloud", true, localized("Use iCloud"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts signed out with all three flags false, so the storage question is
        // asked again.
        QDir(Directory::localHomeDirectory()).removeRecursively();
        QDir(cloud).removeRecursively();
        QDir().mkpath(cloud);
        platform::CloudFolder::shared().setContainerPath(QString());
        Configuration::current().setUsedICloudBefore(false);
        Configuration::current().setUseICloud(false);
        Configuration::current().setWasUsingICloud(false);
        if (c.signedIn)
            signIn();
        // The handed-in file lives outside both homes, so finding it in `home` later shows it was
        // taken in there.
        touch(testsupport::tempFolder() + "/inbox", "notes.txt", "handed in\n");

        // The file's URL is passed as a launch argument.
        launch({QUrl::fromLocalFile(testsupport::tempFolder() + "/inbox/notes.txt")});
        ASSERT_EQ(visibleAlertTitles(), QStringList({localized("Storage Option")}));
        // The user reads the question a while first.
        const auto shown = [&] { return topScreen() && topScreen()->title() == "notes.txt"; };
        // Waits up to one second with the question still open. The result is not checked; this
        // only lets time pass before the answer.
        testsupport::waitFor(shown, 1000);
        ASSERT_TRUE(pressAlertButton(localized("Storage Option"), c.answer));
        if (c.chooseNothing)
            ASSERT_TRUE(platform::FolderDialog::answerVisibleDialog(QString()));
        // Uses waitFor's default timeout and fails the case if the file's screen never comes to
        // the top.
        ASSERT_TRUE(testsupport::waitFor(shown));
        // Shown over the documents folder chosen, where it was taken in.
        const QString home = c.expectCloud ? cloud + "/Documents" : Directory::localHomeDirectory();
        EXPECT_EQ(QDir::cleanPath(browserPath()), QDir::cleanPath(home));
        EXPECT_TRUE(QFile::exists(home + "/notes.txt"));
        EXPECT_TRUE(visibleAlertTitles().isEmpty());
        // Nothing the start does later takes it away.
        platform::DispatchQueue::global().waitUntilIdle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(topScreen()->title(), "notes.txt");
        quit();
    }
}
