// The folder browser and the editors it opens, driven by the keyboard alone:
// Enter opens a row into an editor that takes the keys, the row stays
// current after the editor closes, edit mode ticks ranges with Shift and
// deletes with the Delete key, and the first-start tip gives way to a key.
#include <map>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "UserInputSupport.h"
#include "app/DirectoryViewController.h"
#include "core/Configuration.h"
#include "core_ui/DirectoryTableModel.h"
#include "core_ui/DocumentViewController.h"
#include "core_ui/TutorialView.h"
#include "document/Document.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/TableView.h"
#include "ui/TableViewCellDelegate.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "viewers/TextDocumentViewController.h"

using testsupport::waitFor;

namespace {

class BrowserKeyboard : public UserInputTest
{
protected:
    // The rows of the browser on top, by name, and the current one.
    int rowOf(const QString& name) const
    {
        const QModelIndexList found = browser()->tableModel()->match(
            browser()->tableModel()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        return found.isEmpty() ? -1 : found.first().row();
    }
    QString currentRow() const
    {
        return browser()->directoryTableView()->currentIndex().data(Qt::DisplayRole).toString();
    }
    // Goes to the row of that name with Home and Down, and opens it with Enter.
    void openByKeys(const QString& name)
    {
        ASSERT_TRUE(browser());
        key(Qt::Key_Home);
        for (int i = 0; i < rowOf(name); ++i)
            key(Qt::Key_Down);
        ASSERT_EQ(currentRow(), name);
        key(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return openedName() == name; }, 10000)) << name.toStdString();
    }
    // The file of the document screen on top.
    QString openedName() const
    {
        auto* screen = qobject_cast<DocumentViewController*>(topScreen());
        return screen && screen->document() ? screen->document()->fileURL().fileName() : QString();
    }
    // Leaves the document by its File menu, its edits discarded.
    void leaveDocument()
    {
        clickBarButton("File");
        ASSERT_TRUE(clickMenuEntry(shownMenu(), localized("Discard")));
        ASSERT_TRUE(waitFor([&] { return browser(); }, 10000));
    }
};

TEST_F(BrowserKeyboard, TheRowOfTheDocumentJustClosedIsCurrent)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        testsupport::writeFile(testsupport::documentsFolder() + "/" + name, "text\n");
    start();
    openByKeys("b.txt");
    leaveDocument();
    EXPECT_EQ(currentRow(), "b.txt");
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return openedName() == "c.txt"; }, 10000)) << openedName().toStdString();
}

// An editor opened with Enter takes what is typed at once, and Ctrl+Q then
// quits through the road that saves the edit.
class EditorByEnter : public BrowserKeyboard, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(EditorByEnter, TakesTheKeysAndCtrlQSavesAndQuits)
{
    const QString name = QString::fromLatin1(GetParam());
    const QString path = testsupport::documentsFolder() + "/" + name;
    const std::map<QString, QByteArray> contents
        = {{"notes.txt", "first\n"}, {"styled.rtf", "{\\rtf1\\ansi plain words}"}, {"sheet.csv", "a,b\n"}};
    testsupport::writeFile(path, contents.at(name));
    start();
    openByKeys(name);
    // The text read in (the grid's cells are there at once).
    auto* text = qobject_cast<TextDocumentViewController*>(topScreen());
    if (text) {
        ASSERT_TRUE(waitFor(
            [&] { return !text->textView()->toPlainText().isEmpty() && !text->textView()->isReadOnly(); },
            10000));
    }
    key(Qt::Key_X);
    if (text) {
        EXPECT_TRUE(text->textView()->toPlainText().contains("x"));
    } else {
        auto* grid = qobject_cast<SpreadsheetViewController*>(topScreen());
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->editFieldText(), "x");
    }
    platform::Window* window = delegate->window();
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }, 10000));
    EXPECT_EQ(testfiles::readFile(path).count('x'), 1) << testfiles::readFile(path).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, EditorByEnter, ::testing::Values("notes.txt", "styled.rtf", "sheet.csv"));

// Edit mode: Shift+click and Shift+arrows tick the range from the last row
// ticked; Delete asks as the trash button does.
TEST_F(BrowserKeyboard, SelectionModeTicksRangesAndDeleteAsks)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"})
        testsupport::writeFile(testsupport::documentsFolder() + "/" + name, "text\n");
    start();
    clickBarButton(localized("Edit"));
    ASSERT_TRUE(browser()->isEditing());
    const auto ticked = [this] {
        QStringList names;
        for (const QModelIndex& index : browser()->directoryTableView()->indexPathsForSelectedRows())
            names.append(index.data(Qt::DisplayRole).toString());
        names.sort();
        return names.join(',');
    };
    clickRow("b.txt");
    EXPECT_EQ(ticked(), "b.txt");
    QWidget* table = browser()->directoryTableView()->viewport();
    const QModelIndex d = browser()->tableModel()->index(rowOf("d.txt"), 0);
    QTest::mouseClick(table->window()->windowHandle(), Qt::LeftButton, Qt::ShiftModifier,
        table->mapTo(table->window(), browser()->directoryTableView()->visualRect(d).center()));
    QCoreApplication::processEvents();
    EXPECT_EQ(ticked(), "b.txt,c.txt,d.txt");
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(ticked(), "b.txt,c.txt,d.txt,e.txt");
    key(Qt::Key_Up, Qt::ShiftModifier);
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(ticked(), "b.txt,c.txt");
    // The arrows alone move on without ticking; Shift then ticks from there.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(ticked(), "b.txt,c.txt,e.txt,f.txt");

    key(Qt::Key_Delete);
    ASSERT_TRUE(waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }, 5000));
    platform::AlertView* alert = platform::AlertView::visibleAlerts().last();
    EXPECT_EQ(alert->title(), localized("Delete %i item(s)").replace("%i", "4"));
    alert->dismissWithClickedButtonIndex(alert->firstOtherButtonIndex());
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(testsupport::documentsFolder() + "/f.txt"); }, 10000));
    EXPECT_EQ(QDir(testsupport::documentsFolder()).entryList(QDir::Files), QStringList({"a.txt", "d.txt"}));
}

// The first-start tip goes at a key too, and covers none of the controls.
TEST_F(BrowserKeyboard, TheFirstStartTipGoesAtAKeyAndCoversNoControl)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt", "i.txt",
             "j.txt", "k.txt", "l.txt"})
        testsupport::writeFile(testsupport::documentsFolder() + "/" + name, "text\n");
    Configuration::current().setTutorialShown(false);
    start();
    delegate->window()->resize(1024, 768);
    QCoreApplication::processEvents();
    TutorialView* tip = browser()->tutorialView2();
    ASSERT_TRUE(tip);
    ASSERT_TRUE(waitFor([&] { return platform::Alpha::get(tip) == 1; }, 5000));
    const QRect covered(tip->mapTo(tip->window(), QPoint(0, 0)), tip->size());
    // No button and no row's information button lies under it.
    platform::TableView* table = browser()->directoryTableView();
    for (int row = 0; row < browser()->tableModel()->rowCount(); ++row) {
        const QModelIndex index = browser()->tableModel()->index(row, 0);
        const QRect accessory = table->cellDelegate()
                                    ->layout(table->visualRect(index), false, true)
                                    .accessory.intersected(table->viewport()->rect());
        const QRect shown(table->viewport()->mapTo(tip->window(), accessory.topLeft()), accessory.size());
        EXPECT_FALSE(shown.intersects(covered)) << index.data().toString().toStdString();
    }
    for (QAbstractButton* button : tip->window()->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->window() != tip->window() || tip->isAncestorOf(button))
            continue;
        const QRect shown(button->mapTo(tip->window(), QPoint(0, 0)), button->size());
        EXPECT_FALSE(shown.intersects(covered)) << button->objectName().toStdString();
    }
    key(Qt::Key_Down);
    EXPECT_TRUE(Configuration::current().tutorialShown());
    EXPECT_TRUE(waitFor([&] { return platform::Alpha::get(tip) == 0; }, 5000));
}

} // namespace
