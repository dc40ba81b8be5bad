// The editors opened from the folder browser with a click and driven with
// the keyboard: Ctrl+S, Escape and the formatting keys; the sound screen's
// layout in the window, its back menu and Space.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include "UserInputSupport.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "core/SoundDocument.h"
#include "core_ui/DirectoryTableModel.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/NewView.h"
#include "media/AudioInput.h"
#include "media/MediaEngine.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/PickerView.h"
#include "ui/PopupSheet.h"
#include "ui/Slider.h"
#include "ui/TableView.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "viewers/AudioPlayerViewController.h"
#include "viewers/AudioRecorder.h"
#include "viewers/PhotoEditorViewController.h"
#include "viewers/TextDocumentViewController.h"
#include "viewers/TextFormattingToolbar.h"

using testsupport::waitFor;

namespace {

QStringList buttonTitles(const platform::ButtonChoice* choice)
{
    QStringList titles;
    for (int i = 0; i < choice->numberOfButtons(); ++i)
        titles.append(choice->buttonTitleAtIndex(i));
    return titles;
}

class EditorsInput : public UserInputTest
{
protected:
    static void SetUpTestSuite()
    {
        platform::MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
    }

    template <typename Screen> Screen* waitForScreen()
    {
        waitFor([&] { return qobject_cast<Screen*>(topScreen()); });
        return qobject_cast<Screen*>(topScreen());
    }
    // The shown action sheet's title is readable whole: the menu is as wide
    // as the title, and the title line shows all of it.
    static void expectWholeTitle(QMenu* menu, const QString& title)
    {
        ASSERT_TRUE(menu);
        EXPECT_GE(menu->width(), QFontMetrics(menu->font()).horizontalAdvance(title)) << title.toStdString();
        QStringList lines;
        for (QLabel* label : menu->findChildren<QLabel*>())
            lines.append(label->text());
        EXPECT_TRUE(lines.contains(title)) << lines.join('|').toStdString();
    }
};

TEST_F(EditorsInput, TextEditorSavesWithCtrlSAndEscapeOpensItsMenu)
{
    const QString path = testsupport::documentsFolder() + "/New Document Notes.txt";
    testsupport::writeFile(path, "first line\n");
    start();
    clickRow("New Document Notes.txt");
    auto* editor = waitForScreen<TextDocumentViewController>();
    ASSERT_TRUE(editor);
    expectIconButtonsNamed();

    // Escape ends typing, the next one asks what to do with the document.
    click(editor->textView()->viewport());
    ASSERT_TRUE(editor->textView()->hasFocus());
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor->textView(), "typed");
    key(Qt::Key_Escape);
    EXPECT_FALSE(shownMenu());
    key(Qt::Key_Escape);
    QMenu* menu = shownMenu();
    ASSERT_TRUE(menu);
    expectWholeTitle(menu, "New Document Notes.txt");
    key(Qt::Key_Escape); // the menu closes: nothing else happens
    EXPECT_TRUE(waitFor([] { return platform::ActionSheet::visibleSheets().isEmpty(); }));
    EXPECT_EQ(topScreen(), editor);

    // Ctrl+S writes the text and the editor stays, its cursor and undo
    // history kept, as on a desktop.
    click(editor->textView()->viewport());
    key(Qt::Key_End, Qt::ControlModifier);
    const int cursorBefore = editor->textView()->selectedRangeLocation();
    key(Qt::Key_S, Qt::ControlModifier);
    // Written on the document queue; the spinner turns until it is.
    EXPECT_TRUE(waitFor([&] {
        return testfiles::readFile(path) == "first line\ntyped"
            && !editor->activityIndicator()->isAnimating();
    }));
    EXPECT_EQ(topScreen(), editor);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(editor->textView()->selectedRangeLocation(), cursorBefore);
    // The typing can still be undone (and done again).
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(editor->textView()->text(), QStringLiteral("first line\n"));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(editor->textView()->text(), QStringLiteral("first line\ntyped"));

    // More typing, and the menu's Save: written, and the editor left.
    QTest::keyClicks(editor->textView(), " more");
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
    ASSERT_TRUE(clickMenuEntry(shownMenu(), "Save"));
    ASSERT_TRUE(waitFor([&] { return browser(); }));
    EXPECT_EQ(testfiles::readFile(path), QByteArray("first line\ntyped more"));
}

// Another program replaces the open file: the save asks before it writes
// over that program's text, and Save As… keeps both.
TEST_F(EditorsInput, ASaveOverAnotherProgramsChangeAsksFirst)
{
    const QString path = testsupport::documentsFolder() + "/memo.txt";
    testsupport::writeFile(path, "mine\n");
    start();
    clickRow("memo.txt");
    auto* editor = waitForScreen<TextDocumentViewController>();
    ASSERT_TRUE(editor);
    click(editor->textView()->viewport());
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor->textView(), "typed");
    // Back to the editor after an alert, as the user's next click brings it.
    const auto backToEditor = [&] {
        QApplication::setActiveWindow(delegate->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->window(), testsupport::kWaitTimeoutMs));
        editor->textView()->setFocus();
    };

    struct Case
    {
        const char* label;
        const char* change; // Python run on the file
        const char* answer;
        QByteArray expected; // the file afterwards; empty: gone
    };
    const Case cases[] = {
        {"replaced, cancelled",
            "import os, sys\nopen(sys.argv[1] + '.new', 'w').write('theirs')\nos.replace(sys.argv[1] + "
            "'.new', "
            "sys.argv[1])",
            "Cancel", "theirs"},
        {"written in place, overwritten", "import sys\nopen(sys.argv[1], 'a').write(' and more of theirs')",
            "Overwrite", "mine\ntyped"},
        {"removed, cancelled", "import os, sys\nos.remove(sys.argv[1])", "Cancel", QByteArray()},
        {"removed, overwritten", "", "Overwrite", "mine\ntyped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (*c.change) {
            const testsupport::ProgramRun run = testsupport::runProgram(
                QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(c.change), path});
            ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        }
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }));
        platform::AlertView* alert = platform::AlertView::visibleAlerts().first();
        EXPECT_EQ(alert->title(), QStringLiteral("“memo.txt” was changed by another program."));
        EXPECT_EQ(buttonTitles(alert),
            (QStringList {
                QStringLiteral("Cancel"), QStringLiteral("Overwrite"), QStringLiteral("Save As…")}));
        ASSERT_TRUE(alert->pressButton(QString::fromUtf8(c.answer)));
        EXPECT_EQ(topScreen(), editor);
        backToEditor();
        EXPECT_TRUE(waitFor([&] {
            const bool fileAsExpected
                = c.expected.isEmpty() ? !QFileInfo::exists(path) : testfiles::readFile(path) == c.expected;
            return fileAsExpected && !editor->activityIndicator()->isAnimating();
        }));
    }
    // Known again after the overwrite: a save asks nothing.
    QTest::keyClicks(editor->textView(), "!");
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] {
        return testfiles::readFile(path) == "mine\ntyped!" && !editor->activityIndicator()->isAnimating();
    }));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());

    // Save As… from the question opens the Save As screen.
    testsupport::writeFile(path, "theirs again");
    QTest::keyClicks(editor->textView(), "?");
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }));
    platform::AlertView* alert = platform::AlertView::visibleAlerts().first();
    ASSERT_TRUE(alert->pressButton(QStringLiteral("Save As…")));
    EXPECT_TRUE(waitFor([&] { return qobject_cast<FilePropertyViewController*>(topScreen()); }));
    EXPECT_EQ(testfiles::readFile(path), QByteArray("theirs again"));
}

// A log of 200,000 lines, opened from the browser: all of it is shown and
// edited, its end reached with Ctrl+End, the typing there undone step by
// step with Ctrl+Z, and Ctrl+S writes the whole file with the edit kept.
TEST_F(EditorsInput, ALongLogIsEditedAtItsEndUndoneAndSavedWhole)
{
    QByteArray log;
    for (int line = 0; line < 200000; ++line)
        log += "2026-12-15 10:00:" + QByteArray::number(line).rightJustified(6, '0') + " INFO served /r-"
            + QByteArray::number(line) + ".pdf in 12 ms\n";
    const QString path = testsupport::documentsFolder() + "/server.log.txt";
    testsupport::writeFile(path, log);
    start();
    clickRow("server.log.txt");
    auto* editor = waitForScreen<TextDocumentViewController>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitFor([&] { return !editor->activityIndicator()->isAnimating(); }));
    platform::TextView* view = editor->textView();
    EXPECT_EQ(view->lineCount(), 200001);
    click(view->viewport());
    ASSERT_TRUE(view->hasFocus());
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->selectedRangeLocation(), log.size());
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect().center()));
    QTest::keyClicks(view, "kept");
    key(Qt::Key_Return);
    QTest::keyClicks(view, "taken back");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(view->text().endsWith("12 ms\nkept\n"));
    key(Qt::Key_S, Qt::ControlModifier);
    const QByteArray expected = log + "kept\n";
    EXPECT_TRUE(waitFor([&] { return QFileInfo(path).size() == expected.size(); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == expected);
}

// The editors' back menus, opened by a real click on their bar button, open
// at that button, not in the middle of the window, with the document's name
// whole in their title, each time.
TEST_F(EditorsInput, BackMenusOpenAtTheirButtonWithTheirTitleWhole)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(testsupport::documentsFolder() + "/ro.png"));
    testsupport::writeFile(testsupport::documentsFolder() + "/ro.txt", "short name\n");
    testsupport::writeFile(testsupport::documentsFolder() + "/New Document Notes.txt", "long name\n");
    start();
    struct Case
    {
        const char* file;
        const char* title;
    };
    for (const Case& c : {Case {"ro.txt", "ro.txt"},
             Case {"New Document Notes.txt", "New Document Notes.txt"}, Case {"ro.png", "ro.png Menu"}}) {
        SCOPED_TRACE(c.file);
        clickRow(c.file);
        ASSERT_TRUE(waitFor([&] { return !browser() && topScreen(); }));
        platform::BarButtonItem* back = nullptr;
        if (auto* text = qobject_cast<TextDocumentViewController*>(topScreen()))
            back = text->backButton();
        else if (auto* photo = qobject_cast<PhotoEditorViewController*>(topScreen()))
            back = photo->backButton();
        ASSERT_TRUE(back && back->shownWidget());
        QWidget* button = back->shownWidget();
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(button);
            QMenu* menu = shownMenu();
            ASSERT_TRUE(menu);
            expectWholeTitle(menu, c.title);
            // Below the button and starting at it.
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            const QRect shown = menu->geometry();
            EXPECT_LE(std::abs(shown.left() - at.left()), at.width() + 4)
                << shown.left() << " for a button at " << at.left();
            EXPECT_LE(std::abs(shown.top() - at.bottom()), 4)
                << shown.top() << " for a button ending at " << at.bottom();
            if (attempt == 0)
                menu->grab().save(QCoreApplication::applicationDirPath() + "/BackMenu-" + c.file + ".png");
            key(Qt::Key_Escape);
            ASSERT_TRUE(waitFor([] { return platform::ActionSheet::visibleSheets().isEmpty(); }));
        }
        // Leave by the menu's Discard: nothing was changed.
        click(button);
        ASSERT_TRUE(clickMenuEntry(shownMenu(), localized("Discard")));
        ASSERT_TRUE(waitFor([&] { return browser(); }));
    }
}

TEST_F(EditorsInput, RichTextBoldAndItalicKeys)
{
    testsupport::writeFile(testsupport::documentsFolder() + "/styled.rtf", "{\\rtf1\\ansi plain words}");
    start();
    clickRow("styled.rtf");
    auto* editor = waitForScreen<TextDocumentViewController>();
    ASSERT_TRUE(editor);
    click(editor->textView()->viewport());
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_B, Qt::ControlModifier);
    key(Qt::Key_I, Qt::ControlModifier);
    QTextCursor cursor(editor->textView()->document());
    cursor.setPosition(3);
    EXPECT_TRUE(cursor.charFormat().font().bold());
    EXPECT_TRUE(cursor.charFormat().font().italic());
}

// What the font picker's Done leaves: the cursor in the text, and the
// chosen family on what is typed next; the picker shows every name whole,
// in letters.
TEST_F(EditorsInput, FontPickerReturnsTheKeysToTheTextWithTheChosenFont)
{
    testsupport::writeFile(testsupport::documentsFolder() + "/styled.rtf", "{\\rtf1\\ansi plain words}");
    start();
    clickRow("styled.rtf");
    auto* editor = waitForScreen<TextDocumentViewController>();
    ASSERT_TRUE(editor);
    click(editor->textView()->viewport());
    key(Qt::Key_End, Qt::ControlModifier);
    QWidget* fontButton = editor->textFormattingToolbar()->widgetForItem(
        editor->textFormattingToolbar()->fontBarButtonItem());
    click(fontButton);
    platform::PopupSheet* sheet = editor->fontActionSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    const QList<QListWidget*> columns = editor->fontPickerView()->findChildren<QListWidget*>();
    ASSERT_EQ(columns.size(), 2);
    sheet->grab().save(QCoreApplication::applicationDirPath() + "/FontPicker.png");

    // Every family's name fits its column, in a face that has letters.
    QListWidget* families = columns[0];
    for (int row = 0; row < families->count(); ++row) {
        const QListWidgetItem* item = families->item(row);
        const QFont font = item->font();
        EXPECT_TRUE(QFontDatabase::writingSystems(QFontInfo(font).family()).contains(QFontDatabase::Latin))
            << item->text().toStdString();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(item->text()) + 8, families->viewport()->width())
            << item->text().toStdString();
    }
    // The sheet shows both columns whole, inside the window.
    EXPECT_GE(sheet->contentsRect().width(), columns[1]->geometry().right());
    QWidget* window = delegate->window();
    EXPECT_TRUE(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).contains(sheet->frameGeometry()))
        << sheet->frameGeometry().x() << "," << sheet->frameGeometry().y() << " " << sheet->width() << "x"
        << sheet->height();

    const QList<QListWidgetItem*> serif = families->findItems("Liberation Serif", Qt::MatchExactly);
    ASSERT_EQ(serif.size(), 1);
    families->scrollToItem(serif.first());
    QCoreApplication::processEvents();
    click(families->viewport(), families->visualItemRect(serif.first()).center());
    click(sheet->doneButton());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(editor->textView()->hasFocus());
    key(Qt::Key_X);
    key(Qt::Key_Y);
    const QString text = editor->textView()->toPlainText();
    ASSERT_TRUE(text.endsWith("xy")) << text.toStdString();
    QTextCursor cursor(editor->textView()->document());
    cursor.setPosition(int(text.size()));
    EXPECT_EQ(QFontInfo(cursor.charFormat().font()).family(), "Liberation Serif");
}

// Bold turned off goes back to the family's regular face, not its lightest.
TEST_F(EditorsInput, BoldOffTypesInTheRegularFace)
{
    testsupport::writeFile(testsupport::documentsFolder() + "/styled.rtf", "{\\rtf1\\ansi plain}");
    start();
    clickRow("styled.rtf");
    auto* editor = waitForScreen<TextDocumentViewController>();
    ASSERT_TRUE(editor);
    click(editor->textView()->viewport());
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_B, Qt::ControlModifier);
    key(Qt::Key_W);
    key(Qt::Key_B, Qt::ControlModifier);
    key(Qt::Key_N);
    QTextCursor cursor(editor->textView()->document());
    cursor.setPosition(int(editor->textView()->toPlainText().size()) - 1);
    EXPECT_EQ(QFontInfo(cursor.charFormat().font()).weight(), QFont::Bold);
    cursor.setPosition(int(editor->textView()->toPlainText().size()));
    const QFontInfo shown(cursor.charFormat().font());
    EXPECT_EQ(shown.weight(), QFont::Normal) << shown.styleName().toStdString();
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Normal);
    EXPECT_FALSE(shown.styleName().contains("Light")) << shown.styleName().toStdString();
    EXPECT_FALSE(shown.styleName().contains("Condensed")) << shown.styleName().toStdString();
}

TEST_F(EditorsInput, SoundScreenFillsTheWindowAndAnswersItsKeys)
{
    // A recording with sound in it, to play.
    {
        auto owned = std::make_unique<platform::SineAudioInput>(440.0, 8000);
        platform::SineAudioInput* input = owned.get();
        AudioRecorder recorder(
            QUrl::fromLocalFile(testsupport::documentsFolder() + "/tone.wav"), std::move(owned));
        ASSERT_TRUE(recorder.record());
        input->deliver(3 * 8000);
        recorder.setStopping(true);
        recorder.stop();
    }
    start();

    // A new recording from the New panel: the controls spread over the screen.
    click(browser()->newButton());
    auto* panel = qobject_cast<NewView*>(browser()->newView());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return platform::Alpha::get(panel) > 0.99; }));
    click(panel->button(NewView::Item::Audio));
    auto* sound = waitForScreen<AudioPlayerViewController>();
    ASSERT_TRUE(sound);
    QWidget* screen = sound->view();
    QRect used;
    for (QWidget* part : std::initializer_list<QWidget*> {sound->songNameLabel(), sound->scrubSlider(),
             sound->volumeSlider(), sound->recordButton(), sound->playPauseButton()}) {
        EXPECT_TRUE(screen->rect().contains(part->geometry()));
        used |= part->geometry();
    }
    EXPECT_GE(used.width(), screen->width() * 8 / 10) << screen->width();
    EXPECT_LE(qAbs(used.center().y() - screen->height() / 2), screen->height() / 6);
    saveShot("SoundScreen");

    // Its back menu, by Escape, titled in full.
    const QString title = sound->soundDocument()->localizedName() + " Menu";
    key(Qt::Key_Escape);
    QMenu* menu = shownMenu();
    expectWholeTitle(menu, title);
    if (menu)
        menu->grab().save(QCoreApplication::applicationDirPath() + "/SoundBackMenu.png");
    ASSERT_TRUE(clickMenuEntry(menu, "Discard"));
    ASSERT_TRUE(waitFor([&] { return browser(); }));

    // Space plays and pauses, whatever button the pointer touched last.
    clickRow("tone.wav");
    sound = waitForScreen<AudioPlayerViewController>();
    ASSERT_TRUE(sound);
    expectIconButtonsNamed();
    click(sound->volumeSlider());
    key(Qt::Key_Space);
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_FALSE(sound->isRecording());
    key(Qt::Key_Space);
    EXPECT_FALSE(sound->isPlaying());
}

// The sound screen's clock follows a seek made while paused, and Play after
// the end starts over from the beginning.
TEST_F(EditorsInput, SoundScreenSeeksWhilePausedAndPlaysAgainAfterTheEnd)
{
    {
        auto owned = std::make_unique<platform::SineAudioInput>(440.0, 8000);
        platform::SineAudioInput* input = owned.get();
        AudioRecorder recorder(
            QUrl::fromLocalFile(testsupport::documentsFolder() + "/tone.wav"), std::move(owned));
        ASSERT_TRUE(recorder.record());
        input->deliver(4 * 8000);
        recorder.setStopping(true);
        recorder.stop();
    }
    start();
    clickRow("tone.wav");
    auto* sound = waitForScreen<AudioPlayerViewController>();
    ASSERT_TRUE(sound);
    click(sound->playPauseButton());
    ASSERT_TRUE(sound->isPlaying());
    click(sound->playPauseButton());
    ASSERT_FALSE(sound->isPlaying());
    // A click at three quarters of the bar: 3 of the 4 seconds.
    platform::Slider* bar = sound->scrubSlider();
    click(bar, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    EXPECT_EQ(sound->currentTimeLabel()->text(), "00:03");
    saveShot("SoundSeekPaused");

    // Played to its end, then Play again.
    click(sound->playPauseButton());
    ASSERT_TRUE(waitFor([&] { return !sound->isPlaying(); }));
    click(sound->playPauseButton());
    EXPECT_TRUE(sound->isPlaying());
    // The clock runs again from the start.
    ASSERT_TRUE(waitFor(
        [&] {
            const QString shown = sound->currentTimeLabel()->text();
            return shown == "00:01" || shown == "00:02";
        },
        15000))
        << sound->currentTimeLabel()->text().toStdString();
    click(sound->playPauseButton());
}

} // namespace

// Another program adds, renames and removes files in the folder shown: the
// list follows without the user leaving the folder.
TEST_F(EditorsInput, TheFolderShownFollowsAnotherProgramsChanges)
{
    const QString folder = testsupport::documentsFolder();
    testsupport::writeFile(folder + "/a.txt", "a");
    testsupport::writeFile(folder + "/gone.txt", "g");
    start();
    DirectoryViewController* shown = browser();
    ASSERT_TRUE(shown);
    const auto rows = [shown] {
        QStringList names;
        for (const File& item : shown->tableModel()->items())
            names.append(item.localizedFilename());
        return names;
    };
    ASSERT_EQ(rows(), (QStringList {"a.txt", "gone.txt"}));

    const testsupport::ProgramRun run = testsupport::runProgram(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral(
                "import os, sys\n"
                "open(os.path.join(sys.argv[1], 'b.txt'), 'w').write('b')\n"
                "os.rename(os.path.join(sys.argv[1], 'a.txt'), os.path.join(sys.argv[1], 'c.txt'))\n"
                "os.remove(os.path.join(sys.argv[1], 'gone.txt'))\n"),
            folder});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(waitFor(
        [&] {
            return rows() == QStringList {"b.txt", "c.txt"};
        },
        10000))
        << rows().join(' ').toStdString();
    EXPECT_EQ(topScreen(), shown);
}
