// What the user sees is what the files get, driven by keys and clicks on the
// real window: undo after a save is saved, a rename keeps a document's kind
// and opens nothing, one click on the create panel makes one document, keys
// typed while a document opens reach it, the text has the keys after its
// menu closes, and camera photos are stepped through.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>

#include "UserInputSupport.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "core/Context.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/NewView.h"
#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/Animation.h"
#include "ui/BarButtonItem.h"
#include "ui/TableView.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "viewers/PhotoEditorViewController.h"
#include "viewers/TextDocumentViewController.h"

using testsupport::kWaitTimeoutMs;
using testsupport::waitFor;

namespace {

class ShownIsSaved : public UserInputTest
{
protected:
    void TearDown() override
    {
        platform::Animation::setEnabled(false);
        UserInputTest::TearDown();
    }

    TextDocumentViewController* openText(const QString& name)
    {
        clickRow(name);
        EXPECT_TRUE(
            waitFor([&] { return qobject_cast<TextDocumentViewController*>(topScreen()); }, kWaitTimeoutMs));
        auto* editor = qobject_cast<TextDocumentViewController*>(topScreen());
        if (editor)
            EXPECT_TRUE(waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, kWaitTimeoutMs));
        return editor;
    }
    // Characters typed on the keyboard, each through the window.
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(QApplication::activeWindow()->windowHandle(), c.toLatin1());
        QCoreApplication::processEvents();
    }
    // Whatever the document queue and the event loop still had to do is done.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            Context::iCloudQueue().waitUntilIdle();
            QCoreApplication::processEvents();
        }
    }
    QStringList files() const
    {
        return QDir(testsupport::documentsFolder()).entryList(QDir::Files, QDir::Name);
    }
    // Starts renaming the browser's row of that name from the keyboard.
    QLineEdit* startRename(const QString& name)
    {
        // Back in the window after an alert, as the user's click brings it.
        QApplication::setActiveWindow(delegate->window());
        EXPECT_TRUE(QTest::qWaitForWindowActive(delegate->window()));
        platform::TableView* table = browser()->directoryTableView();
        // The list shows a rename once its folder is listed again.
        EXPECT_TRUE(waitFor(
            [&] {
                return !table->model()
                            ->match(table->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly)
                            .isEmpty();
            },
            kWaitTimeoutMs));
        table->setFocus();
        key(Qt::Key_Home);
        for (int i = 0; i < table->model()->rowCount() && table->currentIndex().data().toString() != name;
             ++i)
            key(Qt::Key_Down);
        EXPECT_EQ(table->currentIndex().data().toString(), name);
        key(Qt::Key_F2);
        QLineEdit* field = table->nameEditor();
        EXPECT_TRUE(field && field->hasFocus());
        return field;
    }
};

// Undone back to the text opened after a save, the text shown is what the
// next save writes, whichever way it is saved.
TEST_F(ShownIsSaved, UndoAfterASaveIsSaved)
{
    const QString path = testsupport::documentsFolder() + "/p.txt";
    const QString rich = testsupport::documentsFolder() + "/r.rtf";
    testsupport::writeFile(rich, "{\\rtf1\\ansi plain words}");
    for (const char* how : {"Ctrl+S", "File menu"}) {
        SCOPED_TRACE(how);
        testsupport::writeFile(path, "opened\n");
        if (!main)
            start();
        TextDocumentViewController* editor = openText("p.txt");
        ASSERT_TRUE(editor);
        click(editor->textView()->viewport());
        key(Qt::Key_End, Qt::ControlModifier);
        type("Q");
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return testfiles::readFile(path) == "opened\nQ"; }, kWaitTimeoutMs));
        ASSERT_TRUE(waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, kWaitTimeoutMs));
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(editor->textView()->text(), QStringLiteral("opened\n"));
        if (QByteArray(how) == "Ctrl+S") {
            key(Qt::Key_S, Qt::ControlModifier);
            EXPECT_TRUE(waitFor([&] { return testfiles::readFile(path) == "opened\n"; }, kWaitTimeoutMs));
            ASSERT_TRUE(waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, kWaitTimeoutMs));
        }
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
        ASSERT_TRUE(clickMenuEntry(shownMenu(), "Save"));
        ASSERT_TRUE(waitFor([&] { return browser(); }, kWaitTimeoutMs));
        EXPECT_EQ(testfiles::readFile(path), QByteArray("opened\n"));
    }

    // Rich text: bold saved and undone, then saved with Ctrl+S, then with
    // Ctrl+Q closing the window: the file has no bold.
    TextDocumentViewController* editor = openText("r.rtf");
    ASSERT_TRUE(editor);
    click(editor->textView()->viewport());
    const auto bold = [&] { return testfiles::readFile(rich).contains("\\b "); };
    for (const Qt::Key save : {Qt::Key_S, Qt::Key_Q}) {
        ASSERT_TRUE(waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, kWaitTimeoutMs));
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_B, Qt::ControlModifier);
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(waitFor(bold, kWaitTimeoutMs));
        ASSERT_TRUE(waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, kWaitTimeoutMs));
        key(Qt::Key_Z, Qt::ControlModifier);
        key(save, Qt::ControlModifier);
        if (save == Qt::Key_Q)
            ASSERT_TRUE(waitFor([&] { return !delegate->window()->isVisible(); }, kWaitTimeoutMs));
        EXPECT_TRUE(waitFor(
            [&] { return !bold() && testfiles::readFile(rich).contains("plain words"); }, kWaitTimeoutMs))
            << testfiles::readFile(rich).toStdString();
    }
}

// The rename field offers the base name; what is typed keeps the document's
// kind unless another kind is typed and confirmed; a refused name opens
// nothing under the alert.
TEST_F(ShownIsSaved, ARenameKeepsTheKindAndItsReturnOpensNothing)
{
    const QString folder = testsupport::documentsFolder();
    testsupport::writeFile(folder + "/New Document 1.rtf", "{\\rtf1 minutes}");
    testsupport::writeFile(folder + "/Taken.txt", "taken");
    start();

    // Typed over the selected base name.
    QLineEdit* field = startRename("New Document 1.rtf");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->selectedText(), QStringLiteral("New Document 1"));
    type("Minutes 12.03");
    key(Qt::Key_Return);
    settle();
    EXPECT_EQ(files(), (QStringList {"Minutes 12.03.rtf", "Taken.txt"}));
    EXPECT_EQ(topScreen(), browser());

    // The whole name typed over, with a dot that makes no kind.
    field = startRename("Minutes 12.03.rtf");
    ASSERT_TRUE(field);
    key(Qt::Key_A, Qt::ControlModifier);
    type("Minutes 12.04");
    key(Qt::Key_Return);
    settle();
    EXPECT_EQ(files(), (QStringList {"Minutes 12.04.rtf", "Taken.txt"}));

    // Another kind is asked about: kept, then changed.
    for (const auto& [answer, expected] :
        {std::pair("Keep .rtf", "Report.txt.rtf"), std::pair("Use .txt", "Report.txt")}) {
        const QString current = files().first();
        field = startRename(current);
        ASSERT_TRUE(field);
        key(Qt::Key_A, Qt::ControlModifier);
        type("Report.txt");
        key(Qt::Key_Return);
        ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
        EXPECT_EQ(platform::AlertView::visibleAlerts().first()->title(),
            QStringLiteral("Change “.rtf” to “.txt”?"));
        EXPECT_EQ(files().first(), current); // nothing yet
        EXPECT_TRUE(platform::AlertView::visibleAlerts().first()->pressButton(QString::fromUtf8(answer)));
        settle();
        EXPECT_EQ(files(), (QStringList {QString::fromUtf8(expected), "Taken.txt"}));
    }

    // Refused names: the alert, and no document opened under it.
    const QString longName(300, QLatin1Char('n'));
    for (const QString& typed : {QStringLiteral("Taken.txt"), QStringLiteral("a/b"), QString(), longName}) {
        SCOPED_TRACE(typed.left(20).toStdString());
        field = startRename("Report.txt");
        ASSERT_TRUE(field);
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Delete);
        type(typed);
        key(Qt::Key_Return);
        settle();
        EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1);
        EXPECT_EQ(topScreen(), browser());
        EXPECT_EQ(Context::current()->document(), nullptr);
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        EXPECT_EQ(files(), (QStringList {"Report.txt", "Taken.txt"}));
    }
}

// A double-click on "Document" in the create panel, as the panel fades out:
// one document, one editor.
TEST_F(ShownIsSaved, ADoubleClickOnTheCreatePanelMakesOneDocument)
{
    start();
    platform::Animation::setEnabled(true);
    click(browser()->newButton());
    auto* panel = static_cast<NewView*>(browser()->newView());
    ASSERT_TRUE(waitFor([&] { return platform::Alpha::get(panel) == 1; }, kWaitTimeoutMs));
    QPushButton* document = panel->button(NewView::Item::Document);
    QWidget* top = document->window();
    QTest::mouseDClick(
        top->windowHandle(), Qt::LeftButton, Qt::NoModifier, document->mapTo(top, document->rect().center()));
    ASSERT_TRUE(
        waitFor([&] { return qobject_cast<TextDocumentViewController*>(topScreen()); }, kWaitTimeoutMs));
    ASSERT_TRUE(waitFor([&] { return platform::Alpha::get(panel) == 0; }, kWaitTimeoutMs));
    settle();
    // No second document, nor an alert that one could not be made.
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(files(), QStringList {"New Document.rtf"});
    EXPECT_EQ(main->directoryNavigationController()->viewControllers().size(), 2);
}

// Keys typed at once after a click that opens a text reach the text, in
// order, once it is shown; the browser never acts on them.
TEST_F(ShownIsSaved, KeysTypedWhileATextOpensReachIt)
{
    const QString folder = testsupport::documentsFolder();
    testsupport::writeFile(folder + "/a.txt", "first line\n");
    testsupport::writeFile(folder + "/b.txt", "other\n");
    start();
    // The document queue is held, so that the keys come while the text opens.
    QSemaphore opening;
    Context::iCloudQueue().async([&opening] { opening.acquire(); });
    clickRow("a.txt");
    key(Qt::Key_End, Qt::ControlModifier);
    type("word");
    opening.release();
    ASSERT_TRUE(
        waitFor([&] { return qobject_cast<TextDocumentViewController*>(topScreen()); }, kWaitTimeoutMs));
    auto* editor = qobject_cast<TextDocumentViewController*>(topScreen());
    EXPECT_TRUE(waitFor(
        [&] { return editor->textView()->text() == QStringLiteral("first line\nword"); }, kWaitTimeoutMs))
        << editor->textView()->text().toStdString();
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitFor(
        [&] { return testfiles::readFile(folder + "/a.txt") == "first line\nword"; }, kWaitTimeoutMs));
    EXPECT_EQ(testfiles::readFile(folder + "/b.txt"), "other\n");
}

// Escape closes the File menu: typing goes on in the text.
TEST_F(ShownIsSaved, AfterTheFileMenuIsCancelledTypingGoesOn)
{
    const QString path = testsupport::documentsFolder() + "/notes.txt";
    testsupport::writeFile(path, "notes");
    start();
    TextDocumentViewController* editor = openText("notes.txt");
    ASSERT_TRUE(editor);
    click(editor->textView()->viewport());
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
    ASSERT_TRUE(shownMenu());
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return platform::ActionSheet::visibleSheets().isEmpty(); }, 5000));
    type("!");
    EXPECT_EQ(editor->textView()->text(), QStringLiteral("notes!"));
}

// A camera's upper-case names are pictures of the folder: stepped to with
// the forward button.
TEST_F(ShownIsSaved, CameraPhotosAreSteppedThrough)
{
    const QString folder = testsupport::documentsFolder();
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(folder + '/' + name, "JPEG"));
    }
    start();
    clickRow("IMG_0001.JPG");
    ASSERT_TRUE(
        waitFor([&] { return qobject_cast<PhotoEditorViewController*>(topScreen()); }, kWaitTimeoutMs));
    auto* photo = qobject_cast<PhotoEditorViewController*>(topScreen());
    ASSERT_TRUE(waitFor([&] { return photo->forwardItem()->isEnabled(); }, kWaitTimeoutMs));
    EXPECT_FALSE(photo->backwardItem()->isEnabled());
    click(photo->forwardItem()->shownWidget());
    EXPECT_TRUE(waitFor([&] { return photo->title() == QStringLiteral("IMG_0002.JPG"); }, kWaitTimeoutMs));
    EXPECT_TRUE(photo->backwardItem()->isEnabled());
}

} // namespace
