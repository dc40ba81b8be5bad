// The text editor over a folder browser: building, the back menu, saving with
// attachments, conversion between plain and rich text, and formatting.
#include <functional>
#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPalette>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "TextTestSupport.h"
#include "core/Directory.h"
#include "core/TextDocument.h"
#include "core_ui/ColorPaletteView.h"
#include "core_ui/FilePropertyViewController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "text/RTFReader.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/NavigationItem.h"
#include "ui/SegmentedControl.h"
#include "ui/Theme.h"
#include "viewers/TextDocumentViewController.h"
#include "viewers/TextFormattingToolbar.h"

namespace {

using platform::AttributedString;
using platform::TextAttributes;

QByteArray pngBytes()
{
    return texttest::pngBytes(4, 4, Qt::red);
}

AttributedString withPicture(const QString& before, const QString& after)
{
    AttributedString text(before);
    text.appendAttachment(platform::TextAttachment {QStringLiteral("dot.png"), pngBytes(), QSizeF()});
    text.append(after, {});
    return text;
}

// A failure in the document's domain that is none of its own codes.
enum InjectedError : int { InjectedWriteFailure = 1 };
QString errorDomainOf(InjectedError)
{
    return platform::PlatformDocument::errorDomain();
}

// A document whose new files can't be written.
class UnwritableTextDocument : public TextDocument
{
public:
    using TextDocument::TextDocument;

protected:
    bool writeContents(const QByteArray&, const QUrl&, platform::Error* error) override
    {
        platform::fail(error, InjectedWriteFailure, QStringLiteral("injected write failure"));
        return false;
    }
};

class TextEditorTest : public BrowserTest
{
protected:
    void TearDown() override
    {
        platform::Device::setIdiom(std::nullopt);
        BrowserTest::TearDown();
    }

    // Writes a plain file, or a rich one through the document class.
    QString writeText(const QString& name, const QString& text)
    {
        return testfiles::makeFile(m_folder, name, text.toUtf8());
    }
    QString writeRich(const QString& name, const AttributedString& text)
    {
        const QString path = QDir(m_folder).filePath(name);
        TextDocument document(QUrl::fromLocalFile(path));
        document.setAttributedText(text);
        EXPECT_TRUE(
            document.save(QUrl::fromLocalFile(path), platform::PlatformDocument::SaveOperation::ForCreating));
        return path;
    }

    // Opens the file in the editor pushed over the browser, as the opener does.
    TextDocumentViewController* open(const QString& path)
    {
        auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
        EXPECT_TRUE(document->open());
        m_editor = new TextDocumentViewController(document);
        m_navigation->pushViewController(m_editor, false);
        settle();
        return m_editor;
    }

    void close()
    {
        if (m_editor && stack().contains(m_editor.data()))
            m_navigation->popViewController(false);
        settle();
    }

    // The sheet of the back menu, opened.
    platform::ActionSheet* backMenu()
    {
        m_editor->backButton()->trigger();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        return sheets.isEmpty() ? nullptr : sheets.last();
    }
    QStringList titles(platform::ButtonChoice* choice)
    {
        QStringList result;
        for (int i = 0; i < choice->numberOfButtons(); ++i)
            result.append(choice->buttonTitleAtIndex(i));
        return result;
    }
    QStringList alertTitles()
    {
        QStringList result;
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            result.append(alert->title());
        return result;
    }

    // Selects as the user does, so that the screen hears of it.
    void select(int start, int length) { m_editor->textView()->selectRange(start, length); }
    QTextCharFormat formatAt(int position)
    {
        QTextCursor cursor(m_editor->textView()->document());
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }
    TextFormattingToolbar* toolbar() { return m_editor->textFormattingToolbar(); }
    // Where the blocks shown of a long rich text end (those after them are
    // hidden until the reader comes near).
    static int shownLength(platform::TextView* view)
    {
        QTextBlock block = view->document()->lastBlock();
        while (block.isValid() && !block.isVisible())
            block = block.previous();
        return block.isValid() ? block.position() + block.length() - 1 : 0;
    }

    QPointer<TextDocumentViewController> m_editor;
};

TEST_F(TextEditorTest, BuildsPlainOrRichModeByExtension)
{
    struct Case
    {
        const char* name;
        bool rich;
    };
    for (const Case& c :
        {Case {"a.txt", false}, Case {"b.rtf", true}, Case {"c.rtfd", true}, Case {"d.rta", true}}) {
        const QString name = QString::fromLatin1(c.name);
        const QString path = c.rich ? writeRich(name, AttributedString(QStringLiteral("Hello")))
                                    : writeText(name, QStringLiteral("Hello"));
        TextDocumentViewController* editor = open(path);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(editor->isRichMode(), c.rich);
        EXPECT_EQ(editor->title(), name);
        EXPECT_EQ(editor->textView()->toPlainText(), QStringLiteral("Hello"));
        EXPECT_EQ(editor->textView()->allowsEditingTextAttributes(), c.rich);
        const qsizetype items = c.rich ? 7 : 0;
        EXPECT_EQ(editor->textFormattingToolbar()->items().size(), items);
        EXPECT_EQ(editor->keyboardToolbar()->items().size(), items);
        EXPECT_EQ(platform::Alpha::get(editor->textFormattingToolbar()), c.rich ? 1.0 : 0.0);
        EXPECT_TRUE(editor->textFormattingToolbar()->hideButton()->isHidden());
        EXPECT_FALSE(editor->keyboardToolbar()->hideButton()->isHidden());
        EXPECT_EQ(editor->textView()->inputAccessoryView(), editor->keyboardToolbar());
        EXPECT_TRUE(editor->foregroundColorPaletteView()->isHidden());
        EXPECT_TRUE(editor->backgroundColorPaletteView()->isHidden());
        EXPECT_EQ(editor->foregroundColorPaletteView()->colorMode(), 0);
        EXPECT_EQ(editor->backgroundColorPaletteView()->colorMode(), 1);
        EXPECT_EQ(editor->navigationItem()->leftBarButtonItem(), editor->backButton());
        EXPECT_EQ(editor->backButton()->title(), QStringLiteral("File"));
        // Opened, the text takes the keys: a desktop has no keyboard to keep off the page.
        EXPECT_TRUE(editor->textView()->isFirstResponder());
        close();
    }
}

TEST_F(TextEditorTest, TextSizeFollowsTheDeviceAndAnEmptyDocumentIsFocused)
{
    const QString empty = writeText(QStringLiteral("empty.txt"), QString());
    for (auto [idiom, size] :
        {std::pair {platform::Device::Idiom::Pad, 24}, {platform::Device::Idiom::Phone, 16}}) {
        platform::Device::setIdiom(idiom);
        TextDocumentViewController* editor = open(empty);
        EXPECT_EQ(editor->textView()->font().pointSizeF(), size);
        EXPECT_TRUE(editor->textView()->isFirstResponder());
        // The keyboard bar stands in the bottom bar's place.
        EXPECT_TRUE(editor->keyboardToolbar()->isVisible());
        EXPECT_EQ(editor->keyboardToolbar()->geometry().bottom(), editor->view()->rect().bottom());
        editor->keyboardToolbar()->hideButton()->clickSegment(0);
        EXPECT_FALSE(editor->textView()->isFirstResponder());
        EXPECT_FALSE(editor->keyboardToolbar()->isVisible());
        close();
    }
}

TEST_F(TextEditorTest, TheDocumentIsAWhitePageInTheDarkTheme)
{
    // Explicit black text as another program writes it, and text with no
    // colour of its own, shown under the application's dark theme.
    const QPalette before = QApplication::palette();
    platform::Theme::apply();
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    const QString path = testfiles::makeFile(m_folder, QStringLiteral("letter.rtf"),
        "{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue0;}\\cf1 MMMMMMMM\\par\\cf0 WWWWWWWW\\par}");
    for (const QString& file : {path, writeText(QStringLiteral("plain.txt"), QStringLiteral("MMMMMMMM"))}) {
        TextDocumentViewController* editor = open(file);
        QWidget* page = editor->textView()->viewport();
        const QImage shown = page->grab().toImage();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.pixelColor(shown.width() - 2, shown.height() - 2), QColor(Qt::white))
            << file.toStdString();
        // Each line is drawn dark on the page.
        const int lineHeight = editor->textView()->fontMetrics().height();
        for (int line = 0; line < (file == path ? 2 : 1); ++line) {
            int dark = 0;
            for (int y = line * lineHeight; y < (line + 1) * lineHeight && y < shown.height(); ++y) {
                for (int x = 0; x < shown.width() / 2; ++x)
                    dark += qGray(shown.pixel(x, y)) < 96;
            }
            EXPECT_GT(dark, 50) << file.toStdString() << " line " << line;
        }
        close();
    }
}

TEST_F(TextEditorTest, BackMenuOffersTheConversionOfItsMode)
{
    for (auto [name, convert] :
        {std::pair {"plain.txt", "Make Rich Text"}, {"rich.rtf", "Make Plain Text"}}) {
        const QString path = QString::fromLatin1(name).endsWith(QLatin1String(".txt"))
            ? writeText(QString::fromLatin1(name), QStringLiteral("x"))
            : writeRich(QString::fromLatin1(name), AttributedString(QStringLiteral("x")));
        open(path);
        platform::ActionSheet* sheet = backMenu();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), QString::fromLatin1(name));
        EXPECT_EQ(titles(sheet),
            (QStringList {"Save", "Save As", QString::fromLatin1(convert), "Discard", "Cancel"}));
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex());
        settle();
        EXPECT_EQ(stack().last(), m_editor.data()); // Cancel does nothing

        // While busy the back button does nothing.
        m_editor->activityIndicator()->startAnimating();
        EXPECT_EQ(backMenu(), nullptr);
        m_editor->activityIndicator()->stopAnimating();
        close();
    }
}

TEST_F(TextEditorTest, RtfWithAPictureAsksForRtfdAndRtfdSavesAtOnce)
{
    const QString rtf
        = writeRich(QStringLiteral("pic.rtf"), withPicture(QStringLiteral("a"), QStringLiteral("b")));
    const QByteArray before = testfiles::readFile(rtf);
    open(rtf);
    ASSERT_TRUE(backMenu()->pressButton(QStringLiteral("Save")));
    settle();
    ASSERT_EQ(alertTitles(), QStringList {QStringLiteral("Document Attachments")});
    EXPECT_EQ(testfiles::readFile(rtf), before);
    EXPECT_EQ(stack().last(), m_editor.data());
    EXPECT_FALSE(m_editor->activityIndicator()->isAnimating());
    ASSERT_TRUE(platform::AlertView::visibleAlerts().first()->pressButton(QStringLiteral("Save As")));
    settle();
    auto* propertyScreen = qobject_cast<FilePropertyViewController*>(top());
    ASSERT_NE(propertyScreen, nullptr);
    EXPECT_EQ(propertyScreen->proposedFileName(), QStringLiteral("pic.rtfd"));
    EXPECT_EQ(propertyScreen->saveType(), 1);
    EXPECT_EQ(propertyScreen->delegate(), static_cast<DocumentControllerDelegate*>(m_editor.data()));
    m_navigation->popToRootViewController(false);
    settle();

    const QString rtfd
        = writeRich(QStringLiteral("pic.rtfd"), withPicture(QStringLiteral("a"), QStringLiteral("b")));
    open(rtfd);
    ASSERT_TRUE(backMenu()->pressButton(QStringLiteral("Save")));
    settle();
    EXPECT_TRUE(alertTitles().isEmpty());
    EXPECT_EQ(stack().size(), 1); // saved and left
    TextDocument saved(QUrl::fromLocalFile(rtfd));
    ASSERT_TRUE(saved.open());
    EXPECT_EQ(saved.attributedText()->attachments().size(), 1);
}

// Texts that froze the editor for minutes: a paragraph of a megabyte
// without a space, two hundred thousand empty paragraphs, a picture sized
// 99999999 twips. Each opens, takes the user's keys, and keeps its text; the
// bound on the time is far above what it takes (well under a second).
TEST_F(TextEditorTest, HostileTextsOpenAndTakeKeys)
{
    constexpr qint64 kBoundMs = 30000;
    const QString solid(1 << 20, QLatin1Char('x'));
    // Z is typed at the start, then Return at a place in the view: inside the
    // second block of the long paragraph (whose break is not in the text), or
    // at the end.
    struct Case
    {
        const char* name;
        QByteArray contents;
        int returnAt;
        QString expected; // the text as the document then reads it
    };
    const QByteArray picture
        = "{\\rtf1 a{\\pict\\pngblip\\picwgoal99999999\\pichgoal99999999 " + pngBytes().toHex() + "}b}";
    const QList<Case> cases = {
        {"line.txt", solid.toLatin1(), 5001, 'z' + solid.left(5000) + '\n' + solid.mid(5000)},
        {"paragraphs.rtf", "{\\rtf1 " + QByteArray("\\par ").repeated(200000) + "}", 5001,
            'z' + QString(200001, '\n')},
        {"picture.rtf", picture, 4, QStringLiteral("za\uFFFCb\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testfiles::makeFile(m_folder, QString::fromLatin1(c.name), c.contents);
        QElapsedTimer timer;
        timer.start();
        TextDocumentViewController* editor = open(path);
        ASSERT_TRUE(testsupport::waitFor([editor] { return !editor->activityIndicator()->isAnimating(); }));
        platform::TextView* view = editor->textView();
        view->setFocus();
        view->setSelectedRange(0, 0);
        QTest::keyClick(view, Qt::Key_Z);
        // A line break typed inside the long paragraph is the user's own.
        view->setSelectedRange(c.returnAt, 0);
        QTest::keyClick(view, Qt::Key_Return);
        settle();
        EXPECT_LT(timer.elapsed(), kBoundMs);
        const QString& expected = c.expected;
        const std::shared_ptr<TextDocument> document
            = std::dynamic_pointer_cast<TextDocument>(editor->document());
        ASSERT_TRUE(document);
        // The back menu brings the document up to date with the view.
        ASSERT_TRUE(backMenu());
        platform::ActionSheet::visibleSheets().last()->pressButton(QStringLiteral("Cancel"));
        if (editor->isRichMode()) {
            EXPECT_EQ(document->attributedText()->string(), expected);
            for (const platform::TextAttachment& attachment : document->attributedText()->attachments())
                EXPECT_LE(qMax(attachment.size.width(), attachment.size.height()), 1584);
        } else {
            EXPECT_EQ(document->text(), expected);
        }
        if (editor->isRichMode()) {
            for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
                ASSERT_LE(block.length(), platform::AttributedString::longestShownBlock + 2);
        }
        close();
    }
}

// A rich text with one spot the reader cannot get past shows what came
// before it, read-only, and says why; the file is left as it was.
TEST_F(TextEditorTest, ARichTextWithABadSpotShowsWhatCameBeforeItReadOnly)
{
    struct Case
    {
        const char* name;
        QByteArray contents;
        const char* shown;
        const char* reason;
    };
    const QList<Case> cases = {
        {"bin.rtf", "{\\rtf1\\ansi Before the spot.\\bin99999999999999 after}", "Before the spot.",
            "Binary data runs past the end of the text."},
        {"deep.rtf", "{\\rtf1 Before the nesting." + QByteArray(600, '{') + "x" + QByteArray(600, '}') + "}",
            "Before the nesting.", "The text is nested too deeply."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testfiles::makeFile(m_folder, QString::fromLatin1(c.name), c.contents);
        TextDocumentViewController* editor = open(path);
        platform::TextView* view = editor->textView();
        EXPECT_EQ(view->toPlainText(), QString::fromLatin1(c.shown));
        EXPECT_TRUE(view->isReadOnly());
        const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first()->title(),
            QStringLiteral("“%1” could not be read whole.").arg(QString::fromLatin1(c.name)));
        EXPECT_TRUE(alerts.first()->message().startsWith(QLatin1String(c.reason)))
            << alerts.first()->message().toStdString();
        alerts.first()->pressButton(QStringLiteral("OK"));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Z);
        EXPECT_EQ(view->toPlainText(), QString::fromLatin1(c.shown));
        close();
        EXPECT_EQ(testfiles::readFile(path), c.contents);
    }
}

// A long text shows its beginning at once and takes the user's keys at
// once; the rest comes into the view as the reader scrolls to the end of what
// is shown. Saved before all of it is shown, the file holds the whole text
// with the edit, in the form it was read in.
TEST_F(TextEditorTest, ALongTextTakesKeysAtOnceAndIsSavedWhole)
{
    QString plain;
    for (int line = 0; plain.size() < 1200000; ++line)
        plain += QStringLiteral("Line %1 of a long text, a caf\u00e9 log.\n").arg(line);
    QByteArray wide("\xFF\xFE");
    wide += QByteArray(reinterpret_cast<const char*>(plain.utf16()), plain.size() * 2);
    const QString typed = QStringLiteral("z") + plain;
    QByteArray typedWide("\xFF\xFE");
    typedWide += QByteArray(reinterpret_cast<const char*>(typed.utf16()), typed.size() * 2);
    const QByteArray rich = "{\\rtf1\\ansi " + QByteArray("a line\\par ").repeated(30000) + "}";
    struct Case
    {
        const char* name;
        QByteArray contents;
        QByteArray expected; // the file after the save; rich text is compared as read
    };
    const QList<Case> cases = {
        {"utf8.txt", plain.toUtf8(), typed.toUtf8()},
        {"cp1252.txt", plain.toLatin1(), typed.toLatin1()},
        {"utf16.txt", wide, typedWide},
        {"long.rtf", rich, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = testfiles::makeFile(m_folder, QString::fromLatin1(c.name), c.contents);
        TextDocument original(QUrl::fromLocalFile(path));
        ASSERT_TRUE(original.open());
        const QString whole = original.isRichText() ? original.attributedText()->string() : original.text();
        TextDocumentViewController* editor = open(path);
        platform::TextView* view = editor->textView();
        EXPECT_TRUE(whole.startsWith(view->text().left(100)));
        // The view takes all of it once set up behind the first page (a rich
        // text of more paragraphs than it holds: its first ones, the rest kept).
        ASSERT_TRUE(testsupport::waitFor([&] { return !editor->activityIndicator()->isAnimating(); }));
        if (original.isRichText())
            EXPECT_TRUE(whole.startsWith(view->text()) && view->text().size() > whole.size() / 4);
        else
            EXPECT_TRUE(view->text() == whole);
        EXPECT_FALSE(view->isReadOnly());
        view->setFocus();
        view->setSelectedRange(0, 0);
        QTest::keyClick(view, Qt::Key_Z);
        if (original.isRichText()) {
            // Rich text is laid out whole, so only its first blocks are
            // shown; the reader goes to the end of what is shown and more
            // comes in behind it.
            const int shownFirst = shownLength(view);
            EXPECT_LT(shownFirst, whole.size() / 4);
            QTest::keyClick(view->verticalScrollBar(), Qt::Key_End);
            EXPECT_TRUE(testsupport::waitFor([&] { return shownLength(view) > shownFirst; }));
            EXPECT_LT(shownLength(view), whole.size());
        }
        // Saved with the key; the editor stays.
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(stack().last(), editor);
        if (c.expected.isEmpty()) {
            // A long rich text is copied out of the view and written while
            // the spinner turns.
            ASSERT_TRUE(testsupport::waitFor([&] { return !editor->activityIndicator()->isAnimating(); }));
            EXPECT_FALSE(view->isReadOnly());
            TextDocument saved(QUrl::fromLocalFile(path));
            ASSERT_TRUE(saved.open());
            ASSERT_TRUE(saved.attributedText());
            EXPECT_TRUE(saved.attributedText()->string() == QStringLiteral("z") + whole);
        } else {
            EXPECT_TRUE(testsupport::waitFor([&] { return testfiles::readFile(path) == c.expected; }, 30000));
        }
    }
}

// The plain editor's keys, each from a place in a short text: where the
// insertion point or selection goes, and what the text becomes.
TEST_F(TextEditorTest, PlainTextTakesTheEditorsKeys)
{
    const QString text = QStringLiteral("alpha beta\ngamma\n\ndelta");
    struct Case
    {
        const char* name;
        int from;
        std::function<void(QWidget*)> keys;
        QString expected;
        int location;
        int length;
    };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [key, modifiers](QWidget* view) { QTest::keyClick(view, key, modifiers); };
    };
    const auto then = [](std::function<void(QWidget*)> first, std::function<void(QWidget*)> second) {
        return [first, second](QWidget* view) {
            first(view);
            second(view);
        };
    };
    const auto type
        = [](const char* typed) { return [typed](QWidget* view) { QTest::keyClicks(view, typed); }; };
    const QString after = text.mid(1);
    const Case cases[] = {
        {"tab", 0, press(Qt::Key_Tab), '\t' + text, 1, 0},
        {"backspace", 5, press(Qt::Key_Backspace), QStringLiteral("alph beta\ngamma\n\ndelta"), 4, 0},
        {"delete", 0, press(Qt::Key_Delete), after, 0, 0},
        {"return", 5, press(Qt::Key_Return), QStringLiteral("alpha\n beta\ngamma\n\ndelta"), 6, 0},
        {"end", 3, then(press(Qt::Key_End), type("X")), QStringLiteral("alpha betaX\ngamma\n\ndelta"), 11, 0},
        {"home", 13, then(press(Qt::Key_Home), type("X")), QStringLiteral("alpha beta\nXgamma\n\ndelta"), 12,
            0},
        {"word right", 0, press(Qt::Key_Right, Qt::ControlModifier), text, 5, 0},
        {"down", 0, press(Qt::Key_Down), text, 11, 0},
        {"up from the end", 23, press(Qt::Key_Up), text, 17, 0},
        {"down to an empty line", 13, press(Qt::Key_Down), text, 17, 0},
        {"shift down", 0, press(Qt::Key_Down, Qt::ShiftModifier), text, 0, 11},
        {"ctrl end", 0, press(Qt::Key_End, Qt::ControlModifier), text, 23, 0},
        {"ctrl shift home", 23, press(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier), text, 0, 23},
        {"select all and type", 4, then(press(Qt::Key_A, Qt::ControlModifier), type("z")),
            QStringLiteral("z"), 1, 0},
        {"typing undone as one", 23, then(type("more words"), press(Qt::Key_Z, Qt::ControlModifier)), text,
            23, 0},
        {"undone and redone", 0,
            then(then(type("ab"), press(Qt::Key_Z, Qt::ControlModifier)),
                press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier)),
            QStringLiteral("ab") + text, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDocumentViewController* editor = open(writeText(QStringLiteral("keys.txt"), text));
        platform::TextView* view = editor->textView();
        view->setFocus();
        view->setSelectedRange(c.from, 0);
        c.keys(view);
        EXPECT_EQ(view->text(), c.expected);
        EXPECT_EQ(view->selectedRangeLocation(), c.location);
        EXPECT_EQ(view->selectedRangeLength(), c.length);
        close();
    }
}

// Files made by printf with each program's line ending: the view shows a
// line per line ending, never a blank line after each.
TEST_F(TextEditorTest, EachLineEndingIsOneLineInTheView)
{
    const std::pair<const char*, const char*> cases[] = {
        {"crlf.txt", "line one\\r\\nline two\\r\\n"},
        {"cr.txt", "line one\\rline two\\r"},
        {"mixed.txt", "line one\\r\\nline two\\n"},
        {"utf16.txt",
            "\\377\\376l\\0i\\0n\\0e\\0 \\0o\\0n\\0e\\0\\r\\0\\n\\0"
            "l\\0i\\0n\\0e\\0 \\0t\\0w\\0o\\0\\r\\0\\n\\0"},
    };
    for (const auto& [name, format] : cases) {
        SCOPED_TRACE(name);
        const QString path = QDir(m_folder).filePath(QString::fromLatin1(name));
        const testsupport::ProgramRun printf = testsupport::runProgram(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("printf '%1' > \"$0\"").arg(QLatin1String(format)), path});
        ASSERT_EQ(printf.exitCode, 0) << printf.errors.toStdString();
        TextDocumentViewController* editor = open(path);
        EXPECT_EQ(editor->textView()->text(), QStringLiteral("line one\nline two\n"));
        EXPECT_EQ(editor->textView()->lineCount(), 3);
        close();
    }
}

// A long plain text is shown, edited and undone whole: a log of 200,000
// lines goes to its end with Ctrl+End, takes keys there, undoes and redoes
// them, and is saved whole with the edit at its end; a line selected in a
// file of 6,000 lines and typed over comes back with Ctrl+Z.
TEST_F(TextEditorTest, ALongPlainTextIsEditedUndoneAndSavedWhole)
{
    struct Case
    {
        const char* name;
        int lines;
        bool atEnd; // typed at the end, or over the first line
    };
    for (const Case& c : {Case {"server.log.txt", 200000, true}, Case {"notes.txt", 6000, false}}) {
        SCOPED_TRACE(c.name);
        QByteArray log;
        for (int line = 0; line < c.lines; ++line)
            log += "2026-12-15 10:00:" + QByteArray::number(line).rightJustified(6, '0')
                + " INFO request served in 12 ms, 5120 bytes\n";
        const QString path = testfiles::makeFile(m_folder, QString::fromLatin1(c.name), log);
        const QString original = QString::fromLatin1(log);
        TextDocumentViewController* editor = open(path);
        ASSERT_TRUE(testsupport::waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, 60000));
        platform::TextView* view = editor->textView();
        EXPECT_EQ(view->lineCount(), c.lines + 1); // every line, and the empty one after the last break
        view->setFocus();
        const QString typed = QStringLiteral("typed here");
        int firstLine = 0;
        if (c.atEnd) {
            QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
            EXPECT_EQ(view->selectedRangeLocation(), original.size());
            EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect().center()));
        } else {
            firstLine = int(original.indexOf(QLatin1Char('\n')));
            view->setSelectedRange(0, firstLine);
        }
        QTest::keyClicks(view, typed);
        const QString edited = c.atEnd ? original + typed : typed + original.mid(firstLine);
        EXPECT_TRUE(view->text() == edited);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(view->text() == original);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(view->text() == edited);
        // A break typed and taken back, lines pasted and undone, at the
        // insertion point after the typing.
        const int at = c.atEnd ? int(edited.size()) : int(typed.size());
        QTest::keyClick(view, Qt::Key_Return);
        EXPECT_TRUE(view->text() == QString(edited).insert(at, QLatin1Char('\n')));
        QTest::keyClick(view, Qt::Key_Backspace);
        EXPECT_TRUE(view->text() == edited);
        QApplication::clipboard()->setText(QStringLiteral("pasted\nlines\n"));
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(view->text() == QString(edited).insert(at, QStringLiteral("pasted\nlines\n")));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(view->text() == edited);
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(
            testsupport::waitFor([&] { return testfiles::readFile(path) == edited.toLatin1(); }, 30000));
        close();
    }
}

// Text composed in an input method, sent to the focused editor as the
// platform's input method sends it: drawn at the insertion point (where the
// candidate window is asked to go) but kept out of the text until committed;
// a commit takes the place of the selection and of the range the input
// method names, and is taken back by one Ctrl+Z; the file is saved in its
// own encoding.
TEST_F(TextEditorTest, ComposedTextIsShownAtTheCursorAndCommittedAsOneEdit)
{
    // The file in Shift-JIS as Python writes it, and the text after the edits below.
    const QString text = QStringLiteral("日本語のテキストを編集します。\n二行目にも文字があります。\n"
                                        "三行目はここで終わります。\n");
    const QString edited = QString(text)
                               .insert(3, QStringLiteral("日本"))
                               .replace(QStringLiteral("テキスト"), QStringLiteral("漢字"));
    const QString path = QDir(m_folder).filePath(QStringLiteral("nihongo.txt"));
    const QTemporaryDir scratch;
    const QString editedPath = scratch.filePath(QStringLiteral("edited.txt"));
    const testsupport::ProgramRun written = testsupport::runProgram(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sys\nfor i in (1, 2): open(sys.argv[i + 2], 'wb').write("
                           "sys.argv[i].encode('shift_jis'))"),
            text, edited, path, editedPath});
    ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();
    TextDocumentViewController* editor = open(path);
    platform::TextView* view = editor->textView();
    ASSERT_TRUE(view->text() == text);
    view->setFocus();
    QWidget* viewport = view->viewport();
    QWidget* surface = QApplication::focusWidget();
    ASSERT_TRUE(surface);
    ASSERT_EQ(QGuiApplication::focusObject(), surface);
    QSignalSpy told(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged);
    const auto send = [](const QString& preedit, const QString& commit, int cursor, int replaceFrom = 0,
                          int replaceLength = 0) {
        QTextCharFormat underline;
        underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        QList<QInputMethodEvent::Attribute> attributes {
            {QInputMethodEvent::TextFormat, 0, int(preedit.size()), underline},
            {QInputMethodEvent::Cursor, cursor, 1}};
        QInputMethodEvent event(
            preedit, preedit.isEmpty() ? QList<QInputMethodEvent::Attribute>() : attributes);
        event.setCommitString(commit, replaceFrom, replaceLength);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    };
    const auto cursorRectangle
        = [] { return QGuiApplication::inputMethod()->queryFocusObject(Qt::ImCursorRectangle, {}).toRect(); };

    // Composing after 日本語: drawn, the insertion point at its end, the text unchanged.
    view->setSelectedRange(3, 0);
    const QRect before = cursorRectangle();
    const QImage shownBefore = viewport->grab().toImage();
    told.clear();
    const QString reading = QStringLiteral("にほん");
    send(reading, QString(), int(reading.size()));
    EXPECT_TRUE(view->text() == text);
    const QRect composing = cursorRectangle();
    EXPECT_EQ(composing.top(), before.top());
    EXPECT_GE(composing.left() - before.left(), QFontMetrics(surface->font()).horizontalAdvance(reading) - 2);
    // The input method is told that the insertion point moved.
    EXPECT_GT(told.count(), 0);
    const QImage shown = viewport->grab().toImage();
    const QRect drawn(before.left(), before.top(), composing.left() - before.left(), before.height());
    EXPECT_TRUE(!drawn.isEmpty() && shown.copy(drawn) != shownBefore.copy(drawn));

    // Committed as one edit.
    send(QString(), QStringLiteral("日本"), 0);
    const QString expected = QString(text).insert(3, QStringLiteral("日本"));
    EXPECT_TRUE(view->text() == expected);
    EXPECT_EQ(view->selectedRangeLocation(), 5);
    EXPECT_EQ(cursorRectangle().left(), QRect(view->cursorRect()).translated(viewport->pos()).left());
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(view->text() == text);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(view->text() == expected);

    // Composing over a selection takes it out; the commit and that are one edit.
    const int selected = int(expected.indexOf(QStringLiteral("テキスト")));
    view->setSelectedRange(selected, 4);
    send(QStringLiteral("えいご"), QString(), 1);
    EXPECT_TRUE(view->text() == QString(expected).remove(selected, 4));
    send(QString(), QStringLiteral("英語"), 0);
    const QString typedOver = QString(expected).replace(selected, 4, QStringLiteral("英語"));
    EXPECT_TRUE(view->text() == typedOver);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(view->text() == expected);
    EXPECT_EQ(view->selectedRangeLocation(), selected);
    EXPECT_EQ(view->selectedRangeLength(), 4);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(view->text() == typedOver);

    // The input method replaces the two characters before the insertion point.
    send(QString(), QStringLiteral("漢字"), 0, -2, 2);
    EXPECT_TRUE(view->text() == edited);
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    const QByteArray saved = testfiles::readFile(editedPath);
    EXPECT_TRUE(testsupport::waitFor([&] { return testfiles::readFile(path) == saved; }));
}

// Clicks on the screen: a double click selects a word and a drag from it
// goes on by words; a third click selects the line, and a drag from it whole
// lines, which typing replaces.
TEST_F(TextEditorTest, DoubleAndTripleClicksSelectWordsAndLines)
{
    const QString text
        = QStringLiteral("alpha beta gamma\ndelta epsilon zeta\neta theta iota\nkappa lambda mu\n");
    const QString path = writeText(QStringLiteral("clicks.txt"), text);
    TextDocumentViewController* editor = open(path);
    platform::TextView* view = editor->textView();
    QWidget* viewport = view->viewport();
    const auto pointAt = [view](int position) {
        view->setSelectedRange(position, 0);
        return view->cursorRect().center();
    };
    const auto selection
        = [view] { return std::pair(view->selectedRangeLocation(), view->selectedRangeLength()); };
    const QPoint inEpsilon = pointAt(25);
    const QPoint inTheta = pointAt(41); // t|heta: nearer its start
    const QPoint inBeta = pointAt(9); // bet|a: nearer its end
    const QPoint inEta = pointAt(37);

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, inEpsilon);
    EXPECT_EQ(selection(), std::pair(23, 7));
    QTest::mouseMove(viewport, inTheta);
    EXPECT_EQ(selection(), std::pair(23, 17));
    QTest::mouseMove(viewport, inBeta);
    EXPECT_EQ(selection(), std::pair(10, 20));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, inBeta);

    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, inEpsilon);
    QTest::mousePress(viewport, Qt::LeftButton, {}, inEpsilon);
    EXPECT_EQ(selection(), std::pair(17, 19)); // the line and its break
    QTest::mouseMove(viewport, inEta);
    EXPECT_EQ(selection(), std::pair(17, 34));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, inEta);
    QTest::keyClicks(view, QStringLiteral("X"));
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return testfiles::readFile(path) == QByteArray("alpha beta gamma\nXkappa lambda mu\n"); }));
}

// A long text another program writes slowly into a pipe shows its
// beginning before the rest has come, read-only under the spinner: keys
// typed and Ctrl+S change nothing, and a Ctrl+End pressed meanwhile goes to
// the true end once the rest is there. The whole is then edited and saved
// in the form the whole file has, which a byte in the rest alone may tell
// (code page 1252 after a beginning that reads as UTF-8).
TEST_F(TextEditorTest, ALongTextShowsItsBeginningWhileTheRestIsRead)
{
    QString whole;
    for (int line = 0; whole.size() < 150000; ++line)
        whole += QStringLiteral("Line %1 of a text that comes slowly.\n").arg(line);
    whole += QStringLiteral("The last line, caf\u00e9.\n");
    QString crlf = whole;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QByteArray utf16("\xFF\xFE");
    utf16 += QByteArray(reinterpret_cast<const char*>(crlf.utf16()), crlf.size() * 2);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QByteArray typed; // "X" in the file's form
    };
    const Case cases[] = {
        {"utf8.txt", whole.toUtf8(), "X"},
        {"utf16.txt", utf16, QByteArray("X\0", 2)},
        {"cp1252.txt", whole.toLatin1(), "X"},
    };
    constexpr qsizetype kWrittenFirst = 100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString path = QDir(m_folder).filePath(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QProcess writer;
        writer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec cat > \"$0\""), path});
        ASSERT_TRUE(writer.waitForStarted());
        // However the case ends, the pipe ends, so that the read does.
        const auto ended = qScopeGuard([&] {
            writer.closeWriteChannel();
            writer.waitForFinished();
        });
        m_browser->tap(name);
        writer.write(c.bytes.left(kWrittenFirst));
        ASSERT_TRUE(testsupport::waitFor([&] {
            auto* shown = qobject_cast<TextDocumentViewController*>(top());
            return shown && shown->textView()->length() > 0;
        }));
        m_editor = qobject_cast<TextDocumentViewController*>(top());
        platform::TextView* view = m_editor->textView();
        EXPECT_GT(view->text().size(), 1000);
        EXPECT_TRUE(whole.startsWith(view->text()));
        EXPECT_TRUE(view->isReadOnly());
        EXPECT_TRUE(m_editor->activityIndicator()->isAnimating());
        view->setFocus();
        QTest::keyClicks(view, "typed");
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(whole.startsWith(view->text()));
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);

        writer.write(c.bytes.mid(kWrittenFirst));
        writer.closeWriteChannel();
        ASSERT_TRUE(writer.waitForFinished());
        ASSERT_TRUE(testsupport::waitFor([&] { return !m_editor->activityIndicator()->isAnimating(); }));
        EXPECT_TRUE(view->text() == whole);
        EXPECT_FALSE(view->isReadOnly());
        EXPECT_EQ(view->selectedRangeLocation(), whole.size());
        EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect().center()));
        QTest::keyClicks(view, "X");
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        // Saved over the pipe, the file is a file.
        EXPECT_TRUE(testsupport::waitFor([&] {
            return QFileInfo(path).isFile() && testfiles::readFile(path) == c.bytes + c.typed;
        })) << alertTitles().join(QLatin1Char(' ')).toStdString();
        close();
    }
}

// Text layout holds the main thread for good past a few million pixels of
// height; lines of a huge font get there after a few screens' scrolling.
TEST_F(TextEditorTest, ATextTooTallToShowStopsGrowingTellsAndIsSavedWhole)
{
    const QByteArray rich = "{\\rtf1\\ansi\\fs3000 " + QByteArray("x\\par ").repeated(10000) + "}";
    const QString path = testfiles::makeFile(m_folder, QStringLiteral("tall.rtf"), rich);
    TextDocument original(QUrl::fromLocalFile(path));
    ASSERT_TRUE(original.open());
    const QString whole = original.attributedText()->string();
    TextDocumentViewController* editor = open(path);
    ASSERT_TRUE(testsupport::waitFor([&] { return !editor->activityIndicator()->isAnimating(); }));
    platform::TextView* view = editor->textView();
    view->setFocus();
    view->setSelectedRange(0, 0);
    QTest::keyClick(view, Qt::Key_Z);
    // The reader drags to the end again and again until told.
    for (int press = 0; press < 200 && alertTitles().isEmpty(); ++press) {
        const int shown = shownLength(view);
        QTest::keyClick(view->verticalScrollBar(), Qt::Key_End);
        testsupport::waitFor([&] { return shownLength(view) > shown || !alertTitles().isEmpty(); }, 5000);
    }
    ASSERT_EQ(alertTitles(), QStringList {QStringLiteral("Text Too Long")});
    EXPECT_LT(view->document()->size().height(), 8'388'608);
    EXPECT_GT(view->document()->size().height(), 1'000'000);
    EXPECT_LT(shownLength(view), whole.size());
    // No more comes however far the reader goes; the rest is saved.
    const int shown = shownLength(view);
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
    QTest::keyClick(view->verticalScrollBar(), Qt::Key_End);
    QTest::qWait(50);
    EXPECT_EQ(shownLength(view), shown);
    EXPECT_TRUE(alertTitles().isEmpty());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(stack().last(), editor);
    TextDocument saved(QUrl::fromLocalFile(path));
    ASSERT_TRUE(saved.open());
    ASSERT_TRUE(saved.attributedText());
    EXPECT_TRUE(saved.attributedText()->string() == QStringLiteral("z") + whole);
}

// A long rich text written by another program: every edit is undone and
// redone by the keys, before and after more of it comes into view, and the
// save holds the whole text. Past a few pages a text comes into the view in
// parts; a long one is saved while the window goes on.
TEST_F(TextEditorTest, ALongRichTextUndoesEveryEditAndIsSavedWhole)
{
    const char* script = R"(
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, 'w') as out:
    out.write('{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24\n')
    for i in range(count):
        out.write('Paragraph %d has \\b bold\\b0  and \\i slanted\\i0  words, and more to fill a line.\\par\n' % i)
    out.write('}')
)";
    // Paragraphs: some pages (saved at once), and past a quarter of a million characters.
    for (const int paragraphs : {400, 6000}) {
        SCOPED_TRACE(paragraphs);
        const QString path = QDir(m_folder).filePath(QStringLiteral("long%1.rtf").arg(paragraphs));
        const testsupport::ProgramRun written = testsupport::runProgram(QStringLiteral("python3"),
            {QStringLiteral("-c"), QLatin1String(script), path, QString::number(paragraphs)});
        ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();
        TextDocument original(QUrl::fromLocalFile(path));
        ASSERT_TRUE(original.open());
        const QString whole = original.attributedText()->string();
        ASSERT_GT(whole.size(), paragraphs * 60);

        TextDocumentViewController* editor = open(path);
        ASSERT_TRUE(testsupport::waitFor([&] { return !editor->activityIndicator()->isAnimating(); }, 60000));
        platform::TextView* view = editor->textView();
        ASSERT_FALSE(view->isReadOnly());
        view->setFocus();
        const auto boldAt = [view](int position) {
            QTextCursor cursor(view->document());
            cursor.setPosition(position + 1);
            return cursor.charFormat().fontWeight() >= QFont::Bold;
        };
        // The second line, selected by the keys and typed over.
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
        const int lineStart = int(whole.indexOf(QLatin1Char('\n'))) + 1;
        const int lineLength = int(whole.indexOf(QLatin1Char('\n'), lineStart)) - lineStart;
        ASSERT_EQ(view->selectedRangeLocation(), lineStart);
        ASSERT_EQ(view->selectedRangeLength(), lineLength);
        QTest::keyClicks(view, QStringLiteral("X"));
        const QString edited = QString(whole).replace(lineStart, lineLength, QStringLiteral("X"));
        EXPECT_TRUE(view->text() == edited);
        // More of the text comes into view: the edit before it is still undone.
        const int shownFirst = shownLength(view);
        QTest::keyClick(view->verticalScrollBar(), Qt::Key_End);
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return shownLength(view) > shownFirst || shownFirst == view->length(); }));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(view->text() == whole);
        EXPECT_TRUE(boldAt(lineStart + QStringLiteral("Paragraph 1 has ").size()));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(view->text() == edited);
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(view->text() == whole);
        EXPECT_FALSE(view->isModified());

        // Bold given to the first word and taken back.
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier);
        EXPECT_TRUE(boldAt(0));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_FALSE(boldAt(0));

        // Typed at the start and saved: the whole text, with the typing.
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(view, QStringLiteral("Y"));
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(stack().last(), editor);
        ASSERT_TRUE(testsupport::waitFor([&] { return !editor->activityIndicator()->isAnimating(); }));
        TextDocument saved(QUrl::fromLocalFile(path));
        ASSERT_TRUE(saved.open());
        ASSERT_TRUE(saved.attributedText());
        EXPECT_TRUE(saved.attributedText()->string() == QStringLiteral("Y") + whole);
        EXPECT_TRUE(saved.attributedText()->attributesAt(1 + lineStart + 16).bold)
            << "the formats are saved too";
        // The save is no edit: the typing is still undone, and the file is
        // left as it is until saved again.
        EXPECT_FALSE(view->isReadOnly());
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(view->text() == whole);
    }
}

TEST_F(TextEditorTest, ConversionTable)
{
    const QString otherFolder = testfiles::makeFolder(QStringLiteral("elsewhere"));
    struct Case
    {
        const char* label;
        const char* file;
        std::function<void(const QString& path)> prepare; // before opening
        std::function<std::shared_ptr<TextDocument>(const QUrl&)> factory; // none: the default
        const char* expectedName; // the file reopened; "" when the conversion fails
        QString expectedText;
        const char* alert;
        QByteArray targetAfter = {}; // the new name's file after a failure; empty: as before
    };
    const std::vector<Case> cases = {
        {"plain to rich", "notes.txt", nullptr, nullptr, "notes.rtf", QStringLiteral("Plain words"), ""},
        {"the name taken in the document's folder", "notes.txt",
            [&](const QString&) {
                writeRich(QStringLiteral("notes.rtf"), AttributedString(QStringLiteral("taken")));
                Directory::setCurrentDirectory(otherFolder);
            },
            nullptr, "notes 1.rtf", QStringLiteral("Plain words"), ""},
        {"rich to plain", "notes.rtf", nullptr, nullptr, "notes.txt", QStringLiteral("Boldtext"), ""},
        {"new file not written", "notes.txt", nullptr,
            [](const QUrl& url) { return std::make_shared<UnwritableTextDocument>(url); }, "", QString(),
            "Error creating new document. Please ensure document with same name doesn't exist."},
        {"new name taken meanwhile", "notes.txt", nullptr,
            [](const QUrl& url) {
                testfiles::writeFile(url.toLocalFile(), "someone else's");
                return std::make_shared<TextDocument>(url);
            },
            "", QString(),
            "Error creating new document. Please ensure document with same name doesn't exist.",
            "someone else's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = QString::fromLatin1(c.file);
        AttributedString rich(QStringLiteral("Bold"), [] {
            TextAttributes bold;
            bold.bold = true;
            return bold;
        }());
        rich.append(withPicture(QString(), QStringLiteral("text")));
        const QString path = name.endsWith(QLatin1String(".txt"))
            ? writeText(name, QStringLiteral("Plain words"))
            : writeRich(name, rich);
        if (c.prepare)
            c.prepare(path);
        const QByteArray before = testfiles::readFile(path);
        TextDocumentViewController* editor = open(path);
        if (c.factory)
            editor->setTextDocumentFactory(c.factory);
        const QString target = QDir(m_folder).filePath(
            QString::fromLatin1(name.endsWith(QLatin1String(".txt")) ? "notes.rtf" : "notes.txt"));
        const QByteArray targetBefore = testfiles::readFile(target);
        ASSERT_TRUE(backMenu()->pressButton(name.endsWith(QLatin1String(".txt"))
                ? QStringLiteral("Make Rich Text")
                : QStringLiteral("Make Plain Text")));
        settle();

        EXPECT_FALSE(editor->activityIndicator()->isAnimating());
        if (QByteArray(c.expectedName).isEmpty()) {
            EXPECT_EQ(alertTitles(), QStringList {QString::fromLatin1(c.alert)});
            EXPECT_TRUE(QFile::exists(path));
            EXPECT_EQ(testfiles::readFile(target), c.targetAfter.isEmpty() ? targetBefore : c.targetAfter);
            for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
                alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
            platform::ActionSheet* sheet = backMenu(); // the back button works again
            ASSERT_NE(sheet, nullptr);
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex());
        } else {
            EXPECT_TRUE(alertTitles().isEmpty());
            const QString converted = QDir(m_folder).filePath(QString::fromLatin1(c.expectedName));
            EXPECT_FALSE(QFile::exists(path));
            EXPECT_EQ(editor->document()->filePath(), converted);
            EXPECT_EQ(editor->title(), QString::fromLatin1(c.expectedName));
            EXPECT_EQ(editor->isRichMode(), converted.endsWith(QLatin1String(".rtf")));
            EXPECT_EQ(editor->textView()->toPlainText(), c.expectedText);
            TextDocument reread(QUrl::fromLocalFile(converted));
            ASSERT_TRUE(reread.open());
            EXPECT_EQ(
                reread.isRichText() ? reread.attributedText()->string() : reread.text(), c.expectedText);
            if (QFile::exists(target) && converted != target)
                EXPECT_EQ(testfiles::readFile(target), targetBefore);
        }
        close();
        Directory::setCurrentDirectory(m_folder);
        for (const QString& entry :
            QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            QFile::remove(QDir(m_folder).filePath(entry));
        Q_UNUSED(before)
    }
}

// Make Plain Text writes the whole rich text into the new file however the
// rich file came to be: with or without its hidden plain-text companion,
// edited or not, shown whole or only in part, made rich a moment before.
TEST_F(TextEditorTest, MakePlainTextWritesTheWholeTextByEveryWayIn)
{
    const QString words = QStringLiteral("First line\nSecond line, caf\u00e9");
    QString longText;
    for (int line = 0; longText.size() < 300000; ++line)
        longText += QStringLiteral("Paragraph %1 of a long rich text.\n").arg(line);
    longText.chop(1);
    // A rich file as the editor leaves it: written, then closed, which
    // writes its companion too.
    const auto richWithCompanion = [this](const QString& name, const AttributedString& text) {
        const QString path = writeRich(name, text);
        TextDocument closed(QUrl::fromLocalFile(path));
        EXPECT_TRUE(closed.open());
        EXPECT_TRUE(closed.close());
        EXPECT_TRUE(QFile::exists(Document::plainTextCompanionPath(path)));
        return path;
    };
    struct Case
    {
        const char* label;
        std::function<QString()> make; // the file opened
        QString typed; // at the start, before converting
        QString expected; // the new plain file's text
    };
    const std::vector<Case> cases = {
        {"txt made rich, then plain", [&] { return writeText(QStringLiteral("notes.txt"), words); },
            QString(), words},
        {"rtf with its companion, unedited",
            [&] { return richWithCompanion(QStringLiteral("notes.rtf"), AttributedString(words)); },
            QString(), words},
        {"rtf with its companion, edited",
            [&] { return richWithCompanion(QStringLiteral("notes.rtf"), AttributedString(words)); },
            QStringLiteral("Typed "), QStringLiteral("Typed ") + words},
        {"rta with a picture, saved before",
            [&] {
                return richWithCompanion(QStringLiteral("doc.rta"), withPicture(QStringLiteral("ab"), words));
            },
            QString(), QStringLiteral("ab") + words},
        {"rtf without a companion",
            [&] { return writeRich(QStringLiteral("notes.rtf"), AttributedString(words)); }, QString(),
            words},
        {"long rtf shown in part",
            [&] { return richWithCompanion(QStringLiteral("long.rtf"), AttributedString(longText)); },
            QString(), longText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = c.make();
        TextDocumentViewController* editor = open(path);
        // A long text takes the menu once set up behind its first page.
        ASSERT_TRUE(testsupport::waitFor([&] { return !editor->activityIndicator()->isAnimating(); }));
        if (!c.typed.isEmpty()) {
            editor->textView()->setFocus();
            editor->textView()->setSelectedRange(0, 0);
            QTest::keyClicks(editor->textView(), c.typed);
        }
        if (path.endsWith(QLatin1String(".txt"))) {
            ASSERT_TRUE(backMenu()->pressButton(QStringLiteral("Make Rich Text")));
            ASSERT_TRUE(testsupport::waitFor([&] { return editor->isRichMode(); }));
            settle();
        }
        const QString rich = editor->document()->filePath();
        ASSERT_TRUE(backMenu()->pressButton(QStringLiteral("Make Plain Text")));
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return !editor->isRichMode() && !editor->activityIndicator()->isAnimating(); }));
        settle();
        EXPECT_TRUE(alertTitles().isEmpty());
        const QString plain = editor->document()->filePath();
        EXPECT_TRUE(plain.endsWith(QLatin1String(".txt")));
        EXPECT_TRUE(testfiles::readFile(plain) == c.expected.toUtf8())
            << testfiles::readFile(plain).left(200).constData();
        EXPECT_FALSE(QFile::exists(rich));
        EXPECT_TRUE(editor->textView()->text() == c.expected);
        close();
        for (const QString& entry :
            QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            QFile::remove(QDir(m_folder).filePath(entry));
    }
}

// On a disk without room for the plain copy, the rich file stays as it was
// and no cut copy is left.
TEST_F(TextEditorTest, MakePlainTextOnAFullDiskKeepsTheRichFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString mount = testfiles::makeFolder(QStringLiteral("small"));
    if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const auto unmount
        = qScopeGuard([&mount] { ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH); });
    Directory::setCurrentDirectory(mount);
    const QString rtf = testfiles::makeFile(mount, QStringLiteral("big.rtf"),
        "{\\rtf1\\ansi " + QByteArray("a line of the rich text\\par\n").repeated(12000) + "}");
    // The disk keeps 100 KB free: not room enough for the plain copy.
    QFile filler(QDir(mount).filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) { }
    filler.close();
    ASSERT_TRUE(filler.resize(filler.size() - 100 * 1024));
    const QByteArray before = testfiles::readFile(rtf);
    TextDocumentViewController* editor = open(rtf);
    ASSERT_TRUE(testsupport::waitFor([&] { return !editor->activityIndicator()->isAnimating(); }));
    ASSERT_TRUE(backMenu()->pressButton(QStringLiteral("Make Plain Text")));
    ASSERT_TRUE(testsupport::waitFor([this] { return !alertTitles().isEmpty(); }, 30000));
    settle();
    EXPECT_EQ(alertTitles(), QStringList {QStringLiteral("Error saving new document.")});
    EXPECT_TRUE(testfiles::readFile(rtf) == before);
    EXPECT_FALSE(QFile::exists(QDir(mount).filePath(QStringLiteral("big.txt"))));
    EXPECT_EQ(editor->document()->filePath(), rtf);
    EXPECT_FALSE(editor->activityIndicator()->isAnimating());
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());
    close();
    Directory::setCurrentDirectory(m_folder);
}

TEST_F(TextEditorTest, PasteKeepsRichTextButTakesPicturesOnlyFromImageData)
{
    // A picture on disk, named by pasted HTML: it must not be pulled in.
    const QString secret = QDir(testsupport::tempFolder()).filePath(QStringLiteral("secret.png"));
    testfiles::writeFile(secret, pngBytes());
    auto paste = [](QMimeData* data) { QApplication::clipboard()->setMimeData(data); };

    TextDocumentViewController* editor = open(writeRich(QStringLiteral("paste.rtf"), AttributedString()));
    auto* html = new QMimeData;
    html->setHtml(QStringLiteral("<b>Bold</b> plain<img src=\"%1\"><img src=\"%2\">")
                      .arg(QUrl::fromLocalFile(secret).toString(), secret));
    html->setText(QStringLiteral("Bold plain"));
    paste(html);
    editor->textView()->paste();
    editor->updateTextDocument();
    AttributedString pasted = *editor->textDocument()->attributedText();
    EXPECT_EQ(pasted.string(), QStringLiteral("Bold plain"));
    EXPECT_TRUE(pasted.attributesAt(0).bold);
    EXPECT_FALSE(pasted.attributesAt(6).bold);
    EXPECT_FALSE(pasted.containsAttachments());

    auto* image = new QMimeData;
    image->setImageData(QImage::fromData(pngBytes()));
    paste(image);
    editor->textView()->paste();
    editor->updateTextDocument();
    pasted = *editor->textDocument()->attributedText();
    ASSERT_EQ(pasted.attachments().size(), 1);
    EXPECT_EQ(QImage::fromData(pasted.attachments().first().contents).size(), QSize(4, 4));
    close();

    // Plain text takes the text alone.
    editor = open(writeText(QStringLiteral("paste.txt"), QString()));
    auto* again = new QMimeData;
    again->setHtml(QStringLiteral("<b>Bold</b> plain"));
    again->setText(QStringLiteral("Bold plain"));
    paste(again);
    editor->textView()->paste();
    EXPECT_EQ(editor->textView()->toPlainText(), QStringLiteral("Bold plain"));
    // What the document takes is the text alone too.
    editor->updateTextDocument();
    EXPECT_EQ(editor->textDocument()->text(), QStringLiteral("Bold plain"));
}

// Formatting, over the fixed set of fonts of the test's fontconfig file.
class FormattingTest : public TextEditorTest
{
protected:
    // A rich document holding `text` in the family and size, opened.
    void openStyled(
        const QString& text, const QString& family, qreal size, bool bold = false, bool italic = false)
    {
        TextAttributes attributes;
        attributes.fontFamily = family;
        attributes.fontSize = size;
        attributes.bold = bold;
        attributes.italic = italic;
        open(writeRich(QStringLiteral("styled.rtf"), AttributedString(text, attributes)));
    }
    // Opens the file with the keys in its text, in the active window.
    platform::TextView* openForKeys(const QString& path)
    {
        platform::TextView* view = open(path)->textView();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view->window()));
        view->setFocus();
        return view;
    }
    // Ctrl+S, then the file as read back.
    AttributedString saveAndReadBack(platform::TextView* view, const QString& path)
    {
        QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
        settle();
        TextDocument saved(QUrl::fromLocalFile(path));
        EXPECT_TRUE(saved.open());
        return saved.attributedText() ? *saved.attributedText() : AttributedString();
    }
    static QString systemFamily()
    {
        return QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    }
};

TEST_F(FormattingTest, TheFamiliesAreTheFixedSet)
{
    EXPECT_EQ(TextDocumentViewController::installedFamilies(),
        (QStringList {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Liberation Mono", "Liberation Sans",
            "Liberation Serif"}));
}

TEST_F(FormattingTest, BoldAndItalicFaces)
{
    struct Case
    {
        const char* family;
        bool bold, italic; // the text's face
        const char* tap;
        QString expectedFamily;
        bool expectedBold, expectedItalic;
    };
    const std::vector<Case> cases = {
        {"Liberation Sans", false, false, "bold", "Liberation Sans", true, false},
        {"Liberation Sans", true, false, "bold", "Liberation Sans", false, false},
        {"Liberation Sans", true, false, "italic", "Liberation Sans", true, true},
        {"DejaVu Sans", false, false, "bold", "DejaVu Sans", true, false},
        // An exact family wins over the first family holding its first word.
        {"DejaVu Serif", false, false, "bold", "DejaVu Serif", true, false},
        {"DejaVu Serif", true, false, "bold", "DejaVu Serif", false, false},
        // No italic face: the family is kept, drawn slanted.
        {"DejaVu Serif", false, false, "italic", "DejaVu Serif", false, true},
        {"DejaVu Sans Mono", true, false, "italic", "DejaVu Sans Mono", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.family) + (c.bold ? " bold" : "") + (c.italic ? " italic" : "") + ", " + c.tap);
        openStyled(QStringLiteral("Sample"), QString::fromLatin1(c.family), 12, c.bold, c.italic);
        select(0, 6);
        (QByteArray(c.tap) == "bold" ? toolbar()->boldBarButtonItem() : toolbar()->italicBarButtonItem())
            ->trigger();
        const QTextCharFormat format = formatAt(0);
        EXPECT_EQ(format.fontFamilies().toStringList().value(0), c.expectedFamily);
        EXPECT_EQ(format.fontWeight() >= QFont::DemiBold, c.expectedBold);
        EXPECT_EQ(format.fontItalic(), c.expectedItalic);
        EXPECT_EQ(format.fontPointSize(), 12);
        EXPECT_EQ(m_editor->textView()->selectedRangeLength(), 6); // selected again
        close();
    }
}

// An RTF written by another program in families not installed here, with
// bold and plain runs of two sizes.
QString writeForeignRtf(const QString& folder)
{
    const char* script = R"(
import sys
with open(sys.argv[1], 'w') as out:
    out.write('{\\rtf1\\ansi{\\fonttbl{\\f0 Palatino Linotype;}{\\f1 Garamond Premier Pro;}}'
              '\\f0\\fs28 Hello \\b bold\\b0  \\f1\\fs20\\ul rich\\ulnone\\f0\\fs28  text.\\par\n}')
)";
    const QString path = QDir(folder).filePath(QStringLiteral("foreign.rtf"));
    const testsupport::ProgramRun written = testsupport::runProgram(
        QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(script), path});
    EXPECT_EQ(written.exitCode, 0) << written.errors.toStdString();
    return path;
}

// The formatting keys and buttons over the whole of that text, then Ctrl+S:
// each turns its own property on or off over every run, and every run keeps
// its family, size and other properties in the file written.
TEST_F(FormattingTest, FormattingKeysChangeOnlyTheirOwnProperty)
{
    const QString path = writeForeignRtf(m_folder);
    struct Run
    {
        int at;
        const char* family;
        qreal size;
        bool bold, underline;
    };
    const Run runs[] = {{0, "Palatino Linotype", 14, false, false}, {6, "Palatino Linotype", 14, true, false},
        {11, "Garamond Premier Pro", 10, false, true}, {16, "Palatino Linotype", 14, false, false}};
    // Expected after the keys: on, off, or as in the file (nullopt).
    struct Case
    {
        const char* name;
        std::vector<std::pair<Qt::Key, bool>> keys; // key with Ctrl, or the toolbar's button
        std::optional<bool> bold, italic, underline;
    };
    const std::vector<Case> cases = {
        {"Ctrl+I", {{Qt::Key_I, true}}, std::nullopt, true, std::nullopt},
        {"Ctrl+B: some lack it", {{Qt::Key_B, true}}, true, false, std::nullopt},
        {"Ctrl+B twice", {{Qt::Key_B, true}, {Qt::Key_B, true}}, false, false, std::nullopt},
        {"Ctrl+U", {{Qt::Key_U, true}}, std::nullopt, false, true},
        {"Ctrl+U twice", {{Qt::Key_U, true}, {Qt::Key_U, true}}, std::nullopt, false, false},
        {"italic button", {{Qt::Key_I, false}}, std::nullopt, true, std::nullopt},
        {"bold button", {{Qt::Key_B, false}}, true, false, std::nullopt},
    };
    const QByteArray original = testfiles::readFile(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::writeFile(path, original);
        platform::TextView* view = openForKeys(path);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        for (const auto& [key, withCtrl] : c.keys) {
            if (withCtrl) {
                QTest::keyClick(view, key, Qt::ControlModifier);
                continue;
            }
            TextFormattingToolbar* bar = m_editor->textFormattingToolbar();
            QWidget* button = bar->widgetForItem(
                key == Qt::Key_B ? bar->boldBarButtonItem() : bar->italicBarButtonItem());
            ASSERT_TRUE(button && button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        const AttributedString saved = saveAndReadBack(view, path);
        ASSERT_EQ(saved.string(), QStringLiteral("Hello bold rich text.\n"));
        for (const Run& run : runs) {
            SCOPED_TRACE(run.at);
            const TextAttributes attributes = saved.attributesAt(run.at);
            EXPECT_EQ(attributes.fontFamily, QString::fromLatin1(run.family));
            EXPECT_EQ(attributes.fontSize, run.size);
            EXPECT_EQ(attributes.bold, c.bold.value_or(run.bold));
            EXPECT_EQ(attributes.italic, *c.italic);
            EXPECT_EQ(attributes.underline, c.underline.value_or(run.underline));
        }
        close();
    }
}

// A paragraph added after the last one, below the file's closing break,
// continues the text's format.
TEST_F(FormattingTest, ANewLastParagraphContinuesTheTextsFormat)
{
    const QString path = writeForeignRtf(m_folder);
    platform::TextView* view = openForKeys(path);
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, QStringLiteral("more"));
    const AttributedString saved = saveAndReadBack(view, path);
    const int typed = int(saved.string().indexOf(QStringLiteral("more")));
    ASSERT_GT(typed, 0) << saved.string().toStdString();
    const TextAttributes attributes = saved.attributesAt(typed);
    EXPECT_EQ(attributes.fontFamily, QStringLiteral("Palatino Linotype"));
    EXPECT_EQ(attributes.fontSize, 14);
    EXPECT_FALSE(attributes.bold);
}

TEST_F(FormattingTest, UnderlineWithAndWithoutSelection)
{
    openStyled(QStringLiteral("Sample text"), QStringLiteral("Liberation Sans"), 12);
    select(0, 6);
    toolbar()->underlineBarButtonItem()->trigger();
    EXPECT_TRUE(formatAt(0).fontUnderline());
    EXPECT_FALSE(formatAt(7).fontUnderline());
    toolbar()->underlineBarButtonItem()->trigger();
    EXPECT_FALSE(formatAt(0).fontUnderline());

    // No selection and no focus: the typing attributes hold the underline alone.
    m_editor->textView()->resignFirstResponder();
    m_editor->textView()->setSelectedRange(3, 0);
    toolbar()->underlineBarButtonItem()->trigger();
    const QTextCharFormat typing = m_editor->textView()->currentCharFormat();
    EXPECT_TRUE(typing.fontUnderline());
    EXPECT_FALSE(typing.hasProperty(QTextFormat::FontFamilies));
    EXPECT_FALSE(typing.hasProperty(QTextFormat::FontPointSize));
    EXPECT_FALSE(formatAt(2).fontUnderline()); // the text itself is unchanged
}

TEST_F(FormattingTest, AlignmentCyclesFromLeft)
{
    openStyled(QStringLiteral("Para"), QStringLiteral("Liberation Sans"), 12);
    m_editor->textView()->becomeFirstResponder();
    m_editor->textView()->setSelectedRange(1, 0);
    const Qt::Alignment expected[] = {Qt::AlignRight, Qt::AlignHCenter, Qt::AlignJustify, Qt::AlignLeft};
    for (Qt::Alignment alignment : expected) {
        toolbar()->alignBarButtonItem()->trigger();
        const Qt::Alignment now = m_editor->textView()->document()->firstBlock().blockFormat().alignment();
        EXPECT_EQ(now & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify), alignment);
    }
}

TEST_F(FormattingTest, ColoursFromThePalettesAndSelectionHidesThem)
{
    openStyled(QStringLiteral("Colour me"), QStringLiteral("Liberation Sans"), 12);
    select(0, 6);
    toolbar()->foregroundColorBarButtonItem()->trigger();
    ASSERT_FALSE(m_editor->foregroundColorPaletteView()->isHidden());
    m_editor->foregroundColorPaletteView()->clickSegment(2);
    EXPECT_EQ(formatAt(0).foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(m_editor->foregroundColorPaletteView()->isHidden()); // open for another choice

    toolbar()->backgroundColorBarButtonItem()->trigger();
    EXPECT_TRUE(m_editor->foregroundColorPaletteView()->isHidden());
    ASSERT_FALSE(m_editor->backgroundColorPaletteView()->isHidden());
    m_editor->backgroundColorPaletteView()->clickSegment(3);
    EXPECT_EQ(formatAt(5).background().color(), QColor::fromRgbF(0.99f, 0.78f, 0.54f));
    EXPECT_FALSE(formatAt(7).background().style() != Qt::NoBrush);

    select(7, 2);
    EXPECT_TRUE(m_editor->backgroundColorPaletteView()->isHidden());
    EXPECT_EQ(m_editor->backgroundColorPaletteView()->selectedSegmentIndex(), -1);
}

TEST_F(FormattingTest, FontPicker)
{
    openStyled(QStringLiteral("Tiny"), QStringLiteral("Liberation Serif"), 9);
    select(0, 4);
    toolbar()->fontBarButtonItem()->trigger();
    platform::PickerView* picker = m_editor->fontPickerView();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(m_editor->fontActionSheet()->isVisible());
    ASSERT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 71);
    EXPECT_EQ(picker->titleForRow(0, 1), QStringLiteral("9"));
    EXPECT_EQ(picker->titleForRow(70, 1), QStringLiteral("79"));
    EXPECT_EQ(picker->titleForRow(2, 0), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(QFontInfo(picker->fontForRow(2, 0)).family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(picker->selectedRowInComponent(0), 5); // Liberation Serif
    EXPECT_EQ(picker->selectedRowInComponent(1), 0); // 9 points

    // A size and a family reach the selection.
    picker->chooseRow(11, 1);
    EXPECT_EQ(formatAt(0).fontPointSize(), 20);
    picker->chooseRow(4, 0);
    EXPECT_EQ(formatAt(0).fontFamilies().toStringList().value(0), QStringLiteral("Liberation Sans"));
    m_editor->fontActionSheet()->dismiss();
    // The keys go back to the text.
    EXPECT_TRUE(m_editor->textView()->isFirstResponder());
    close();

    // 80 points has no row: the size row stays where it was; a family without
    // a face of the text's slant changes nothing.
    openStyled(QStringLiteral("Huge"), QStringLiteral("Liberation Sans"), 80, false, true);
    select(0, 4);
    toolbar()->fontBarButtonItem()->trigger();
    picker = m_editor->fontPickerView();
    picker->selectRow(30, 1);
    m_editor->fontActionSheet()->dismiss();
    toolbar()->fontBarButtonItem()->trigger();
    EXPECT_EQ(picker->selectedRowInComponent(1), 30);
    const QTextCharFormat before = formatAt(0);
    picker->chooseRow(2, 0); // DejaVu Serif: no italic face here
    EXPECT_EQ(formatAt(0), before);
    m_editor->fontActionSheet()->dismiss();
}

} // namespace
