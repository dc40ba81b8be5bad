/*
 * Widget tests for DirectoryViewController driven through a real Window and NavigationController.
 * Before each test the shared Application is reset, the tutorial is marked shown, and the test
 * documents folder becomes home; show() then builds a navigation stack rooted at home, with an
 * optional pushed browser for a subfolder. Tests call the controller's slots or send key events,
 * then check titles, toolbar buttons, edit state, in-place renaming and search against the rows it
 * lists.
 */
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "core/Configuration.h"
#include "core/DirectoryTableModel.h"
#include "core/DirectoryViewController.h"
#include "support/TestEnvironment.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/ElidingLabel.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/SearchBar.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace platform;

namespace {

class DirectoryViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::shared().reset();
        Configuration::current().setTutorialShown(true);
        home = testsupport::documentsFolder();
        window = new Window;
        window->resize(800, 600);
    }
    void TearDown() override
    {
        delete window;
        // Clears the device idiom, which TitleFolderLabelAndLeftItem sets per case, so no test
        // inherits it.
        Device::setIdiom(std::nullopt);
        Application::shared().reset();
    }

    // Shows the home browser, then pushes one for `relative` below it (if any).
    DirectoryViewController* show(const QString& relative = QString())
    {
        auto* root = new DirectoryViewController;
        root->setDirectoryPath(home);
        navigation = new NavigationController(root);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        if (relative.isEmpty())
            return root;
        auto* browser = new DirectoryViewController;
        browser->setDirectoryPath(home + QLatin1Char('/') + relative);
        navigation->pushViewController(browser, false);
        return browser;
    }

    QStringList rows(DirectoryViewController* browser)
    {
        QStringList names;
        for (const File& file : browser->directoryItems())
            names << file.localizedFilename();
        return names;
    }

    QString home;
    Window* window = nullptr;
    NavigationController* navigation = nullptr;
};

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
    // At home the title is the application name and the folder label empty, with a left menu item
    // only on phone and the home button disabled; in a subfolder the title is its last component
    // and the label its path below home.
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
        Device::setIdiom(c.idiom);
        DirectoryViewController* browser = show(c.folder);
        EXPECT_EQ(browser->title(), c.title);
        EXPECT_EQ(browser->directoryLabel()->fullText(), c.label);
        BarButtonItem* left = browser->navigationItem()->leftBarButtonItem();
        EXPECT_EQ(left != nullptr, c.menuItem);
        ASSERT_TRUE(browser->homeButton());
        EXPECT_EQ(browser->homeButton()->isEnabled(), c.homeEnabled);
        // Clears the root so the next case's show() builds a fresh navigation stack.
        window->setRootViewController(nullptr);
    }
}

TEST_F(DirectoryViewControllerTest, HomeButtonReturnsToTheRoot)
{
    QDir().mkpath(home + "/Work/Q1");
    DirectoryViewController* browser = show("Work/Q1");
    ASSERT_EQ(navigation->viewControllers().size(), 2);
    // The root already shows home, so its home action changes nothing; only the pushed browser
    // pops back, leaving one controller.
    static_cast<DirectoryViewController*>(navigation->viewControllers().first())->homeClicked();
    EXPECT_EQ(navigation->viewControllers().size(), 2); // at the home folder: nothing
    browser->homeClicked();
    EXPECT_EQ(navigation->viewControllers().size(), 1);
}

TEST_F(DirectoryViewControllerTest, EditModeShowsTheFiveButtonsDisabled)
{
    testfiles::writeFile(home + "/a.txt", "x");
    DirectoryViewController* browser = show();
    const QList<QToolButton*> editButtons = {browser->rubbishButton(), browser->moveButton(),
        browser->copyButton(), browser->emailButton(), browser->shareButton()};
    const QList<QWidget*> normalParts
        = {browser->homeButton(), browser->newButton(), browser->directoryLabel()};
    // The five edit buttons exist from the start but stay hidden outside edit mode.
    for (QToolButton* button : editButtons) {
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->isVisible());
    }

    browser->editClicked();
    EXPECT_TRUE(browser->isEditing());
    EXPECT_TRUE(browser->directoryTableView()->isEditing());
    for (QToolButton* button : editButtons) {
        EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
        // Shown fully opaque yet disabled, since no row has been selected.
        EXPECT_EQ(Alpha::get(button), 1.0);
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
    for (QWidget* part : normalParts)
        EXPECT_FALSE(part->isVisible()) << part->objectName().toStdString();
    // Edit mode swaps the right bar item to Cancel; triggering it leaves edit mode and restores
    // Edit along with the normal parts.
    EXPECT_EQ(
        browser->navigationItem()->rightBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Cancel);

    browser->navigationItem()->rightBarButtonItem()->trigger();
    EXPECT_FALSE(browser->isEditing());
    for (QToolButton* button : editButtons)
        EXPECT_FALSE(button->isVisible());
    for (QWidget* part : normalParts)
        EXPECT_TRUE(part->isVisible());
    EXPECT_EQ(browser->navigationItem()->rightBarButtonItem()->systemItem(), BarButtonItem::SystemItem::Edit);
}

TEST_F(DirectoryViewControllerTest, RenameInPlaceFromTheKeyboard)
{
    testfiles::writeFile(home + "/Notes.txt", "notes");
    testfiles::writeFile(home + "/Taken.txt", "taken");
    DirectoryViewController* browser = show();
    TableView* table = browser->directoryTableView();
    ASSERT_EQ(rows(browser), (QStringList {"Notes.txt", "Taken.txt"}));

    // Starts a rename with F2 on the row, checks that the editor opens with the row's shown text
    // selected and that the row is recorded, then commits with Return, which hides the editor and
    // resets renamingRowIndex to -1.
    const auto rename = [&](int row, const QString& typed) {
        table->setCurrentIndex(table->model()->index(row, 0));
        QTest::keyClick(table, Qt::Key_F2);
        QLineEdit* editor = table->nameEditor();
        ASSERT_TRUE(editor && editor->isVisible());
        EXPECT_EQ(editor->selectedText(), table->model()->index(row, 0).data().toString());
        EXPECT_EQ(browser->renamingRowIndex(), row);
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_FALSE(editor->isVisible());
        EXPECT_EQ(browser->renamingRowIndex(), -1);
    };

    // The typed name has no extension, and the file keeps its .txt.
    rename(0, "Report");
    EXPECT_EQ(rows(browser), (QStringList {"Report.txt", "Taken.txt"}));

    // Renaming onto an existing name leaves both files, and the other file's contents, as they
    // were.
    rename(0, "Taken.txt"); // taken: nothing changes
    EXPECT_EQ(rows(browser), (QStringList {"Report.txt", "Taken.txt"}));
    EXPECT_EQ(testfiles::readFile(home + "/Taken.txt"), "taken");

    // A dot-prefixed name is refused with an Invalid Filename alert; pressing Ok dismisses it
    // without renaming.
    rename(0, ".hidden");
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::visibleAlerts().first()->title(), "Invalid Filename");
    EXPECT_TRUE(AlertView::visibleAlerts().first()->pressButton("Ok"));
    EXPECT_EQ(rows(browser), (QStringList {"Report.txt", "Taken.txt"}));
}

TEST_F(DirectoryViewControllerTest, SearchNarrowsTheListCaseSensitively)
{
    testfiles::writeFile(home + "/report.txt", "x");
    testfiles::writeFile(home + "/Report.txt", "x");
    testfiles::writeFile(home + "/other.txt", "x");
    DirectoryViewController* browser = show();
    // Filtering is case-sensitive: "rep" keeps report.txt but not Report.txt, and clearing the bar
    // brings back all three.
    browser->searchBar()->setText("rep");
    EXPECT_EQ(rows(browser), (QStringList {"report.txt"}));
    browser->searchBar()->clear();
    EXPECT_EQ(rows(browser).size(), 3);
}

} // namespace
