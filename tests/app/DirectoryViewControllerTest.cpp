/*
 * Drives the directory browser screen end to end with real widgets under gtest. Each test writes
 * files into the documents folder, builds the window's navigation stack through the fixture's show
 * helper, and acts through clicks, keystrokes, emitted signals or direct slot calls. It then
 * checks the listed rows, the visible alerts and the files on disk. Fixture helpers tick rows in
 * edit mode, wait for the browser's background file operation, and answer the single visible alert
 * by button text. Two scoped helpers change process state only while they live: one fills a
 * lowered open-file limit, the other puts a recording mail script first on PATH.
 */
#include <cerrno>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "app/DirectoryViewController.h"
#include "app/DocumentScreens.h"
#include "cloud/SkyDriveUploadViewController.h"
#include "core/Configuration.h"
#include "core_ui/DirectoryTableModel.h"
#include "core_ui/MoveView.h"
#include "core_ui/ShareView.h"
#include "core_ui/TutorialView.h"
#include "media/MediaEngine.h"
#include "media/MediaPlayer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "text/AttributedStringArchive.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/ElidingLabel.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/SearchBar.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "viewers/VLCMovieViewController.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

using namespace platform;

namespace {

// Takes every descriptor the process may still open, under a limit lowered
// for the while; gives them back when destroyed.
class DescriptorsUsedUp
{
public:
    // Saves the limit and counts the entries of /proc/self/fd, which exists on Linux. It then sets
    // the soft limit 64 above that count, so the loop needs only a few dozen dup calls rather than
    // one per descriptor up to the hard limit. For example, 12 entries give a soft limit of 76.
    DescriptorsUsedUp()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int open = int(
            QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(open + 64);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        // Each dup takes the lowest free descriptor number, so the loop ends when no number below
        // the soft limit is left.
        for (;;) {
            const int fd = ::dup(0);
            if (fd < 0)
                break;
            m_held.push_back(fd);
        }
        // Only EMFILE counts as exhausted. If descriptor 0 is not open, dup fails with another
        // errno, isExhausted is false, and the test's assertion stops the test instead of running
        // with spare descriptors.
        m_exhausted = errno == EMFILE;
    }
    // Closes every held descriptor and puts the saved limit back, so later code in the same test
    // can open files again.
    ~DescriptorsUsedUp()
    {
        for (const int fd : m_held)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool isExhausted() const { return m_exhausted; }

private:
    // Limit read at construction and restored by the destructor.
    rlimit m_saved {};
    // Every descriptor taken by the constructor's loop.
    std::vector<int> m_held;
    bool m_exhausted = false;
};

// Each test gets a fresh window, and at most one navigation stack built by show.
class DirectoryViewControllerTest : public ::testing::Test
{
protected:
    // Resets the shared application state so a browser or alert from an earlier test cannot leak
    // in. The tutorial is marked shown so the tips appear only in the test that turns this flag
    // off.
    void SetUp() override
    {
        Application::shared().reset();
        Configuration::current().setTutorialShown(true);
        home = testsupport::documentsFolder();
        window = new Window;
        window->resize(800, 600);
    }
    // Clears the idiom override so a test that set phone or pad does not change the next test's
    // layout.
    void TearDown() override
    {
        delete window;
        Device::setIdiom(std::nullopt);
        Application::shared().reset();
    }

    // Shows the home browser, then pushes one for `relative` below it (if any).
    DirectoryViewController* show(const QString& relative = QString())
    {
        // The root browser always shows home, so the stack holds one controller, or two when
        // relative is given; several tests rely on those counts.
        auto* root = new DirectoryViewController;
        root->setDirectoryPath(home);
        navigation = new NavigationController(root);
        // Each call replaces the window's root. A test that calls show repeatedly clears the root
        // between calls.
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        if (relative.isEmpty())
            return root;
        auto* browser = new DirectoryViewController;
        // Relative may span levels: "Work/Q1" gives home/Work/Q1. Pushing without animation makes
        // the new browser the top controller as soon as this returns.
        browser->setDirectoryPath(home + QLatin1Char('/') + relative);
        navigation->pushViewController(browser, false);
        return browser;
    }

    // Reads the browser's current item list, which follows the search filter, not the folder on
    // disk; hidden companion files such as thumbnails do not appear in it.
    QStringList rows(DirectoryViewController* browser)
    {
        QStringList names;
        for (const File& file : browser->directoryItems())
            names << file.localizedFilename();
        return names;
    }

    // Enters the edit mode and ticks the rows of `names`.
    void tick(DirectoryViewController* browser, const QStringList& names)
    {
        // Enters edit mode only once, so ticking more rows in an already-editing browser does not
        // press Edit again.
        if (!browser->isEditing())
            browser->editClicked();
        TableView* table = browser->directoryTableView();
        for (const QString& name : names) {
            // The row is looked up anew for each name. A missing name fails the assertion, which
            // returns only from this helper.
            const int row = rows(browser).indexOf(name);
            ASSERT_GE(row, 0) << name.toStdString();
            // Select adds to the current selection, so rows ticked in earlier calls stay ticked.
            table->selectionModel()->select(
                table->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    static void waitForOperation(DirectoryViewController* browser)
    {
        // Polls until the browser reports no file operation running; a timeout fails the calling
        // test.
        ASSERT_TRUE(testsupport::waitFor([browser] { return !browser->isRunningFileOperation(); }));
    }

    // Answers the one alert on screen with `button`; answers its title.
    static QString answerAlert(const QString& button)
    {
        // With no alert, or more than one, this returns a marker such as "<0 alerts>" and presses
        // nothing, so a comparing EXPECT shows the count.
        const QList<AlertView*> alerts = AlertView::visibleAlerts();
        if (alerts.size() != 1)
            return QStringLiteral("<%1 alerts>").arg(alerts.size());
        // Title and message are joined by '|'; an alert without a message gives "title|".
        const QString title = alerts.first()->title() + '|' + alerts.first()->message();
        alerts.first()->pressButton(button);
        return title;
    }

    // Documents folder for the test, taken in SetUp.
    QString home;
    Window* window = nullptr;
    NavigationController* navigation = nullptr;
};

// The root title is the application name and it has no folder label. Only the phone root gets a
// left menu item. A deeper folder shows its last component as title, its path below home as label,
// and an enabled home button.
TEST_F(DirectoryViewControllerTest, TitleFolderLabelAndLeftItem)
{
    QDir().mkpath(home + "/Work/Q1");
    struct Case
    {
        QString folder;
        Device::Idiom idiom;
        QString title;
        QString label;
        bool menuItem;
        bool homeEnabled;
    };
    const QString appName = Configuration::current().applicationName();
    const Case cases[] = {
        {"", Device::Idiom::Pad, appName, "", false, false},
        {"", Device::Idiom::Phone, appName, "", true, false},
        {"Work/Q1", Device::Idiom::Pad, "Q1", "/Work/Q1", false, true},
        {"Work/Q1", Device::Idiom::Phone, "Q1", "/Work/Q1", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 on %2")
                         .arg(c.folder, c.idiom == Device::Idiom::Pad ? "pad" : "phone")
                         .toStdString());
        // The idiom is set before show so the browser builds its bar for that device.
        Device::setIdiom(c.idiom);
        DirectoryViewController* browser = show(c.folder);
        EXPECT_EQ(browser->title(), c.title);
        EXPECT_EQ(browser->directoryLabel()->fullText(), c.label);
        BarButtonItem* left = browser->navigationItem()->leftBarButtonItem();
        EXPECT_EQ(left != nullptr, c.menuItem);
        ASSERT_TRUE(browser->homeButton());
        EXPECT_EQ(browser->homeButton()->isEnabled(), c.homeEnabled);
        // Clears the root so the next case's show starts a fresh stack.
        window->setRootViewController(nullptr);
    }
}

TEST_F(DirectoryViewControllerTest, HomeButtonReturnsToTheRoot)
{
    QDir().mkpath(home + "/Work/Q1");
    DirectoryViewController* browser = show("Work/Q1");
    ASSERT_EQ(navigation->viewControllers().size(), 2);
    // Home pressed on the root browser, already at home, leaves the stack at two.
    static_cast<DirectoryViewController*>(navigation->viewControllers().first())->homeClicked();
    EXPECT_EQ(navigation->viewControllers().size(), 2); // at the home folder: nothing
    // Pressed from the deeper browser, home pops back to the root.
    browser->homeClicked();
    EXPECT_EQ(navigation->viewControllers().size(), 1);
}

// A clip opened from the browser hides the bar while it plays; whichever way
// the player goes (Done, or the end of the clip), the browser gets its bar
// back with its title and Edit, and a folder opened next has its Back button.
TEST_F(DirectoryViewControllerTest, LeavingThePlayerGivesTheBrowserItsBarBack)
{
    // The document screens are registered so that clicking a clip opens the player.
    DocumentScreens::registerStandardScreens();
    // Passes the player engine a dummy audio output, so playback needs no sound device.
    MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
    ASSERT_TRUE(QFile::copy(testsupport::mediaFixture(QStringLiteral("bars-709.mp4")), home + "/clip.mp4"));
    QDir().mkpath(home + "/Work");
    DirectoryViewController* browser = show();
    NavigationBar* bar = navigation->navigationBar();
    TableView* table = browser->directoryTableView();
    // A real mouse click at the centre of the row, so the browser's own click handling opens the
    // item.
    const auto clickRow = [&](const QString& name) {
        const int row = rows(browser).indexOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    };
    // True when a visible widget on the right side of the bar has the text "Edit".
    const auto editShown = [&] {
        for (QWidget* widget : bar->rightWidgets()) {
            if (widget->isVisible() && widget->property("text").toString() == QStringLiteral("Edit"))
                return true;
        }
        return false;
    };

    // The first pass leaves through Done; the second waits for the clip to end by itself.
    for (const bool clickDone : {true, false}) {
        SCOPED_TRACE(clickDone ? "Done" : "the end of the clip");
        clickRow(QStringLiteral("clip.mp4"));
        QPointer<VLCMovieViewController> player;
        // Waits until the player is on top and has shown a frame, so the bar checks run during
        // playback.
        ASSERT_TRUE(testsupport::waitFor([&] {
            player = qobject_cast<VLCMovieViewController*>(navigation->topViewController());
            return player && player->mediaPlayer() && player->mediaPlayer()->framesDisplayed() > 0;
        }));
        EXPECT_FALSE(bar->isVisible());
        if (clickDone)
            QTest::mouseClick(player->backButton(), Qt::LeftButton);
        // In the second pass nothing is clicked; this wait passes only once the clip ends and the
        // player pops.
        ASSERT_TRUE(testsupport::waitFor([&] { return navigation->topViewController() == browser; }));
        EXPECT_TRUE(bar->isVisible());
        EXPECT_GT(bar->height(), 0);
        EXPECT_EQ(bar->titleLabel()->text(), browser->title());
        EXPECT_TRUE(editShown());
    }

    // Opening a folder after the player checks that the bar still builds a Back button for a newly
    // pushed level.
    clickRow(QStringLiteral("Work"));
    ASSERT_TRUE(testsupport::waitFor([&] { return navigation->viewControllers().size() == 2; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return bar->backButton() && bar->backButton()->isVisible(); }));
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return navigation->topViewController() == browser; }));
}

// Before Edit the five operation buttons are hidden. In edit mode they are shown fully opaque but
// disabled until a row is ticked. The home button, new button and folder label are hidden, and the
// right item becomes Cancel.
TEST_F(DirectoryViewControllerTest, EditModeShowsTheFiveButtonsDisabled)
{
    testfiles::writeFile(home + "/a.txt", "x");
    DirectoryViewController* browser = show();
    const QList<QToolButton*> editButtons = {browser->rubbishButton(), browser->moveButton(),
        browser->copyButton(), browser->emailButton(), browser->shareButton()};
    const QList<QWidget*> normalParts
        = {browser->homeButton(), browser->newButton(), browser->directoryLabel()};
    for (QToolButton* button : editButtons) {
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->isVisible());
    }

    browser->editClicked();
    EXPECT_TRUE(browser->isEditing());
    EXPECT_TRUE(browser->directoryTableView()->isEditing());
    for (QToolButton* button : editButtons) {
        EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
        EXPECT_EQ(Alpha::get(button), 1.0);
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
    for (QWidget* part : normalParts)
        EXPECT_FALSE(part->isVisible()) << part->objectName().toStdString();
    EXPECT_EQ(
        browser->navigationItem()->rightBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Cancel);

    // Triggering the Cancel item leaves edit mode and restores the normal parts.
    browser->navigationItem()->rightBarButtonItem()->trigger();
    EXPECT_FALSE(browser->isEditing());
    for (QToolButton* button : editButtons)
        EXPECT_FALSE(button->isVisible());
    for (QWidget* part : normalParts)
        EXPECT_TRUE(part->isVisible());
    EXPECT_EQ(browser->navigationItem()->rightBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Edit);
}

// F2 opens an in-place editor over the current row. Enter commits, and renamingRowIndex returns to
// -1.
TEST_F(DirectoryViewControllerTest, RenameInPlaceFromTheKeyboard)
{
    testfiles::writeFile(home + "/Notes.txt", "notes");
    testfiles::writeFile(home + "/Taken.txt", "taken");
    DirectoryViewController* browser = show();
    TableView* table = browser->directoryTableView();
    ASSERT_EQ(rows(browser), (QStringList {"Notes.txt", "Taken.txt"}));

    // The selection covers everything before the last dot: "Notes.txt" gives "Notes". Typing
    // "Report" therefore yields "Report.txt", keeping the extension.
    const auto rename = [&](int row, const QString& typed) {
        table->setCurrentIndex(table->model()->index(row, 0));
        QTest::keyClick(table, Qt::Key_F2);
        QLineEdit* editor = table->nameEditor();
        ASSERT_TRUE(editor && editor->isVisible());
        // The name without its extension, typed over.
        EXPECT_EQ(
            editor->selectedText(), table->model()->index(row, 0).data().toString().section('.', 0, -2));
        EXPECT_EQ(browser->renamingRowIndex(), row);
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(browser->renamingRowIndex(), -1);
    };

    rename(0, "Report");
    EXPECT_EQ(rows(browser), (QStringList {"Report.txt", "Taken.txt"}));

    // Typing over the selection gives "Taken.txt" again, which clashes with the existing file; its
    // contents stay "taken".
    rename(0, "Taken.txt"); // taken: nothing changes, and the alert says why
    EXPECT_EQ(rows(browser), (QStringList {"Report.txt", "Taken.txt"}));
    EXPECT_EQ(testfiles::readFile(home + "/Taken.txt"), "taken");
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::visibleAlerts().first()->title(), "“Report.txt” couldn’t be renamed.");
    EXPECT_EQ(
        AlertView::visibleAlerts().first()->message(), "An item named “Taken.txt” already exists here.");
    EXPECT_TRUE(AlertView::visibleAlerts().first()->pressButton("Ok"));

    rename(0, "Report.txt"); // its own name: nothing to do, nothing to say
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(rows(browser), (QStringList {"Report.txt", "Taken.txt"}));

    // A name starting with a dot is rejected with its own alert, and the list is unchanged.
    rename(0, ".hidden");
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::visibleAlerts().first()->title(), "Invalid Filename");
    EXPECT_TRUE(AlertView::visibleAlerts().first()->pressButton("Ok"));
    EXPECT_EQ(rows(browser), (QStringList {"Report.txt", "Taken.txt"}));
}

// "rep" keeps "report.txt" but drops "Report.txt" and "other.txt", so the match is case-sensitive.
// Clearing the search brings all three back.
TEST_F(DirectoryViewControllerTest, SearchNarrowsTheListCaseSensitively)
{
    testfiles::writeFile(home + "/report.txt", "x");
    testfiles::writeFile(home + "/Report.txt", "x");
    testfiles::writeFile(home + "/other.txt", "x");
    DirectoryViewController* browser = show();
    browser->searchBar()->setText("rep");
    EXPECT_EQ(rows(browser), (QStringList {"report.txt"}));
    browser->searchBar()->clear();
    EXPECT_EQ(rows(browser).size(), 3);
}

// Out of descriptors the folder cannot be read: the screen says so rather than
// show an empty folder, once, and lists it again when descriptors are back.
TEST_F(DirectoryViewControllerTest, AListingWithoutDescriptorsSaysSo)
{
    testfiles::writeFile(home + "/report.txt", "x");
    DirectoryViewController* browser = show();
    ASSERT_EQ(rows(browser), QStringList {"report.txt"});
    {
        DescriptorsUsedUp usedUp;
        ASSERT_TRUE(usedUp.isExhausted());
        QTest::keyClicks(browser->searchBar(), "re");
    }
    // Waits up to ten seconds for the alert. The size check then confirms that only one alert was
    // raised.
    ASSERT_TRUE(QTest::qWaitFor([] { return !AlertView::visibleAlerts().isEmpty(); }, 10000));
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(answerAlert("Ok"),
        "Cannot Show the Folder|Too many files are open in the application right now. Stop sharing or close "
        "some documents, then open the folder again.");
    // Clearing the search lists the folder again, now with descriptors back, and raises no further
    // alert.
    browser->searchBar()->clear();
    EXPECT_EQ(rows(browser), QStringList {"report.txt"});
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

// The thumbnail is not a row but follows its file. Ticking enables Copy, and clearing the
// selection disables it again.
TEST_F(DirectoryViewControllerTest, TicksEnableTheButtonsAndCopyLeavesEditMode)
{
    testfiles::writeFile(home + "/Notes 1.txt", "one");
    testfiles::writeFile(home + "/.Notes 1.txt.thumbnail", "t");
    DirectoryViewController* browser = show();
    tick(browser, {"Notes 1.txt"});
    EXPECT_TRUE(browser->copyButton()->isEnabled());
    TableView* table = browser->directoryTableView();
    table->selectionModel()->clearSelection();
    EXPECT_FALSE(browser->copyButton()->isEnabled());

    tick(browser, {"Notes 1.txt"});
    browser->copyButton()->click();
    // The copy may already have finished, so either state is accepted here.
    EXPECT_TRUE(browser->isRunningFileOperation() || !browser->isEditing());
    waitForOperation(browser);
    EXPECT_FALSE(browser->isEditing());
    // "Notes 1.txt" copies to "Notes 2.txt", and the hidden thumbnail is copied under the matching
    // name.
    EXPECT_EQ(rows(browser), (QStringList {"Notes 1.txt", "Notes 2.txt"}));
    EXPECT_EQ(testfiles::readFile(home + "/.Notes 2.txt.thumbnail"), "t");
}

// After an operation the table hears of the rows taken out and put in, in
// runs, and keeps its place; changes scattered over many runs replace the list.
TEST_F(DirectoryViewControllerTest, AnOperationChangesOnlyItsRowsInTheTable)
{
    // Creates 400 files, f0000.txt to f0399.txt; the zero padding keeps name order equal to number
    // order.
    QDir().mkpath(home + "/Trips");
    QStringList files;
    for (int i = 0; i < 400; ++i) {
        files << QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'));
        testfiles::writeFile(home + '/' + files.last(), "x");
    }
    DirectoryViewController* browser = show();
    TableView* table = browser->directoryTableView();
    // Waits until the list is long enough to scroll, then scrolls to the middle and records that
    // place.
    ASSERT_TRUE(testsupport::waitFor([table] { return table->verticalScrollBar()->maximum() > 0; }));
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
    const int place = table->verticalScrollBar()->value();
    QAbstractItemModel* model = table->model();
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);

    // Copies a folder and one file. Rows are Trips at 0 and its copy at 1, so f0000.txt is at 2
    // and f0200.txt at 202. The file's copy goes in just before it, at 202.
    tick(browser, {"Trips", "f0200.txt"});
    browser->copyButton()->click();
    waitForOperation(browser);
    QStringList expected = QStringList {"Trips", "Trips 1."} + files;
    expected.insert(expected.indexOf("f0200.txt"), "f0200 1.txt"); // ' ' sorts before '.'
    EXPECT_EQ(rows(browser), expected);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 2);
    // Argument 1 of rowsInserted is the first inserted row.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1); // Trips 1.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 202); // f0200 1.txt
    // Rows inserted above the view do not move it.
    EXPECT_EQ(table->verticalScrollBar()->value(), place);

    // f0010 to f0012 form one contiguous run and "f0200 1.txt" another, hence two removal signals
    // and no reset.
    tick(browser, {"f0010.txt", "f0011.txt", "f0012.txt", "f0200 1.txt"});
    browser->rubbishButton()->click();
    // Yes confirms the delete alert.
    answerAlert("Yes");
    waitForOperation(browser);
    for (const char* name : {"f0010.txt", "f0011.txt", "f0012.txt", "f0200 1.txt"})
        expected.removeOne(name);
    EXPECT_EQ(rows(browser), expected);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 2);

    // Every other file copied: one run each, too many to tell one by one.
    QStringList ticked;
    // Ticks 100 files, f0100 to f0298 in steps of 2. Each copy lands next to its original, giving
    // 100 separate runs, and the test expects one model reset instead of per-run signals.
    for (int i = 100; i < 300; i += 2)
        ticked << files.at(i);
    tick(browser, ticked);
    browser->copyButton()->click();
    waitForOperation(browser);
    for (const QString& name : ticked)
        expected.insert(expected.indexOf(name), QString(name).replace(".txt", " 1.txt"));
    EXPECT_EQ(rows(browser), expected);
    EXPECT_EQ(resets.count(), 1);
}

// Ticks a folder that holds a subfolder, plus two files. No keeps edit mode and all four rows. Yes
// deletes the three, leaving b.txt, and ends edit mode.
TEST_F(DirectoryViewControllerTest, DeleteTickedRowsAfterYes)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        testfiles::writeFile(home + '/' + name, "x");
    QDir().mkpath(home + "/Trips/2013");
    DirectoryViewController* browser = show();
    tick(browser, {"Trips", "a.txt", "c.txt"});

    browser->rubbishButton()->click();
    EXPECT_EQ(answerAlert("No"),
        "Delete 3 item(s)|Are you sure you want to permanently delete the 3 selected item(s)?");
    EXPECT_TRUE(browser->isEditing());
    EXPECT_EQ(rows(browser).size(), 4);

    browser->rubbishButton()->click();
    answerAlert("Yes");
    waitForOperation(browser);
    EXPECT_FALSE(browser->isEditing());
    EXPECT_EQ(rows(browser), (QStringList {"b.txt"}));
}

// "3 item(s)" sorts before "b.txt", so it is row 0. The swipe alert names that row, and its
// message lacks the ticked form's "the ... selected".
TEST_F(DirectoryViewControllerTest, SwipeDeleteAsksAboutTheRowByItsOwnAlert)
{
    // A file named like the ticked-rows alert's title is still only itself.
    testfiles::writeFile(home + "/3 item(s)", "x");
    testfiles::writeFile(home + "/b.txt", "x");
    testfiles::writeFile(home + "/.b.txt.thumbnail", "t");
    DirectoryViewController* browser = show();
    TableView* table = browser->directoryTableView();

    emit table->deleteRequested(table->model()->index(0, 0));
    EXPECT_EQ(answerAlert("No"), "Delete 3 item(s)|Are you sure you want to permanently delete 3 item(s)?");
    EXPECT_EQ(rows(browser).size(), 2);

    // Deleting b.txt removes its hidden thumbnail too, and the browser is not left in edit mode.
    emit table->deleteRequested(table->model()->index(1, 0));
    EXPECT_EQ(answerAlert("Yes"), "Delete b.txt|Are you sure you want to permanently delete b.txt?");
    waitForOperation(browser);
    EXPECT_EQ(rows(browser), (QStringList {"3 item(s)"}));
    EXPECT_FALSE(QFile::exists(home + "/.b.txt.thumbnail"));
    EXPECT_FALSE(browser->isEditing());
}

// Moves a, b and c in name order. a.txt moves; b.txt clashes with the target's copy, which is kept
// as "theirs"; the move stops there, so b.txt and c.txt stay.
TEST_F(DirectoryViewControllerTest, MoveStopsAtAClashWithTheAlert)
{
    QDir().mkpath(home + "/Into");
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        testfiles::writeFile(home + '/' + name, "x");
    testfiles::writeFile(home + "/Into/b.txt", "theirs");
    DirectoryViewController* browser = show();
    tick(browser, {"a.txt", "b.txt", "c.txt"});

    browser->moveToFolder(home + "/Into");
    waitForOperation(browser);
    EXPECT_EQ(answerAlert("Ok"),
        "File(s) already exist at destination.|Transfer cancelled. Please check "
        "destination folder.");
    EXPECT_FALSE(browser->isEditing());
    EXPECT_EQ(rows(browser), (QStringList {"Into", "b.txt", "c.txt"}));
    EXPECT_EQ(testfiles::readFile(home + "/Into/a.txt"), "x");
    EXPECT_EQ(testfiles::readFile(home + "/Into/b.txt"), "theirs");
}

// A 300-wide panel takes a height of 155 whatever height it was given. Its three buttons are 84
// wide at y 35. The x values step by 92, an 8-pixel gap, so 15, 107 and 199.
TEST_F(DirectoryViewControllerTest, SendPanelButtonsShareItsWidth)
{
    ShareView panel(QRect(0, 0, 300, 10));
    EXPECT_EQ(panel.height(), 155);
    QList<int> xs;
    for (QPushButton* button : panel.buttons()) {
        EXPECT_EQ(button->width(), 84);
        EXPECT_EQ(button->y(), 35);
        xs << button->x();
    }
    EXPECT_EQ(xs, (QList<int> {15, 107, 199}));
}

// The panel lists folders as paths below home with a leading slash and leaves out the folder it is
// given. Home itself appears as "My Documents" when not the current folder.
TEST_F(DirectoryViewControllerTest, MovePanelListsTheOtherVisibleFolders)
{
    QDir().mkpath(home + "/Trips/2013");
    QDir().mkpath(home + "/.hidden/inner");
    MoveView panel;
    // Refreshes first, since changing the path alone is not relied on to rebuild the list.
    const auto texts = [&] {
        panel.refresh();
        QStringList shown;
        for (int row = 0; row < panel.folderTableView()->model()->rowCount(); ++row)
            shown << panel.folderTableView()->model()->index(row, 0).data().toString();
        return shown;
    };
    panel.setDirectoryPath(home);
    EXPECT_EQ(texts(), (QStringList {"/.hidden/inner", "/Trips", "/Trips/2013"}));
    panel.setDirectoryPath(home + "/Trips");
    EXPECT_EQ(texts(), (QStringList {"My Documents", "/.hidden/inner", "/Trips/2013"}));

    QString chosen;
    panel.setMoveToFolderHandler([&](const QString& folder) { chosen = folder; });
    Alpha::set(&panel, 1);
    // Row 2 is "/Trips/2013", and the handler receives its absolute path.
    emit panel.folderTableView()->rowSelected(panel.folderTableView()->model()->index(2, 0));
    EXPECT_EQ(chosen, home + "/Trips/2013");
}

// Both panels start hidden at alpha 0. Opening the share panel hides the move panel, and pressing
// Move hides the share panel.
TEST_F(DirectoryViewControllerTest, PanelsShowOneAtATimeAndStartTheirOperations)
{
    QDir().mkpath(home + "/Into");
    testfiles::writeFile(home + "/a.txt", "a");
    DirectoryViewController* browser = show();
    ASSERT_TRUE(browser->moveView() && browser->shareView());
    EXPECT_EQ(Alpha::get(browser->moveView()), 0);
    tick(browser, {"a.txt"});

    browser->moveButton()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(browser->moveView()) == 1.0; }));
    browser->shareButton()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(browser->shareView()) == 1.0; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(browser->moveView()) == 0.0; }));
    browser->moveButton()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(browser->shareView()) == 0.0; }));

    auto* moveView = static_cast<MoveView*>(browser->moveView());
    // The move panel's folders are absolute paths; selecting one starts the move of the ticked
    // file.
    const int row = moveView->folders().indexOf(home + "/Into");
    ASSERT_GE(row, 0);
    emit moveView->folderTableView()->rowSelected(moveView->folderTableView()->model()->index(row, 0));
    waitForOperation(browser);
    EXPECT_EQ(testfiles::readFile(home + "/Into/a.txt"), "a");
    EXPECT_FALSE(browser->isEditing());

    tick(browser, {"Into"});
    browser->shareButton()->click();
    // The share panel's first button makes Archive.zip in the current folder; the operation starts
    // on a later event-loop pass.
    static_cast<ShareView*>(browser->shareView())->buttons().first()->click();
    EXPECT_FALSE(browser->isRunningFileOperation()); // on the next pass of the event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home + "/Archive.zip"); }, 5000));
    waitForOperation(browser);
    EXPECT_FALSE(browser->isEditing());
}

// A recording `xdg-email` first on PATH: writes its arguments, NUL-separated,
// to $MAIL_RECORD (whole, once it appears) and exits with $MAIL_EXIT.
class RecordingMailProgram
{
public:
    // Builds a script folder and a record path, then prepends the folder to PATH so a lookup of
    // xdg-email finds the script first.
    RecordingMailProgram()
        : m_oldPath(qgetenv("PATH"))
    {
        const QString bin = testfiles::makeFolder("mail-bin");
        record = testfiles::pathIn("mail-record");
        // The script writes to a .part file and renames it when done, so the record appears
        // complete at once. It exits with MAIL_EXIT, or 0 when that is unset.
        testfiles::writeFile(bin + "/xdg-email",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$MAIL_RECORD.part\"\n"
            "mv \"$MAIL_RECORD.part\" \"$MAIL_RECORD\"\nexit ${MAIL_EXIT:-0}\n");
        // Owner read, write and execute only; the execute bit lets the search by PATH run it.
        QFile::setPermissions(bin + "/xdg-email", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_oldPath);
        qputenv("MAIL_RECORD", QFile::encodeName(record));
    }
    // Restores PATH and clears MAIL_EXIT so later tests find the usual programs.
    ~RecordingMailProgram()
    {
        qputenv("PATH", m_oldPath);
        qunsetenv("MAIL_EXIT");
    }
    // Every argument ends with a NUL, so the split leaves one empty last piece. For example
    // "a\0b\0" gives a, b and "", and the empty one is dropped.
    QStringList arguments() const
    {
        QStringList list = QString::fromUtf8(testfiles::readFile(record)).split(QChar(0));
        list.removeLast();
        return list;
    }

    QString record;

private:
    QByteArray m_oldPath;
};

TEST_F(DirectoryViewControllerTest, EmailHandsTheFilesToTheMailProgramAsArguments)
{
    RecordingMailProgram program;
    // These names hold a leading dash, a command substitution, quotes and a newline; each must
    // reach the program as one argument and run nothing.
    const QStringList names = {"-x.txt", "$(touch p).txt", "it's \"q\".txt", "line\nbreak.txt"};
    for (const QString& name : names)
        testfiles::writeFile(home + '/' + name, name.toUtf8());
    // Notes.rta has a hidden plain-text companion, so "plain" is sent as Notes.txt.
    testfiles::writeFile(home + "/Notes.rta", "rich");
    testfiles::writeFile(home + "/.Notes.txt", "plain");
    // A rich text whose plain-text companion was never written goes out as
    // text made from it.
    testfiles::writeFile(home + "/Draft.rta",
        platform::AttributedStringArchive::archive(platform::AttributedString("Dear \u00e9mile,\nhello")));
    // The folder sorts first, and its inner -x.txt is sent ahead of the top-level files.
    QDir().mkpath(home + "/Trips");
    testfiles::writeFile(home + "/Trips/-x.txt", "inner");
    DirectoryViewController* browser = show();
    tick(browser, QStringList {"Trips", "Notes.rta", "Draft.rta"} + names);
    browser->emailButton()->click();
    waitForOperation(browser);
    EXPECT_FALSE(browser->isEditing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(program.record); }, 10000));

    // Rows list in name order, the folder first.
    const QStringList sent = {
        "-x.txt", "$(touch p).txt", "-x.txt", "Draft.txt", "Notes.txt", "it's \"q\".txt", "line\nbreak.txt"};
    const QStringList contents = {"inner", "$(touch p).txt", "-x.txt", "Dear \u00e9mile,\nhello", "plain",
        "it's \"q\".txt", "line\nbreak.txt"};
    // The copies' names keep nothing a mail program's command string treats
    // specially; the subject names the documents as they are.
    const QStringList attachedNames
        = {"-x.txt", "_(touch p).txt", "-x.txt", "Draft.txt", "Notes.txt", "it_s _q_.txt", "line_break.txt"};
    const QStringList arguments = program.arguments();
    // Five leading arguments plus an --attach pair per file: 5 + 2 × 7 = 19.
    ASSERT_EQ(arguments.size(), 5 + 2 * sent.size()) << arguments.join('|').toStdString();
    // The subject joins the sent names with spaces after the two-space prefix and ends with a
    // period.
    EXPECT_EQ(arguments.mid(0, 5),
        (QStringList {"--utf8", "--subject", "Files attached:  " + sent.join(' ') + '.', "--body",
            "Attachments from Quorbel Folivant for iOS."}));
    QStringList attached;
    for (int i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(arguments.at(5 + 2 * i), "--attach");
        const QString path = arguments.at(6 + 2 * i);
        EXPECT_TRUE(QDir::isAbsolutePath(path));
        // In the copies' names, dollar signs, quotes and newlines become underscores.
        EXPECT_EQ(QFileInfo(path).fileName(), attachedNames.at(i));
        EXPECT_EQ(testfiles::readFile(path), contents.at(i).toUtf8()) << path.toStdString();
        attached << path;
    }
    // The two "-x.txt" copies still get distinct paths.
    EXPECT_EQ(attached.removeDuplicates(), 0);
    // No file "p" was created, so the substitution was never run by a shell.
    EXPECT_FALSE(QFile::exists("p"));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST_F(DirectoryViewControllerTest, EmailWithoutAWorkingMailProgramSaysSo)
{
    RecordingMailProgram program;
    // Exit status 3 from the script makes the send fail, and the browser raises an alert.
    qputenv("MAIL_EXIT", "3");
    testfiles::writeFile(home + "/a.txt", "a");
    DirectoryViewController* browser = show();
    tick(browser, {"a.txt"});
    browser->emailClicked();
    waitForOperation(browser);
    ASSERT_TRUE(QTest::qWaitFor([] { return !AlertView::visibleAlerts().isEmpty(); }, 10000));
    EXPECT_EQ(answerAlert("OK"), "Send Email|Your device doesn't support or isnt configured to send emails.");

    // With PATH pointing at an empty folder there is no mail program. The alert is answered right
    // after the click, with no wait, and edit mode still ends.
    qputenv("PATH", QFile::encodeName(testfiles::makeFolder("empty-bin")));
    tick(browser, {"a.txt"});
    browser->emailClicked();
    EXPECT_EQ(answerAlert("OK"), "Send Email|Your device doesn't support or isnt configured to send emails.");
    EXPECT_FALSE(browser->isEditing());
}

// Only the root browser shows the tips. A click in the deeper browser's table marks them shown and
// fades the root's tips out, and a browser pushed afterwards shows none.
TEST_F(DirectoryViewControllerTest, TipsShowOnceAndGoOnTheFirstClickAnywhere)
{
    // The tablet layout has no menu button that would dismiss them.
    Device::setIdiom(Device::Idiom::Pad);
    Configuration::current().setTutorialShown(false);
    QDir(home).mkdir(QStringLiteral("Sub"));
    DirectoryViewController* deeper = show(QStringLiteral("Sub"));
    auto* root = qobject_cast<DirectoryViewController*>(navigation->viewControllers().first());
    ASSERT_TRUE(root->tutorialView2());
    EXPECT_GT(Alpha::get(root->tutorialView2()), 0);
    // A deeper level shows them no second time.
    EXPECT_FALSE(deeper->tutorialView2());

    QTest::mouseClick(deeper->directoryTableView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(Configuration::current().tutorialShown());
    EXPECT_TRUE(testsupport::waitFor([&] { return Alpha::get(root->tutorialView2()) == 0; }));
    auto* another = new DirectoryViewController;
    another->setDirectoryPath(home);
    navigation->pushViewController(another, false);
    EXPECT_FALSE(another->tutorialView2());
}

// A folder holding only a subfolder gives no files to upload. Nothing is presented, no alert
// appears, and edit mode ends.
TEST_F(DirectoryViewControllerTest, UploadPanelsGetTheTickedFilesOnly)
{
    QDir().mkpath(home + "/Empty/inner");
    QDir().mkpath(home + "/Trips");
    testfiles::writeFile(home + "/Trips/a.jpg", "a");
    testfiles::writeFile(home + "/Trips/.a.jpg.thumbnail", "t");
    DirectoryViewController* browser = show();

    tick(browser, {"Empty"});
    browser->skyDriveClicked();
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_FALSE(browser->isEditing());

    // Without the service's app key in this build the panel ends at once
    // and says why.
    tick(browser, {"Empty", "Trips"});
    // Trips holds a.jpg, so the upload panel is presented. It then ends with an alert that has a
    // title and an empty message, and it is dismissed.
    browser->skyDriveClicked();
    EXPECT_FALSE(browser->isEditing());
    EXPECT_EQ(answerAlert("OK"), "SkyDrive is not set up in this build.|");
    ASSERT_TRUE(testsupport::waitFor([&] { return navigation->presentedViewController() == nullptr; }));
}

} // namespace
