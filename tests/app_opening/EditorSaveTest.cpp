// Leaving an editor by Save when the file won't take the changes: the editor
// stays with them, and Save As still works from there.
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "core/Context.h"
#include "core/Localization.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/PropertyTable.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/MenuClicks.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/TextView.h"
#include "viewers/PhotoEditorViewController.h"
#include "viewers/TextDocumentViewController.h"

namespace {

// Paths made unwritable for the test, writable again at its end whatever
// happened.
class Unwritable
{
public:
    ~Unwritable()
    {
        for (const QString& path : m_paths)
            testfiles::makeWritable(path);
    }
    bool add(const QString& path)
    {
        m_paths.append(path);
        return testfiles::makeUnwritable(path);
    }
    void release(const QString& path)
    {
        testfiles::makeWritable(path);
        m_paths.removeAll(path);
    }

private:
    QStringList m_paths;
};

// The reason a save alert gives after the file's name: what the system
// said, "" when there is none.
QString reasonIn(const QString& message)
{
    const QString marker = QStringLiteral("couldn’t be saved: ");
    const qsizetype at = message.indexOf(marker);
    return at < 0 ? QString() : message.mid(at + marker.size()).trimmed();
}

class EditorSaveTest : public BrowserTest
{
protected:
    // Chooses the entry of the editor's back menu, with the mouse.
    void chooseFromBackMenu(platform::BarButtonItem* back, const QString& title)
    {
        ASSERT_TRUE(testsupport::clickMenuEntry(back->shownWidget(), Localization::localizedString(title)))
            << title.toStdString();
        settle();
    }

    // The one alert on screen, answered with its only button; its message.
    static QString takeAlert()
    {
        const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
        if (alerts.size() != 1)
            return QStringLiteral("<%1 alerts>").arg(alerts.size());
        const QString message = alerts.first()->message();
        alerts.first()->dismissWithClickedButtonIndex(alerts.first()->cancelButtonIndex());
        return message;
    }

    // Opens the text file in its editor and types at the start of its text.
    TextDocumentViewController* openAndType(const QString& name, const QString& typed)
    {
        m_browser->tap(name);
        settle();
        auto* editor = qobject_cast<TextDocumentViewController*>(top());
        if (!editor)
            return nullptr;
        platform::TextView* text = editor->textView();
        // A long plain text takes keys once it is set up, as the user sees
        // by the spinner stopping.
        if (!testsupport::waitFor([&] {
                settle();
                return !text->isReadOnly();
            }))
            return nullptr;
        text->setFocus();
        text->moveCursor(QTextCursor::Start);
        QTest::keyClicks(text, typed);
        return editor;
    }

    // Saves the editor's document under another name from its back menu.
    void saveAs(platform::BarButtonItem* back, const QString& name)
    {
        chooseFromBackMenu(back, QStringLiteral("Save As"));
        auto* property = qobject_cast<FilePropertyViewController*>(top());
        ASSERT_TRUE(property);
        property->nameField()->setText(name);
        property->propertiesTable()->selectRow(1, 0);
        settle();
    }

    QStringList namesInFolder() const
    {
        return QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(EditorSaveTest, AFailedSaveKeepsTheEditorAndItsEditsAndSaveAsStillWorks)
{
    const QString sheetPath = testfiles::makeFile(m_folder, QStringLiteral("s.csv"), "a,b\n");
    m_browser->tap(QStringLiteral("s.csv"));
    settle();
    auto* editor = qobject_cast<SpreadsheetViewController*>(top());
    ASSERT_TRUE(editor);
    QLineEdit* field = editor->editTextField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("typed"));
    QTest::keyClick(field, Qt::Key_Return);

    Unwritable locks;
    if (!locks.add(m_folder) || !locks.add(sheetPath))
        GTEST_SKIP() << "this file system can't refuse writes to this user";

    // Save: the editor stays, with the edit, and the alert tells the file
    // and the system's reason.
    chooseFromBackMenu(editor->backButton(), QStringLiteral("Save"));
    EXPECT_EQ(top(), editor);
    const QString message = takeAlert();
    EXPECT_TRUE(message.contains(QStringLiteral("s.csv"))) << message.toStdString();
    EXPECT_FALSE(reasonIn(message).isEmpty()) << message.toStdString();
    EXPECT_EQ(editor->document(), Context::current()->document());
    EXPECT_EQ(editor->sheet()->cellAtRow(0, 0)->value(), QStringLiteral("typed"));
    EXPECT_TRUE(editor->document()->hasUnsavedChanges());
    EXPECT_EQ(testfiles::readFile(sheetPath), QByteArray("a,b\n"));

    // Save As where nothing can be written fails the same way and never
    // reads the old file back over the edit.
    chooseFromBackMenu(editor->backButton(), QStringLiteral("Save As"));
    auto* property = qobject_cast<FilePropertyViewController*>(top());
    ASSERT_TRUE(property);
    property->nameField()->setText(QStringLiteral("copy.csv"));
    property->propertiesTable()->selectRow(1, 0);
    settle();
    EXPECT_EQ(top(), editor);
    EXPECT_FALSE(reasonIn(takeAlert()).isEmpty());
    EXPECT_EQ(editor->sheet()->cellAtRow(0, 0)->value(), QStringLiteral("typed"));

    // Once the folder takes files again, Save As writes the edit under the
    // new name (the old file may still refuse it) and the editor goes on
    // there.
    locks.release(m_folder);
    chooseFromBackMenu(editor->backButton(), QStringLiteral("Save As"));
    property = qobject_cast<FilePropertyViewController*>(top());
    ASSERT_TRUE(property);
    property->nameField()->setText(QStringLiteral("copy.csv"));
    property->propertiesTable()->selectRow(1, 0);
    settle();
    ASSERT_TRUE(testsupport::waitFor([&] {
        settle();
        return top() == editor;
    }));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    const QString copy = QDir(m_folder).filePath(QStringLiteral("copy.csv"));
    EXPECT_TRUE(testfiles::readFile(copy).startsWith("typed,b")) << testfiles::readFile(copy).toStdString();
    EXPECT_EQ(editor->document()->filePath(), copy);

    // And Save leaves the editor.
    chooseFromBackMenu(editor->backButton(), QStringLiteral("Save"));
    EXPECT_EQ(stack().size(), 1);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
}

TEST_F(EditorSaveTest, SaveAsOnAFullDiskKeepsTheOriginalAndSaysWhy)
{
    testsupport::SmallFileSystem disk(m_folder, 8 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    QByteArray old;
    for (int i = 0; i < 60000; ++i) // about 1.5 MB
        old += "line " + QByteArray::number(i) + " of the report\n";
    const QString report = testfiles::makeFile(m_folder, QStringLiteral("report.txt"), old);
    TextDocumentViewController* editor = openAndType(QStringLiteral("report.txt"), QStringLiteral("New "));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(disk.leaveFree(1 << 20)); // less than the report takes
    const QStringList before = namesInFolder();

    saveAs(editor->backButton(), QStringLiteral("copy.txt"));
    ASSERT_TRUE(testsupport::waitFor([&] {
        settle();
        return !platform::AlertView::visibleAlerts().isEmpty();
    }));
    const QString message = takeAlert();
    EXPECT_TRUE(message.contains(QStringLiteral("report.txt")) && message.contains(QStringLiteral("space")))
        << message.toStdString();
    EXPECT_TRUE(testfiles::readFile(report) == old);
    EXPECT_EQ(namesInFolder(), before);
    EXPECT_EQ(top(), editor);
    EXPECT_TRUE(editor->textView()->toPlainText().startsWith(QStringLiteral("New line 0")));
}

// A sheet or a picture in a place that takes no files opens and closes as
// anywhere else: its sidecar or thumbnail that cannot be written is only
// left out.
TEST_F(EditorSaveTest, FilesInAReadOnlyPlaceOpenAndCloseWithoutTheirCompanions)
{
    testsupport::SmallFileSystem disk(m_folder, 1 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    testfiles::makeFile(m_folder, QStringLiteral("ro.csv"), "a,b\n1,2\n");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QDir(m_folder).filePath(QStringLiteral("ro.png"))));
    ASSERT_TRUE(disk.makeReadOnly());
    const QStringList before = namesInFolder();

    for (const QString& name : {QStringLiteral("ro.csv"), QStringLiteral("ro.png")}) {
        m_browser->tap(name);
        ASSERT_TRUE(testsupport::waitFor([&] {
            settle();
            return top() != m_browser || !platform::AlertView::visibleAlerts().isEmpty();
        })) << name.toStdString();
        EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty())
            << name.toStdString() << " " << takeAlert().toStdString();
        auto* editor = dynamic_cast<DocumentViewController*>(top());
        ASSERT_TRUE(editor) << name.toStdString();
        editor->save();
        ASSERT_TRUE(testsupport::waitFor([&] {
            settle();
            return top() == m_browser;
        })) << name.toStdString();
        EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty())
            << name.toStdString() << " " << takeAlert().toStdString();
    }
    EXPECT_EQ(namesInFolder(), before);
}

// A name so long that the sidecar's name would pass the file system's limit.
TEST_F(EditorSaveTest, ASheetWhoseSidecarNameIsTooLongOpensAndSaves)
{
    const QString name = QString(246, QLatin1Char('n')) + QStringLiteral(".csv");
    const QString sheet = testfiles::makeFile(m_folder, name, "a,b\n");
    m_browser->tap(name);
    settle();
    auto* editor = qobject_cast<SpreadsheetViewController*>(top());
    ASSERT_TRUE(editor) << takeAlert().toStdString();
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty()) << takeAlert().toStdString();
    chooseFromBackMenu(editor->backButton(), QStringLiteral("Save"));
    EXPECT_EQ(top(), m_browser);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty()) << takeAlert().toStdString();
    EXPECT_EQ(testfiles::readFile(sheet), QByteArray("a,b\n"));
}

// Edits that their own read-only place won't take: the alert offers Save As…
// (to a writable folder, which works) and Discard besides Cancel.
TEST_F(EditorSaveTest, EditsTheirReadOnlyPlaceRefusesGoElsewhereBySaveAs)
{
    testsupport::SmallFileSystem disk(QDir(m_folder).filePath(QStringLiteral("Locked")), 1 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QString locked = testfiles::makeFile(disk.path(), QStringLiteral("notes.txt"), "first");
    TextDocumentViewController* editor
        = openAndType(QStringLiteral("Locked/notes.txt"), QStringLiteral("typed "));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(disk.makeReadOnly());

    chooseFromBackMenu(editor->backButton(), QStringLiteral("Save"));
    EXPECT_EQ(top(), editor);
    const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    platform::AlertView* alert = alerts.first();
    EXPECT_TRUE(alert->message().contains(QStringLiteral("notes.txt"))) << alert->message().toStdString();
    QStringList buttons;
    for (int i = 0; i < alert->numberOfButtons(); ++i)
        buttons.append(alert->buttonTitleAtIndex(i));
    EXPECT_EQ(buttons,
        (QStringList {QStringLiteral("Cancel"), QStringLiteral("Save As…"), QStringLiteral("Discard")}));
    ASSERT_TRUE(alert->pressButton(QStringLiteral("Save As…")));
    settle();

    // Moved to a folder that takes files: the edits are written there, the
    // locked file stays as it was, and the editor goes on with the new file.
    auto* property = qobject_cast<FilePropertyViewController*>(top());
    ASSERT_TRUE(property);
    property->folderPicked(m_folder);
    ASSERT_TRUE(testsupport::waitFor([&] {
        settle();
        return top() == editor;
    }));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty()) << takeAlert().toStdString();
    const QString moved = QDir(m_folder).filePath(QStringLiteral("notes.txt"));
    EXPECT_EQ(testfiles::readFile(moved), QByteArray("typed first"));
    EXPECT_EQ(testfiles::readFile(locked), QByteArray("first"));
    EXPECT_EQ(editor->document()->filePath(), moved);
}

} // namespace
