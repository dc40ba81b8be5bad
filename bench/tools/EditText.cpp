// Opens a text file in the text editor offscreen, runs editing commands on it
// as a user would through the screen's controls and prints the document's
// final path (a conversion or Save As may change it).
//
//   edit-text [--current-folder=DIR] FILE [COMMAND]...
//
// Commands: select=START,LENGTH  type=TEXT  paste-image=PNG  bold  italic
// underline  align  size=N  family=NAME  foreground=I  background=I  convert
// save  print=OUT.pdf  answer=BUTTON
// An alert ends the run: "alert <title>" is printed (its message goes to
// standard error) and the exit status is 1, unless the next command is
// answer=BUTTON, which presses that button of it.
// Usage errors exit with 2.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPrinter>
#include <QTextCursor>
#include <QThread>

#include "ScreenTool.h"
#include "ToolOutput.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/TextDocument.h"
#include "core_ui/ColorPaletteView.h"
#include "foundation/DispatchQueue.h"
#include "ui/ActionSheet.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/PickerView.h"
#include "ui/PopupSheet.h"
#include "ui/PrintInteractionController.h"
#include "ui/Window.h"
#include "viewers/RichTextRenderer.h"
#include "viewers/TextDocumentViewController.h"
#include "viewers/TextFormattingToolbar.h"

namespace {

constexpr int kUsage = kUsageExit;

// Returns whatever usageError gives back, and main uses that as its exit status for bad arguments.
int usage(const char* message)
{
    return usageError("edit-text", message, "edit-text [--current-folder=DIR] FILE [COMMAND]...");
}

// Keeps the navigation controller rather than the editor itself, because saving can leave the
// editor; each command looks the editor up again.
class Session
{
public:
    explicit Session(platform::NavigationController* navigation)
        : m_navigation(navigation)
    {
    }

    // Null when the top screen is not a text editor, for example after a save has left it.
    TextDocumentViewController* editor() const
    {
        return qobject_cast<TextDocumentViewController*>(m_navigation->topViewController());
    }

    // 0 on success, 1 after an alert, 2 for a command that is not known or
    // cannot run now.
    int run(const QString& command);
    QString finalPath() const { return m_finalPath; }
    // Updates the path only while an editor with a document is on top, so the last path seen is
    // kept after the editor has been left.
    void remember()
    {
        if (TextDocumentViewController* screen = editor(); screen && screen->document())
            m_finalPath = screen->document()->filePath();
    }

private:
    bool chooseFromBackMenu(TextDocumentViewController* screen, const QStringList& titles);
    int pick(TextDocumentViewController* screen, int row, int component);
    bool print(TextDocumentViewController* screen, const QString& output);

    platform::NavigationController* m_navigation;
    QString m_finalPath;
    // Set after any successful command except print and select; print reads it to decide whether
    // the view's text must be written to the document first.
    bool m_edited = false;
};

// Only key presses are sent, one per character, with no releases. A newline becomes the Return key
// with no text; every other character goes as key 0 carrying that character as its text.
void typeText(platform::TextView* view, const QString& text)
{
    view->becomeFirstResponder();
    for (const QChar character : text) {
        const int key = character == QLatin1Char('\n') ? Qt::Key_Return : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key ? QString() : QString(character));
        QCoreApplication::sendEvent(view, &press);
    }
}

// Opens the back menu and tries each title in turn on the topmost visible sheet, stopping at the
// first button that exists. It returns false when no sheet appears, and when no title matches it
// cancels the sheet so it is not left open.
bool Session::chooseFromBackMenu(TextDocumentViewController* screen, const QStringList& titles)
{
    screen->backButton()->trigger();
    const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
    if (sheets.isEmpty())
        return false;
    for (const QString& title : titles) {
        if (sheets.last()->pressButton(title))
            return true;
    }
    sheets.last()->dismissWithClickedButtonIndex(sheets.last()->cancelButtonIndex());
    return false;
}

// Opens the font sheet from the toolbar, checks the row against that component's row count, then
// chooses the row and closes the sheet. It returns kUsage when there is no picker or the row is
// out of range, and 0 otherwise.
int Session::pick(TextDocumentViewController* screen, int row, int component)
{
    screen->textFormattingToolbar()->fontBarButtonItem()->trigger();
    platform::PickerView* picker = screen->fontPickerView();
    if (!picker || row < 0 || row >= picker->numberOfRowsInComponent(component))
        return kUsage;
    picker->chooseRow(row, component);
    screen->fontActionSheet()->dismiss();
    return 0;
}

// Lays out the editor's text document with a RichTextRenderer into an A4 PDF at high resolution,
// named after the document; the result is what printOn reports.
bool Session::print(TextDocumentViewController* screen, const QString& output)
{
    // What the view holds goes to the document first, unless it is still
    // what was opened.
    if (m_edited)
        screen->updateTextDocument();
    auto renderer = std::make_shared<RichTextRenderer>();
    renderer->setDocument(screen->textDocument());
    platform::PrintInteractionController controller;
    controller.setPrintPageRenderer(renderer);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(output);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(screen->document()->localizedName());
    return controller.printOn(printer);
}

// An answer is handled before the editor lookup because it needs no editor, only a visible alert.
int Session::run(const QString& command)
{
    if (command.startsWith(QLatin1String("answer="))) {
        const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
        // The button title is everything after the first '=', so "answer=Don't Save" presses
        // "Don't Save".
        if (alerts.isEmpty() || !alerts.first()->pressButton(command.section(QLatin1Char('='), 1)))
            return kUsage;
        // Pressing a button can change the document's path (a conversion or Save As), so the path
        // is read again once events have run.
        settle();
        remember();
        return 0;
    }
    TextDocumentViewController* screen = editor();
    if (!screen)
        return kUsage; // the editor was left (after save)
    // Name is the text before the first '='; value is everything after it, so "type=a=b" types
    // "a=b". hasValue tells "type=" (empty text) apart from a bare "type".
    const QString name = command.section(QLatin1Char('='), 0, 0);
    const QString value = command.section(QLatin1Char('='), 1);
    const bool hasValue = command.contains(QLatin1Char('='));
    TextFormattingToolbar* toolbar = screen->textFormattingToolbar();
    platform::TextView* view = screen->textView();
    bool valid = true;
    if (name == QLatin1String("select") && hasValue) {
        // For "select=3,5", start is 3 and length is 5. Without a comma the length section is
        // empty, lengthValid stays false and the command is rejected.
        const int start = value.section(QLatin1Char(','), 0, 0).toInt(&valid);
        bool lengthValid = false;
        const int length = value.section(QLatin1Char(','), 1).toInt(&lengthValid);
        if (!valid || !lengthValid || start < 0 || length < 0)
            return kUsage;
        // As the user selects: the screen hears of it.
        view->selectRange(start, length);
    } else if (name == QLatin1String("type") && hasValue) {
        typeText(view, value);
    } else if (name == QLatin1String("paste-image") && hasValue) {
        const QImage image(value);
        if (image.isNull())
            return kUsage;
        auto* data = new QMimeData;
        data->setImageData(image);
        QApplication::clipboard()->setMimeData(data);
        // The image goes through the clipboard and the view's paste, the same path a user's paste
        // takes.
        view->paste();
    } else if (name == QLatin1String("bold") && !hasValue) {
        toolbar->boldBarButtonItem()->trigger();
    } else if (name == QLatin1String("italic") && !hasValue) {
        toolbar->italicBarButtonItem()->trigger();
    } else if (name == QLatin1String("underline") && !hasValue) {
        toolbar->underlineBarButtonItem()->trigger();
    } else if (name == QLatin1String("align") && !hasValue) {
        toolbar->alignBarButtonItem()->trigger();
    } else if (name == QLatin1String("size") && hasValue) {
        const int size = value.toInt(&valid);
        // Size N is row N-9 of the size column, so size=12 chooses row 3. Sizes below 9 give a
        // negative row, which pick rejects.
        if (!valid || pick(screen, size - 9, 1) != 0)
            return kUsage;
    } else if (name == QLatin1String("family") && hasValue) {
        // indexOf gives -1 for a family that is not installed, and pick rejects that row.
        if (pick(screen, int(TextDocumentViewController::installedFamilies().indexOf(value)), 0) != 0)
            return kUsage;
    } else if ((name == QLatin1String("foreground") || name == QLatin1String("background")) && hasValue) {
        const int segment = value.toInt(&valid);
        // Only segments 0 to 7 of a palette are accepted.
        if (!valid || segment < 0 || segment > 7)
            return kUsage;
        const bool foreground = name == QLatin1String("foreground");
        (foreground ? toolbar->foregroundColorBarButtonItem() : toolbar->backgroundColorBarButtonItem())
            ->trigger();
        (foreground ? screen->foregroundColorPaletteView() : screen->backgroundColorPaletteView())
            ->clickSegment(segment);
    } else if (name == QLatin1String("convert") && !hasValue) {
        // Both titles are tried because the back menu offers only the conversion that fits the
        // current mode.
        if (!chooseFromBackMenu(
                screen, {QStringLiteral("Make Rich Text"), QStringLiteral("Make Plain Text")}))
            return kUsage;
    } else if (name == QLatin1String("save") && !hasValue) {
        // The path is taken before saving, since a save can leave the editor, and after that
        // remember cannot read it.
        remember();
        if (!chooseFromBackMenu(screen, {QStringLiteral("Save")}))
            return kUsage;
    } else if (name == QLatin1String("print") && hasValue) {
        if (!screen->isRichMode())
            return kUsage; // plain text prints elsewhere
        if (!print(screen, value)) {
            std::fprintf(stderr, "edit-text: %s was not printed\n", qPrintable(value));
            return 1;
        }
    } else {
        return kUsage;
    }
    // Convert and save count as edits too. After them, printing first copies the view's contents
    // into the document.
    if (name != QLatin1String("print") && name != QLatin1String("select"))
        m_edited = true;
    // Alerts are checked only after pending events have run, because a command's alert may appear
    // later.
    settle();
    const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
    if (!alerts.isEmpty()) {
        std::printf("alert %s\n", qPrintable(alerts.first()->title()));
        std::fprintf(stderr, "edit-text: %s\n", qPrintable(alerts.first()->message()));
        return 1;
    }
    remember();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments = screenToolArguments(argc, argv);
    QString currentFolder;
    // The folder option is recognised only as the first argument.
    if (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--current-folder="))) {
        currentFolder = arguments.takeFirst().section(QLatin1Char('='), 1);
        if (!QFileInfo(currentFolder).isDir())
            return usage("the current folder is not a folder");
    }
    if (arguments.isEmpty())
        return usage("no file given");
    const QFileInfo file(arguments.takeFirst());
    if (!file.exists())
        return usage("the file does not exist");
    // The file's folder is the documents folder.
    qputenv("FOLIVANT_DOCUMENTS_DIR", file.absolutePath().toLocal8Bit());
    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);
    // The current folder is the one given, or otherwise the file's own folder.
    Directory::setCurrentDirectory(
        currentFolder.isEmpty() ? file.absolutePath() : QFileInfo(currentFolder).absoluteFilePath());

    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(file.absoluteFilePath()));
    Context::current()->setDocument(document);
    bool opened = false;
    // The open runs synchronously on the queue, so opened has been set by the time it is tested.
    Context::iCloudQueue().sync([&] { opened = document->open(); });
    if (!opened) {
        std::fprintf(stderr, "edit-text: %s cannot be opened\n", qPrintable(file.filePath()));
        return 1;
    }
    auto* root = new platform::ViewController;
    auto* navigation = new platform::NavigationController(root);
    platform::Window window;
    window.resize(768, 1024);
    window.setRootViewController(navigation);
    window.makeKeyAndVisible();
    auto* editor = new TextDocumentViewController(document);
    navigation->pushViewController(editor, false);
    settle();
    // A long plain text is set up on another thread and only shown until
    // then: the commands wait for it, as a user waits for the spinner.
    QElapsedTimer setUp;
    setUp.start();
    // Polls every 20 ms, letting events run each time, for up to 60 seconds. If the view is still
    // read-only after that, the commands run anyway.
    while (editor->textView()->isReadOnly() && setUp.elapsed() < 60000) {
        QThread::msleep(20);
        settle();
    }

    Session session(navigation);
    // Taken before any command, so the opened file's path is printed even when no commands are
    // given.
    session.remember();
    int status = 0;
    // A command that cannot run stops the loop with a message. Any other nonzero status stops it
    // unless the next command is an answer. For "save answer=Save", save returns 1, the answer
    // then runs, and its 0 becomes the final status.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        status = session.run(arguments[i]);
        if (status == kUsage) {
            std::fprintf(stderr, "edit-text: cannot run \"%s\"\n", qPrintable(arguments[i]));
            break;
        }
        if (status != 0
            && !(i + 1 < arguments.size() && arguments[i + 1].startsWith(QLatin1String("answer="))))
            break;
    }
    // The path is printed only when the last command that ran succeeded.
    if (status == 0)
        std::printf("%s\n", qPrintable(session.finalPath()));
    settle();
    return status;
}
