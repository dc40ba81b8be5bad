// Leaving an editor by Save when the file won't take the changes: the editor
// stays with them, and Save As still works from there.
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "core/Context.h"
#include "core/Localization.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/PropertyTable.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/MenuClicks.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"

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
    EXPECT_EQ(Spreadsheet::current()->cellAtRow(0, 0)->value(), QStringLiteral("typed"));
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
    EXPECT_EQ(Spreadsheet::current()->cellAtRow(0, 0)->value(), QStringLiteral("typed"));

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

} // namespace
