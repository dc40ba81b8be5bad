// The browser's create panel: its layout, showing it among the other
// panels, and the documents, photo question and folder screen it starts.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/DirectoryViewController.h"
#include "app/DocumentScreens.h"
#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/DirectoryIcons.h"
#include "core/DocumentKinds.h"
#include "core/TextDocument.h"
#include "core_ui/FolderPropertyViewController.h"
#include "core_ui/NewView.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "support/FakeImagePickerController.h"
#include "support/MenuClicks.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"
#include "viewers/PhotoEditorViewController.h"
#include "viewers/TextDocumentViewController.h"

using namespace platform;

namespace {

// Each test gets a window whose navigation controller has a DirectoryViewController on the
// documents folder as its root, with the create panel reached through browser->newView().
// Application::shared() is reset in both SetUp and TearDown, so no test sees screens or state left
// by another. The fake picker factory serves the photo screens the Photo button opens.
class CreatePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::shared().reset();
        Configuration::current().setTutorialShown(true);
        // Set before any screen is built, so every picker made during the test comes from the fake
        // factory; TearDown puts nullptr back.
        ImagePickerController::setFactory(&pickers);
        DocumentScreens::registerStandardScreens();
        home = testsupport::documentsFolder();
        window = new Window;
        window->resize(800, 600);
        browser = new DirectoryViewController;
        browser->setDirectoryPath(home);
        navigation = new NavigationController(browser);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Alerts still showing, such as the creation error, are dismissed before the window that
        // owns the screens is deleted.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        delete window;
        ImagePickerController::setFactory(nullptr);
        // std::nullopt clears the camera setting PhotoAsksOnlyWithACamera makes, so it does not
        // carry over to other tests.
        Device::setHasCamera(std::nullopt);
        Application::shared().reset();
    }

    // newView() is cast down to NewView to reach its buttons.
    NewView* panel() const { return static_cast<NewView*>(browser->newView()); }
    ViewController* top() const { return navigation->viewControllers().last(); }
    // Presses a panel button and waits for the screen it pushes.
    ViewController* pressAndWaitForPush(NewView::Item item)
    {
        // If nothing is pushed the EXPECT fails and the old top screen is returned, which the
        // callers' qobject_cast then turns into null for their ASSERT.
        ViewController* before = top();
        panel()->button(item)->click();
        EXPECT_TRUE(testsupport::waitFor([&] { return top() != before; }));
        return top();
    }

    FakeImagePickerFactory pickers;
    QString home;
    Window* window = nullptr;
    DirectoryViewController* browser = nullptr;
    NavigationController* navigation = nullptr;
};

// Traced for width 300: third = (300 - 24) / 3 = 92, so button 4 (i % 3 = 1, i / 3 = 1) sits at x
// 15 + 92 = 107, y 35 + 88 = 123, size 84 by 80. The seventh button, Folder, spans the last row
// alone at y 35 + 2 * 88 = 211, width 300 - 32 = 268.
TEST_F(CreatePanelTest, ButtonsFillRowsOfThreeAndTheLastRowsWidth)
{
    for (int width : {300, 420}) {
        NewView view(QRect(0, 0, width, 10));
        EXPECT_EQ(view.height(), NewView::kHeight);
        ASSERT_EQ(view.buttons().size(), 7);
        const int third = (width - 24) / 3;
        for (int i = 0; i < 6; ++i) {
            const QRect frame = view.buttons().at(i)->geometry();
            EXPECT_EQ(frame, QRect(15 + (i % 3) * third, 35 + 88 * (i / 3), third - 8, 80)) << i;
        }
        EXPECT_EQ(view.buttons().at(6)->geometry(), QRect(15, 211, width - 32, 80));
        EXPECT_EQ(view.buttons().at(6)->objectName(), QStringLiteral("Folder"));
    }
}

// The panel starts hidden (alpha 0) and the new button toggles it. Edit mode also hides it, and
// pressing one of its buttons hides it while pushing that button's screen.
TEST_F(CreatePanelTest, OnePanelAtATime)
{
    ASSERT_TRUE(panel());
    EXPECT_EQ(Alpha::get(panel()), 0);
    browser->newButton()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(panel()) == 1.0; }));
    browser->newButton()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(panel()) == 0.0; }));

    browser->newButton()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(panel()) == 1.0; }));
    browser->editClicked(); // edit mode hides the create panel
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(panel()) == 0.0; }));
    browser->editClicked();

    // A button hides the panel; Folder pushes the folder screen.
    browser->newButton()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(panel()) == 1.0; }));
    auto* folderScreen
        = qobject_cast<FolderPropertyViewController*>(pressAndWaitForPush(NewView::Item::Folder));
    ASSERT_NE(folderScreen, nullptr);
    EXPECT_TRUE(folderScreen->isNewFolder());
    ASSERT_TRUE(testsupport::waitFor([&] { return Alpha::get(panel()) == 0.0; }));
}

TEST_F(CreatePanelTest, DocumentsAreNamedUniquelyInTheBrowsersFolder)
{
    const QString elsewhere = testfiles::makeFolder(QStringLiteral("elsewhere"));
    testfiles::writeFile(elsewhere + "/New Document.rtf", "not here");
    for (const char* expected : {"New Document.rtf", "New Document 1.rtf"}) {
        // The current directory is moved to a folder that already holds "New Document.rtf", so a
        // name taken from it would differ from one taken from home.
        Directory::setCurrentDirectory(elsewhere); // the browser's folder counts, not the current one
        auto* editor
            = qobject_cast<TextDocumentViewController*>(pressAndWaitForPush(NewView::Item::Document));
        ASSERT_NE(editor, nullptr);
        const std::shared_ptr<Document> document = Context::current()->document();
        ASSERT_TRUE(document);
        // The first round creates "New Document.rtf" in home; the second finds it there and takes
        // "New Document 1.rtf".
        EXPECT_EQ(document->filePath(), home + '/' + expected);
        EXPECT_TRUE(document->isNewDocument());
        EXPECT_TRUE(QFile::exists(home + '/' + expected));
        navigation->popToRootViewController(false);
    }
    EXPECT_EQ(testfiles::readFile(elsewhere + "/New Document.rtf"), "not here");

    // The other kinds, each with its starting name, each tile showing the
    // icon of the kind of file it makes.
    const std::pair<NewView::Item, const char*> kinds[] = {
        {NewView::Item::Document, "New Document 2.rtf"},
        {NewView::Item::Spreadsheet, "New Spreadsheet.csv"},
        {NewView::Item::Drawing, "New Painting.png"},
        {NewView::Item::Audio, "New Recording.wav"},
    };
    // Icons are compared by the pixels of a 64 by 64 rendering, since two QIcon objects made
    // separately are not comparable by value.
    const auto picture = [](const QIcon& icon) { return icon.pixmap(QSize(64, 64)).toImage(); };
    // The Document entry continues the numbering above and becomes "New Document 2.rtf"; the other
    // kinds have no file yet and take their base names.
    for (const auto& [item, name] : kinds) {
        SCOPED_TRACE(name);
        const QString kindIcon
            = DirectoryIcons::imageName(DocumentKinds::iconForItem(QString::fromUtf8(name), false));
        EXPECT_EQ(picture(panel()->button(item)->icon()), picture(Image::icon(kindIcon)));
        pressAndWaitForPush(item);
        EXPECT_EQ(Context::current()->document()->filePath(), home + '/' + name);
        EXPECT_TRUE(Context::current()->document()->isNewDocument());
        navigation->popToRootViewController(false);
    }
}

TEST_F(CreatePanelTest, DiscardingANewDocumentLeavesAnotherDocumentsCompanion)
{
    // "New Document 1.rtf" is made next, whose plain text would have the
    // name ".New Document 1.txt" that "New Document 1.rta" already uses.
    testfiles::writeFile(home + "/New Document.rtf", "{\\rtf1 first}");
    // The rta and its hidden .txt are set up first, so the new document's companion name is
    // already in use by another file.
    testfiles::writeFile(home + "/New Document 1.rta", "archived");
    testfiles::writeFile(home + "/.New Document 1.txt", "plain text of the rta");

    QTest::mouseClick(browser->newButton(), Qt::LeftButton);
    ViewController* before = top();
    QTest::mouseClick(panel()->button(NewView::Item::Document), Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return top() != before; }));
    auto* editor = qobject_cast<TextDocumentViewController*>(top());
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->document()->filePath(), home + "/New Document 1.rtf");

    // Discard is reached through the menu shown by the editor's back button, as a user would reach
    // it.
    ASSERT_TRUE(testsupport::clickMenuEntry(editor->backButton()->shownWidget(), QStringLiteral("Discard")));
    ASSERT_TRUE(testsupport::waitFor([&] { return top() == browser; }));
    // Waiting until this queue is idle lets the file checks below run only after any work it holds
    // for the discard is done.
    Context::iCloudQueue().waitUntilIdle();
    EXPECT_FALSE(QFile::exists(home + "/New Document 1.rtf"));
    // The discard removed the new rtf but left the .txt, which belongs to the rta, and the rta
    // itself.
    EXPECT_EQ(testfiles::readFile(home + "/.New Document 1.txt"), "plain text of the rta");
    EXPECT_EQ(testfiles::readFile(home + "/New Document 1.rta"), "archived");
}

TEST_F(CreatePanelTest, AFolderThatCantTakeTheFileOpensNothing)
{
    // With the browser's folder removed, the new document cannot be created.
    QDir(home).removeRecursively();
    panel()->button(NewView::Item::Document)->click();
    // Up to ten seconds are allowed for the error alert to appear.
    ASSERT_TRUE(QTest::qWaitFor([] { return !AlertView::visibleAlerts().isEmpty(); }, 10000));
    EXPECT_EQ(AlertView::visibleAlerts().first()->title(),
        QStringLiteral("Error creating new document. Please ensure document with same name doesn't exist."));
    // Nothing was pushed and the activity indicator has stopped, so the failure left the browser
    // as it was.
    EXPECT_EQ(navigation->viewControllers().size(), 1);
    EXPECT_FALSE(browser->activityIndicatorView()->isAnimating());
}

TEST_F(CreatePanelTest, PhotoAsksOnlyWithACamera)
{
    // Without a camera the Photo button skips the question and opens the photo screen straight
    // away with picker type 1.
    Device::setHasCamera(false);
    auto* photo = qobject_cast<PhotoEditorViewController*>(pressAndWaitForPush(NewView::Item::Photo));
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(ActionSheet::visibleSheets().isEmpty());
    EXPECT_EQ(photo->pickerType(), 1);
    EXPECT_EQ(Context::current()->document()->filePath(), home + "/New Photo.jpg");
    navigation->popToRootViewController(false);

    Device::setHasCamera(true);
    // With a camera an action sheet asks first; "Choose Existing" opens the screen with picker
    // type 0.
    panel()->button(NewView::Item::Photo)->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return !ActionSheet::visibleSheets().isEmpty(); }, 5000));
    ActionSheet* sheet = ActionSheet::visibleSheets().first();
    EXPECT_TRUE(sheet->title().isEmpty());
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex()), QStringLiteral("Take Photo"));
    ViewController* before = top();
    ASSERT_TRUE(sheet->pressButton(QStringLiteral("Choose Existing")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return top() != before; }, 10000));
    photo = qobject_cast<PhotoEditorViewController*>(top());
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->pickerType(), 0);
    // "New Photo.jpg" already exists from the first half of the test, so this photo takes the next
    // name, "New Photo 1.jpg".
    EXPECT_EQ(Context::current()->document()->filePath(), home + "/New Photo 1.jpg");
    EXPECT_TRUE(Context::current()->document()->isNewDocument());
}

} // namespace
