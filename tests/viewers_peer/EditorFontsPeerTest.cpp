// Fonts chosen in the editor with real clicks, and the font text without one
// is drawn in, as LibreOffice reads them from the saved RTF: the picker
// changes only what is picked, run by run, and text typed in a new document
// or made rich from plain text is saved in the font it is shown in.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "UserInputSupport.h"
#include "app/DirectoryViewController.h"
#include "core_ui/NewView.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/PickerView.h"
#include "ui/PopupSheet.h"
#include "ui/TextView.h"
#include "viewers/TextDocumentViewController.h"
#include "viewers/TextFormattingToolbar.h"

using testsupport::waitFor;

namespace {

// Fixture whose helpers drive the editor only through clicks and keys. The intended order is
// shownEditor, then pickForAll or typing, then saveAndLeave. saveAndLeave ends back on the
// browser, so the test can click the next row.
class EditorFontsPeer : public UserInputTest
{
protected:
    // Returns the editor once it is the top screen and its activity indicator has stopped, waiting
    // up to 10 s for each. It returns null if no editor appears, which every caller checks with
    // ASSERT_TRUE. EXPECT is used inside because gtest's ASSERT macros need a void function.
    TextDocumentViewController* shownEditor()
    {
        EXPECT_TRUE(waitFor([&] { return qobject_cast<TextDocumentViewController*>(topScreen()); }, 10000));
        auto* editor = qobject_cast<TextDocumentViewController*>(topScreen());
        if (editor)
            EXPECT_TRUE(waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, 10000));
        return editor;
    }
    // All the text, then a row of the font picker chosen with a click, and Done.
    void pickForAll(TextDocumentViewController* editor, int column, const QString& title)
    {
        // The click gives the text view focus, so the Ctrl+A that follows selects the document's
        // text.
        click(editor->textView()->viewport());
        key(Qt::Key_A, Qt::ControlModifier);
        click(editor->textFormattingToolbar()->widgetForItem(
            editor->textFormattingToolbar()->fontBarButtonItem()));
        platform::PopupSheet* sheet = editor->fontActionSheet();
        ASSERT_TRUE(sheet && sheet->isVisible());
        // The picker holds two lists. The calls here pass 0 with a family name ("Liberation
        // Serif") and 1 with a size ("20").
        const QList<QListWidget*> columns = editor->fontPickerView()->findChildren<QListWidget*>();
        ASSERT_EQ(columns.size(), 2);
        QListWidget* list = columns[column];
        // An exact match counted to one makes a title that matches no row, or several rows, fail
        // the test with that title printed.
        const QList<QListWidgetItem*> found = list->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << title.toStdString();
        // Scrolling and then processing events lets visualItemRect give the row's on-screen place;
        // a row still out of view would have a rectangle outside the viewport.
        list->scrollToItem(found.first());
        QCoreApplication::processEvents();
        click(list->viewport(), list->visualItemRect(found.first()).center());
        click(sheet->doneButton());
    }
    // Ctrl+S writes the file; the File menu's Save leaves the editor.
    void saveAndLeave(TextDocumentViewController* editor, const QString& path)
    {
        // The bytes read before Ctrl+S let the wait tell that a write happened: it waits for the
        // file to differ and the indicator to stop. A save that writes identical bytes would time
        // out after 10 s.
        const QByteArray before = testfiles::readFile(path);
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(waitFor(
            [&] {
                return testfiles::readFile(path) != before && !editor->activityIndicator()->isAnimating();
            },
            10000));
        // The two Escapes come before shownMenu() is looked up, as in the Make Rich Text step;
        // waiting for browser() then confirms the editor was left.
        key(Qt::Key_Escape);
        key(Qt::Key_Escape);
        ASSERT_TRUE(clickMenuEntry(shownMenu(), "Save"));
        ASSERT_TRUE(waitFor([&] { return browser(); }, 10000));
    }
};

// The paragraph of the HTML that holds the word.
QString paragraphOf(const QString& html, const QString& word)
{
    // Uses the first occurrence of the word and returns empty if it is absent. Otherwise it slices
    // from the nearest "<p" before the word up to, but not including, the next "</p>". For
    // example, "<p a>x Foo</p>" with "Foo": at=7, start=0, end=10, giving "<p a>x Foo".
    const qsizetype at = html.indexOf(word);
    if (at < 0)
        return QString();
    const qsizetype start = html.lastIndexOf(QLatin1String("<p"), at);
    const qsizetype end = html.indexOf(QLatin1String("</p>"), at);
    return html.mid(start, end - start);
}

// Edits two RTF files by picking fonts, one new document by typing, and one text file by
// converting it. All four RTFs are then converted to HTML by LibreOffice, and the paragraph around
// each marker word is checked.
TEST_F(EditorFontsPeer, LibreOfficeReadsThePickedFontsAndTheShownOne)
{
    const QString folder = testsupport::documentsFolder();
    // RTF \fs counts half-points, so these two paragraphs are 12 pt and 16 pt in different
    // families, and the second uses colour-table entry 1 (red). Picking size 20 for everything
    // must change both sizes but keep each family and the red.
    testsupport::writeFile(folder + "/sizes.rtf",
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Liberation Serif;}{\\f1\\fnil DejaVu Sans Mono;}}"
        "{\\colortbl;\\red255\\green0\\blue0;}\n"
        "\\pard\\plain\\f0\\fs24 SerifWords\\par\n\\pard\\plain\\f1\\fs32\\cf1 MonoWords}");
    // The paragraphs are bold 12 pt and italic 20 pt. After the family pick, the bold one must
    // still not be 20 pt and must not become italic.
    testsupport::writeFile(folder + "/families.rtf",
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil Liberation Sans;}{\\f1\\fnil DejaVu Serif;}}\n"
        "\\pard\\plain\\f0\\fs24\\b BoldWords\\par\n\\pard\\plain\\f1\\fs40\\i ItalicWords}");
    testsupport::writeFile(folder + "/notes.txt", "ConvertedWords");
    start();

    // A size for all: each paragraph keeps its family and colour.
    clickRow("sizes.rtf");
    TextDocumentViewController* editor = shownEditor();
    ASSERT_TRUE(editor);
    pickForAll(editor, 1, "20");
    saveAndLeave(editor, folder + "/sizes.rtf");

    // A family for all: each paragraph keeps its size, boldness and slant.
    clickRow("families.rtf");
    editor = shownEditor();
    ASSERT_TRUE(editor);
    pickForAll(editor, 0, "Liberation Serif");
    saveAndLeave(editor, folder + "/families.rtf");

    // A new document typed in: saved in the font it is shown in.
    click(browser()->newButton());
    click(static_cast<NewView*>(browser()->newView())->button(NewView::Item::Document));
    editor = shownEditor();
    ASSERT_TRUE(editor);
    // QFontInfo gives the family actually resolved for the view's font, and that family is what
    // the saved RTF must name.
    const QFont shown = editor->textView()->font();
    const QString shownFamily = QFontInfo(shown).family();
    // Each letter of the literal is sent as a key click to the active window.
    for (const char c : QByteArray("PlainWords"))
        QTest::keyClick(QApplication::activeWindow()->windowHandle(), c);
    saveAndLeave(editor, folder + "/New Document.rtf");

    // Plain text made rich: written in the font it is shown in.
    clickRow("notes.txt");
    editor = shownEditor();
    ASSERT_TRUE(editor);
    key(Qt::Key_Escape);
    key(Qt::Key_Escape);
    ASSERT_TRUE(clickMenuEntry(shownMenu(), "Make Rich Text"));
    // The conversion counts as done only when notes.rtf exists and notes.txt is gone.
    ASSERT_TRUE(
        waitFor([&] { return QFile::exists(folder + "/notes.rtf") && !QFile::exists(folder + "/notes.txt"); },
            10000));

    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // A missing soffice fails the test rather than skipping it.
    ASSERT_FALSE(office.isEmpty()) << "LibreOffice (libreoffice-writer-nogui) is not installed";
    const QString work = testsupport::tempFolder();
    // A profile folder under the temp folder, passed as a file URL, keeps the run independent of
    // any user profile. All four files are converted in one run, with a 180 s limit. Each output
    // is the input's base name plus ".html", which the html lambda relies on.
    const testsupport::ProgramRun convert = testsupport::runProgram(office,
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work + "/profile").toString(),
            QStringLiteral("--convert-to"), QStringLiteral("html"), QStringLiteral("--outdir"), work + "/out",
            folder + "/sizes.rtf", folder + "/families.rtf", folder + "/New Document.rtf",
            folder + "/notes.rtf"},
        180000);
    const auto html = [&](const QString& name) {
        return QString::fromUtf8(testfiles::readFile(work + "/out/" + name + ".html"));
    };
    const QString sizes = html("sizes");
    // An empty sizes HTML means the conversion failed, so LibreOffice's error output is printed.
    ASSERT_FALSE(sizes.isEmpty()) << convert.errors.toStdString();
    const QString serif = paragraphOf(sizes, "SerifWords");
    const QString mono = paragraphOf(sizes, "MonoWords");
    EXPECT_TRUE(serif.contains("font-size: 20pt")) << serif.toStdString();
    // No "DejaVu" in the serif paragraph shows the other paragraph's family did not spread to it.
    EXPECT_FALSE(serif.contains("DejaVu")) << serif.toStdString();
    EXPECT_TRUE(mono.contains("face=\"DejaVu Sans Mono")) << mono.toStdString();
    EXPECT_TRUE(mono.contains("font-size: 20pt")) << mono.toStdString();
    EXPECT_TRUE(mono.contains("#ff0000")) << mono.toStdString();

    const QString families = html("families");
    const QString bold = paragraphOf(families, "BoldWords");
    const QString italic = paragraphOf(families, "ItalicWords");
    EXPECT_TRUE(bold.contains("<b>")) << bold.toStdString();
    EXPECT_FALSE(bold.contains("<i>")) << bold.toStdString();
    EXPECT_FALSE(bold.contains("20pt")) << bold.toStdString();
    EXPECT_FALSE(bold.contains("Liberation Sans")) << bold.toStdString();
    EXPECT_TRUE(italic.contains("<i>")) << italic.toStdString();
    EXPECT_FALSE(italic.contains("<b>")) << italic.toStdString();
    EXPECT_TRUE(italic.contains("font-size: 20pt")) << italic.toStdString();
    EXPECT_TRUE(italic.contains("face=\"Liberation Serif")) << italic.toStdString();

    // The face is checked without its closing quote, so shownFamily only has to begin the name.
    // pointSizeF goes through QString::arg(double), so 11.0 appears as "11pt" and 10.5 as
    // "10.5pt".
    for (const auto& [file, word] :
        {std::pair("New Document", "PlainWords"), std::pair("notes", "ConvertedWords")}) {
        const QString plain = paragraphOf(html(QString::fromUtf8(file)), QString::fromUtf8(word));
        EXPECT_TRUE(plain.contains("face=\"" + shownFamily)) << shownFamily.toStdString() << "\n"
                                                             << plain.toStdString();
        EXPECT_TRUE(plain.contains(QStringLiteral("font-size: %1pt").arg(shown.pointSizeF())))
            << plain.toStdString();
    }
}

} // namespace
