// The file and folder property screens and the folder picker, driven
// offscreen on a scratch documents folder: names, renames with companions,
// Save As from an editor, moves, and never replacing what is there.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/DocumentControllerDelegate.h"
#include "core/DocumentKinds.h"
#include "core/PhotoDocument.h"
#include "core/SoundDocument.h"
#include "core/TextDocument.h"
#include "core_ui/ButtonCell.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/FolderPickerController.h"
#include "core_ui/FolderPropertyViewController.h"
#include "core_ui/MainScreen.h"
#include "core_ui/PropertyTable.h"
#include "core_ui/TutorialView.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/NullMainScreen.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/MailComposer.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/PrintInteractionController.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "viewers/PaintDocument.h"

using namespace platform;
using testfiles::readFile;
using testfiles::writeFile;

namespace {

// An editor as the property screen sees it: it reopens its document, of the
// same class, wherever the screen says, and records where.
class FakeEditor : public ViewController, public DocumentControllerDelegate
{
public:
    // Records where it was sent, builds a new document of the same class at that URL, opens it and
    // holds it in place of the old one. It does this even when the open fails. It then passes the
    // open's result to the completion, so the screen learns whether the reopened editor has a
    // usable document.
    void documentUrlChangedTo(const QUrl& url, std::function<void(bool)> completion) override
    {
        reopenedAt << url.toLocalFile();
        std::shared_ptr<Document> reopened = m_document->makeDocumentOfSameClass(url);
        const bool opened = reopened->open();
        m_document = reopened;
        // The completion may be empty, and calling an empty std::function throws, so it is only
        // called when set.
        if (completion)
            completion(opened);
    }
    std::shared_ptr<Document> document() const override { return m_document; }
    void setDocument(std::shared_ptr<Document> document) override { m_document = std::move(document); }

    // One entry per reopen, in call order. The Save As test expects exactly one, the copy's path.
    QStringList reopenedAt;

private:
    std::shared_ptr<Document> m_document;
};

// Fixture: each test gets a reset Application, a window with a navigation stack rooted at a plain
// ViewController, and the scratch documents folder as both its base path and the current
// Directory. The property tip is marked as already shown, so file screens come up without the
// tutorial view; only the tip test turns it back off.
class PropertyScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::shared().reset();
        Configuration::current().setPropertyTipShown(true);
        home = testsupport::documentsFolder();
        Directory::setCurrentDirectory(home);
        // TearDown deletes only this window. Screens and editors pushed with new are never deleted
        // by the tests themselves.
        window = new Window;
        window->resize(600, 500);
        root = new ViewController;
        navigation = new NavigationController(root);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Alerts left by a failed expectation are answered before the window goes, so the next
        // test's takeAlerts sees only its own.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        delete window;
        Application::shared().reset();
    }

    // A failed open is a non-fatal expectation that names the path. The document is still
    // returned, so one bad file does not stop the remaining checks.
    template <class T> std::shared_ptr<T> openDocument(const QString& path)
    {
        auto document = std::make_shared<T>(QUrl::fromLocalFile(path));
        EXPECT_TRUE(document->open()) << path.toStdString();
        return document;
    }

    // The screen gets the fixture's mailComposer as it is at this moment. The delegate and save
    // type are set only when an editor is given, so without one the screen keeps its own save
    // type: 0, which the browser case relies on.
    FilePropertyViewController* showFileScreen(
        std::shared_ptr<Document> document, FakeEditor* editor = nullptr, int saveType = 0)
    {
        auto* screen = new FilePropertyViewController(
            std::move(document), QStringLiteral("FilePropertyView"), mailComposer);
        if (editor) {
            screen->setDelegate(editor);
            screen->setSaveType(saveType);
        }
        navigation->pushViewController(screen, false);
        return screen;
    }

    // Types `name` into the screen's name field and taps Save.
    static void typeAndSave(FilePropertyViewController* screen, const QString& name)
    {
        // Row 1 of section 0 acts as the Save button. Nothing waits here: callers run settle(),
        // because the save finishes through the document queue.
        screen->nameField()->setText(name);
        screen->propertiesTable()->selectRow(1, 0);
    }

    // A file or folder screen pops itself after a successful save, so one still on the stack means
    // the save was refused or failed.
    bool isShown(ViewController* screen) const { return navigation->viewControllers().contains(screen); }

    // Waits for the document queue and the main thread to settle.
    static void settle()
    {
        // Each round waits until a job posted to the document queue has run, then gives the main
        // loop 5 ms of events. Four rounds cover work that hops between the queue and the main
        // thread more than once. A failed ASSERT here returns from settle only, not from the test.
        for (int i = 0; i < 4; ++i) {
            std::atomic<bool> done = false;
            Context::iCloudQueue().async([&done] { done = true; });
            ASSERT_TRUE(testsupport::waitFor([&done] { return done.load(); }));
            QTest::qWait(5);
        }
    }

    // The alerts on screen as "title|message", answered with their button.
    static QStringList takeAlerts()
    {
        // An empty title shows as a leading '|' and an empty message as a trailing '|', as in the
        // refusal texts expected below. Each alert is dismissed, so a second call returns an empty
        // list.
        QStringList texts;
        for (AlertView* alert : AlertView::visibleAlerts()) {
            texts << alert->title() + '|' + alert->message();
            alert->dismissWithClickedButtonIndex(0);
        }
        return texts;
    }

    QString home;
    Window* window = nullptr;
    ViewController* root = nullptr;
    NavigationController* navigation = nullptr;
    // What the file screens made next mail through (none: the desktop's).
    MailComposer* mailComposer = nullptr;
};

// Worked examples of the rule: a plain text "Letter" gains ".txt". "Letter.TXT" gains ".txt"
// again, since only the exact lower-case extension counts. A rich text name already ending in
// ".rtfd" keeps it. A package typed "a.rtf" still gains ".rtfd". A photo typed "p.png" becomes
// "p.png.jpg". A base Document adds nothing.
TEST_F(PropertyScreensTest, NameFieldTakesTheKindsExtension)
{
    const QString folder = home;
    writeFile(folder + "/note.txt", "n");
    writeFile(folder + "/a.rtf", "{\\rtf1 a}");
    auto plain = openDocument<TextDocument>(folder + "/note.txt");
    // Only the plain text is opened. The other documents are merely constructed, so the rule must
    // give its answer without any document content.
    auto rich = std::make_shared<TextDocument>(QUrl::fromLocalFile(folder + "/a.rtf"));
    auto rta = std::make_shared<TextDocument>(QUrl::fromLocalFile(folder + "/a.rta"));
    auto package = std::make_shared<TextDocument>(QUrl::fromLocalFile(folder + "/a.rtfd"));
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(folder + "/s.csv"));
    auto photo = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(folder + "/p.png"));
    auto painting = std::make_shared<PaintDocument>(QUrl::fromLocalFile(folder + "/d.png"));
    auto sound = std::make_shared<SoundDocument>(QUrl::fromLocalFile(folder + "/r.wav"));
    auto other = std::make_shared<Document>(QUrl::fromLocalFile(folder + "/x.bin"));
    struct Case
    {
        std::shared_ptr<Document> document;
        const char* typed;
        const char* expected;
    };
    const Case cases[] = {
        {plain, "Letter", "Letter.txt"},
        {plain, "Letter.TXT", "Letter.TXT.txt"},
        {plain, ".txt", ".txt"},
        {rich, "a", "a.rtf"},
        {rich, "a.rtfd", "a.rtfd"},
        {rich, "b.rtf", "b.rtf"},
        {rta, "Notes", "Notes.rta"},
        {package, "a.rtf", "a.rtf.rtfd"},
        {sheet, "Budget", "Budget.csv"},
        {sheet, "Budget.CSV", "Budget.CSV.csv"},
        {photo, "p.png", "p.png.jpg"},
        {painting, "d", "d.png"},
        {sound, "take", "take.wav"},
        {other, "x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilePropertyViewController::nameWithKindExtension(*c.document, QString::fromUtf8(c.typed)),
            QString::fromUtf8(c.expected))
            << c.typed << " for " << c.document->localizedName().toStdString();
    }

    // Return applies the rule to the field; the size shows under the name.
    FilePropertyViewController* screen = showFileScreen(plain);
    // Without an editor the save type is 0. The name field starts with the full file name, and the
    // footer of section 0 gives the file's size: "n" is one byte.
    EXPECT_EQ(screen->title(), QStringLiteral("Properties"));
    EXPECT_EQ(screen->saveType(), 0);
    EXPECT_EQ(screen->nameField()->text(), QStringLiteral("note.txt"));
    EXPECT_EQ(screen->propertiesTable()->footer(0), QStringLiteral("1 bytes"));
    screen->nameField()->setText(QStringLiteral("Letter"));
    // Return runs the same rule on the field itself: "Letter" becomes "Letter.txt" before any
    // save.
    screen->textFieldShouldReturn();
    EXPECT_EQ(screen->nameField()->text(), QStringLiteral("Letter.txt"));
}

// 3 × 1024³ = 3221225472 bytes, beyond 2147483647, the largest 32-bit signed int. The footer must
// carry the size in a wider type to print it whole.
TEST_F(PropertyScreensTest, SizesBeyondTwoGigabytesShowWhole)
{
    const QString path = home + "/big.bin";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The 3LL makes the product 64-bit; in int arithmetic 3*1024*1024*1024 would overflow before
    // resize saw it.
    ASSERT_TRUE(file.resize(3LL * 1024 * 1024 * 1024)); // sparse
    file.close();
    // The document is never opened and keeps its contents in the file, so the size shown can only
    // come from the file on disk.
    auto document = std::make_shared<Document>(QUrl::fromLocalFile(path), Document::Contents::InFile);
    FilePropertyViewController* screen = showFileScreen(document);
    EXPECT_EQ(screen->propertiesTable()->footer(0), QStringLiteral("3221225472 bytes"));
}

// Five refused names: empty, starting with a dot, holding a slash, "..", and one with an embedded
// NUL. save() is called directly, and each must give exactly the one alert.
TEST_F(PropertyScreensTest, InvalidNamesAreRefused)
{
    writeFile(home + "/note.txt", "keep");
    FilePropertyViewController* screen = showFileScreen(openDocument<TextDocument>(home + "/note.txt"));
    for (const QString& typed : {QString(), QStringLiteral(".hidden.txt"), QStringLiteral("a/b.txt"),
             QStringLiteral(".."), QStringLiteral("a") + QChar(0) + QStringLiteral("b.txt")}) {
        screen->nameField()->setText(typed);
        screen->save();
        EXPECT_EQ(takeAlerts(), QStringList {"Invalid Filename|Please enter a valid filename"})
            << typed.toStdString();
    }
    // Settling first lets any queued rename reach the disk, so the unchanged tree proves that none
    // was made.
    settle();
    EXPECT_TRUE(isShown(screen));
    EXPECT_EQ(testfiles::tree(home), "note.txt");
}

// The companions follow the kind. A sheet keeps ".<name>.metadata". A rich text document keeps
// ".<base>.txt", renamed from ".Notes.txt" to ".Memo.txt". The photo starts with no thumbnail, yet
// ".Sea.jpg.thumbnail" must exist afterwards, so the save produces it.
TEST_F(PropertyScreensTest, RenameCarriesTheCompanionsOfTheKind)
{
    struct Case
    {
        const char* label;
        // make runs inside the loop after the folder is cleared, so each case writes its own files
        // into an empty folder.
        std::function<std::shared_ptr<Document>()> make;
        const char* newName;
        std::string treeAfter;
    };
    const std::vector<Case> cases = {
        {"sheet",
            [&] {
                writeFile(home + "/Budget.csv", "1,2");
                writeFile(home + "/.Budget.csv.metadata", "<Tabulon/>");
                return openDocument<Spreadsheet>(home + "/Budget.csv");
            },
            "Plan.csv", ".Plan.csv.metadata\nPlan.csv"},
        {"photo",
            [&] {
                QImage image(4, 4, QImage::Format_RGB32);
                image.fill(Qt::red);
                image.save(home + "/Beach.jpg");
                return openDocument<PhotoDocument>(home + "/Beach.jpg");
            },
            "Sea.jpg", ".Sea.jpg.thumbnail\nSea.jpg"},
        {"rich text",
            [&] {
                writeFile(home + "/Notes.rtf", "{\\rtf1 words}");
                writeFile(home + "/.Notes.txt", "words");
                return openDocument<TextDocument>(home + "/Notes.rtf");
            },
            "Memo.rtf", ".Memo.txt\nMemo.rtf"},
    };
    for (const Case& c : cases) {
        // Clearing and recreating the folder keeps one case's renamed files out of the next case's
        // tree comparison.
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        FilePropertyViewController* screen = showFileScreen(c.make());
        typeAndSave(screen, QString::fromUtf8(c.newName));
        settle();
        EXPECT_FALSE(isShown(screen)) << c.label;
        EXPECT_EQ(testfiles::tree(home), c.treeAfter) << c.label;
        EXPECT_TRUE(takeAlerts().isEmpty()) << c.label;
    }
}

// The PDF case differs only in letter case, "Manual.pdf" to "Manual.PDF", so on a case-sensitive
// file system both names exist afterwards. The film changes extension. Either way the copy and the
// original must both hold all 300007 bytes.
TEST_F(PropertyScreensTest, SaveAsUnderAnotherTypeCopiesTheFileOfADocumentShownByItsPath)
{
    // A recording, a PDF and a film leave their bytes in the file: the copy
    // under the new name is made from it, and the file is left as it was.
    struct Case
    {
        const char* name;
        const char* typed;
        const char* written;
    };
    // The same bytes serve every case here, so each check compares whole contents against one
    // value.
    const QByteArray bytes = "caff" + QByteArray(300000, 'x') + "end";
    for (const Case& c :
        {Case {"Manual.pdf", "Manual.PDF", "Manual.PDF"}, Case {"clip.mkv", "clip.webm", "clip.webm"}}) {
        SCOPED_TRACE(c.name);
        const QString path = home + "/" + c.name;
        writeFile(path, bytes);
        // The document class is picked from the file name, as the app would for a file of that
        // name.
        std::shared_ptr<Document> document = DocumentKinds::makeDocument(
            DocumentKinds::documentClass(QString::fromUtf8(c.name)), QUrl::fromLocalFile(path));
        ASSERT_TRUE(document->open());
        FilePropertyViewController* screen = showFileScreen(document);
        typeAndSave(screen, QString::fromUtf8(c.typed));
        settle();
        EXPECT_EQ(takeAlerts(), QStringList());
        EXPECT_FALSE(isShown(screen));
        EXPECT_EQ(readFile(home + "/" + c.written), bytes);
        EXPECT_EQ(readFile(path), bytes);
    }

    // A recording is converted to the form its new name says; bytes no sound
    // reader takes cannot be: the save is refused, and nothing takes the name.
    const QString take = home + "/take.caf";
    writeFile(take, bytes);
    // "copy.wav" asks for a conversion these bytes cannot undergo. The refusal must give one alert
    // and create neither the typed name nor the name with the old extension kept.
    std::shared_ptr<Document> sound = DocumentKinds::makeDocument(
        DocumentKinds::documentClass(QStringLiteral("take.caf")), QUrl::fromLocalFile(take));
    ASSERT_TRUE(sound->open());
    typeAndSave(showFileScreen(sound), QStringLiteral("copy.wav"));
    settle();
    EXPECT_EQ(takeAlerts().size(), 1);
    EXPECT_FALSE(QFile::exists(home + "/copy.wav"));
    EXPECT_FALSE(QFile::exists(home + "/copy.caf.wav"));
    EXPECT_EQ(readFile(take), bytes);
}

// Save type 1 with an editor: the edited text goes only to the new name. "Report.txt" keeps its
// saved contents, and a file whose name merely starts with "Report.txt" is left alone. The editor
// is reopened once, on the copy.
TEST_F(PropertyScreensTest, SaveAsOfAnExistingDocumentKeepsTheOldContent)
{
    writeFile(home + "/Report.txt", "saved");
    writeFile(home + "/Report.txt.original", "the user's own");
    auto document = openDocument<TextDocument>(home + "/Report.txt");
    document->setText(QStringLiteral("edited"));
    // Marking a change done makes the document dirty, so there are unsaved edits for the Save As
    // to write.
    document->updateChangeCount(PlatformDocument::ChangeKind::Done);
    auto* editor = new FakeEditor;
    editor->setDocument(document);
    navigation->pushViewController(editor, false);
    FilePropertyViewController* screen = showFileScreen(document, editor, 1);
    typeAndSave(screen, QStringLiteral("Copy.txt"));
    settle();

    EXPECT_EQ(readFile(home + "/Report.txt"), "saved");
    EXPECT_EQ(readFile(home + "/Copy.txt"), "edited");
    EXPECT_EQ(readFile(home + "/Report.txt.original"), "the user's own");
    EXPECT_EQ(testfiles::tree(home), "Copy.txt\nReport.txt\nReport.txt.original");
    EXPECT_EQ(editor->reopenedAt, QStringList {home + "/Copy.txt"});
    EXPECT_FALSE(isShown(screen));
    EXPECT_TRUE(takeAlerts().isEmpty());
}

// Both save types must refuse with the same alert, which has an empty title. "Other.rtf" checks
// that a file sharing only the base name is untouched. The tree comparison shows that no extra
// file is left behind.
TEST_F(PropertyScreensTest, SavesNeverReplaceAnExistingFile)
{
    struct Case
    {
        const char* label;
        const char* newName;
        int saveType;
        const char* alert;
    };
    const Case cases[] = {
        {"rename onto a file", "Other.txt", 1,
            "|Unable to save document. Please ensure another document with the same name does not reside in "
            "the destination folder."},
        {"rename onto a file, browser", "Other.txt", 0,
            "|Unable to save document. Please ensure another document with the same name does not reside in "
            "the destination folder."},
    };
    for (const Case& c : cases) {
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        writeFile(home + "/Report.txt", "saved");
        writeFile(home + "/Other.txt", "other");
        writeFile(home + "/Other.rtf", "{\\rtf1 other}");
        auto document = openDocument<TextDocument>(home + "/Report.txt");
        document->setText(QStringLiteral("edited"));
        document->updateChangeCount(PlatformDocument::ChangeKind::Done);
        auto* editor = new FakeEditor;
        editor->setDocument(document);
        navigation->pushViewController(editor, false);
        FilePropertyViewController* screen
            = showFileScreen(document, c.saveType ? editor : nullptr, c.saveType);
        typeAndSave(screen, QString::fromUtf8(c.newName));
        settle();
        EXPECT_EQ(takeAlerts(), QStringList {QString::fromUtf8(c.alert)}) << c.label;
        EXPECT_EQ(readFile(home + "/Other.txt"), "other") << c.label;
        EXPECT_EQ(readFile(home + "/Other.rtf"), "{\\rtf1 other}") << c.label;
        EXPECT_EQ(testfiles::tree(home), "Other.rtf\nOther.txt\nReport.txt") << c.label;
        // Nothing of the edits is lost: in the file or still in the document.
        EXPECT_TRUE(readFile(home + "/Report.txt") == "edited" || document->text() == "edited") << c.label;
        // Popping to the root removes this case's editor and any screen left over before the
        // folder is cleared.
        navigation->popToRootViewController(false);
    }
}

// A photo's kind extension is ".jpg". "Other" becomes "Other.jpg", which already exists, so the
// save is refused and the screen stays. "p.png" becomes "p.png.jpg", a free name, so the copy is
// written and the PNG is left as it was.
TEST_F(PropertyScreensTest, NewTypeSaveWritesACopyUnderAFreeNameOnly)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(home + "/p.png"));
    writeFile(home + "/Other.jpg", "theirs");
    const QByteArray png = readFile(home + "/p.png");
    FilePropertyViewController* screen = showFileScreen(openDocument<PhotoDocument>(home + "/p.png"));

    // The photo's name takes ".jpg": a new type, and here a taken name.
    typeAndSave(screen, QStringLiteral("Other"));
    settle();
    EXPECT_EQ(takeAlerts(),
        QStringList {"Error creating new document. Please ensure document with same name doesn't exist.|"});
    EXPECT_TRUE(isShown(screen));
    EXPECT_EQ(readFile(home + "/Other.jpg"), "theirs");
    EXPECT_EQ(readFile(home + "/p.png"), png);

    typeAndSave(screen, QStringLiteral("p.png"));
    settle();
    EXPECT_FALSE(isShown(screen));
    EXPECT_EQ(readFile(home + "/p.png"), png);
    QImage copy;
    // Loading with an explicit "JPEG" format fails if the copy were still PNG bytes under a .jpg
    // name.
    ASSERT_TRUE(copy.load(home + "/p.png.jpg", "JPEG"));
    EXPECT_EQ(copy.size(), QSize(8, 6));
}

// A move into "Taken" clashes with its Budget.csv and is refused, leaving both files. A move into
// "Free" takes the metadata companion along. The screen stays shown and its document now points
// into Free.
TEST_F(PropertyScreensTest, MoveRefusesAClashAndCarriesCompanions)
{
    writeFile(home + "/Budget.csv", "1");
    writeFile(home + "/.Budget.csv.metadata", "<Tabulon/>");
    // makeFile with a relative path puts the clashing Budget.csv inside a "Taken" folder under
    // home.
    testfiles::makeFile(home, "Taken/Budget.csv", "theirs");
    QDir().mkpath(home + "/Free");
    FilePropertyViewController* screen = showFileScreen(openDocument<Spreadsheet>(home + "/Budget.csv"));

    screen->folderPicked(home + "/Taken");
    settle();
    EXPECT_EQ(takeAlerts(),
        QStringList {
            "File already exists at destination|The file has not been moved as another file with the same "
            "name already exists in the desitnation folder."});
    EXPECT_EQ(readFile(home + "/Taken/Budget.csv"), "theirs");
    EXPECT_TRUE(QFile::exists(home + "/Budget.csv"));

    screen->folderPicked(home + "/Free");
    settle();
    EXPECT_TRUE(takeAlerts().isEmpty());
    EXPECT_TRUE(isShown(screen));
    EXPECT_EQ(testfiles::tree(home + "/Free"), ".Budget.csv.metadata\nBudget.csv");
    EXPECT_EQ(screen->document()->filePath(), home + "/Free/Budget.csv");
}

// The picker lists home and every folder beneath it, hidden ones included. It leaves out the
// item's own folder, "Trips", yet keeps "Trips/2013". Rows show paths relative to home, and the
// home row reads "Local Documents". Selecting a row hands the full path to the handler and pops
// the picker.
TEST_F(PropertyScreensTest, FolderPickerListsEveryFolderButTheItemsOwn)
{
    QDir().mkpath(home + "/Trips/2013");
    QDir().mkpath(home + "/.hidden/inside");
    QDir().mkpath(home + "/Work");
    auto* picker = new FolderPickerController(QStringLiteral("FolderPickerView"));
    QString picked;
    picker->setFolderPickedHandler([&picked](const QString& folder) { picked = folder; });
    picker->setFolderPath(home + "/Trips");
    navigation->pushViewController(picker, false);
    EXPECT_EQ(picker->title(), QStringLiteral("Select Folder"));
    const QStringList expected
        = {home, home + "/.hidden", home + "/.hidden/inside", home + "/Trips/2013", home + "/Work"};
    EXPECT_EQ(picker->folders(), expected);
    // Row 4 is the fifth expected folder, home + "/Work".
    const QModelIndex row = picker->folderTableView()->model()->index(4, 0);
    EXPECT_EQ(row.data().toString(), QStringLiteral("/Work"));
    EXPECT_EQ(
        picker->folderTableView()->model()->index(0, 0).data().toString(), QStringLiteral("Local Documents"));
    picker->tableViewDidSelectRow(row);
    EXPECT_EQ(picked, home + "/Work");
    EXPECT_FALSE(isShown(picker));
}

// The mail program as the screen sees it: it keeps what it is handed.
class RecordingComposer : public MailComposer
{
public:
    // Reporting that mail can be sent lets the screen go on to attachments and composing.
    bool canSendMail() const override { return true; }
    std::optional<QStringList> prepareAttachments(const QList<Attachment>& attachments, Error*) override
    {
        QStringList paths;
        for (const Attachment& attachment : attachments) {
            names << attachment.fileName;
            // Attachments carry either bytes in memory or a path; when contents is empty the file
            // at the path is read, so both forms are recorded as bytes.
            contents << (attachment.contents ? *attachment.contents : readFile(attachment.path));
            paths << attachment.path;
        }
        return paths;
    }
    void compose(const QString& subject, const QString&, const QStringList&,
        std::function<void(bool)> finished) override
    {
        // finished(true) is called before compose returns, so the screen sees success
        // synchronously.
        subjects << subject;
        finished(true);
    }

    QStringList names;
    QList<QByteArray> contents;
    QStringList subjects;
};

// The main screen as the property screen sees it: it keeps the uploads asked for.
class UploadRecordingMainScreen : public ViewController, public testsupport::NullMainScreen
{
public:
    // The share sheet and upload requests are only recorded; nothing is presented.
    void presentShareSheet(const std::shared_ptr<Document>& document) override { shared << document; }
    void presentCloudDocumentUpload(const QString& path) override { uploads << path; }

    QList<std::shared_ptr<Document>> shared;
    QStringList uploads;
};

// The tip is turned off so the tutorial appears. The files live in a "Notes" folder while the
// current directory stays home. Mail of "memo.rta" must send its ".memo.txt" companion's words
// under "memo.txt", never the .rta bytes. The upload must get the .rta path itself.
TEST_F(PropertyScreensTest, TipPrintMailAndUploadActOnTheDocumentsOwnFile)
{
    Configuration::current().setPropertyTipShown(false);
    const QString folder = testfiles::makeFolder(QStringLiteral("Notes"));
    writeFile(folder + "/plan.txt", "the plan");
    writeFile(folder + "/memo.rta", "not read");
    writeFile(folder + "/.memo.txt", "memo words");
    Directory::setCurrentDirectory(home); // e-mail and upload do not look here
    UploadRecordingMainScreen main;
    MainScreen::setShared(&main);
    RecordingComposer composer;
    // The composer is a local. It is stored before any screen is made, and the field and the
    // shared main screen are cleared at the end so neither outlives these locals.
    mailComposer = &composer;

    auto plan = openDocument<TextDocument>(folder + "/plan.txt");
    FilePropertyViewController* screen = showFileScreen(plan);
    ASSERT_TRUE(screen->tutorialView());
    EXPECT_EQ(screen->shareBarButtonItem(), screen->navigationItem()->rightBarButtonItem());

    // "Print" is heard while the screen shows: the panel comes up for the document.
    QStringList printed;
    // The hook records the printer's document name. It is cleared after the check because it
    // captures the local list by reference.
    PrintInteractionController::setPanelHook([&printed](QPrinter& printer) {
        printed << printer.docName();
        return false;
    });
    // The notification is global. The screen must be listening while shown, and waitFor allows for
    // delivery after post returns.
    NotificationCenter::defaultCenter().post(QStringLiteral("Print"));
    EXPECT_TRUE(testsupport::waitFor([&] { return !printed.isEmpty(); }));
    EXPECT_EQ(printed, QStringList {"plan.txt"});
    PrintInteractionController::setPanelHook({});

    // The first share tap hides the tip for good.
    screen->actionClicked();
    EXPECT_TRUE(Configuration::current().propertyTipShown());
    EXPECT_EQ(main.shared.size(), 1);
    navigation->popToRootViewController(false);
    EXPECT_FALSE(showFileScreen(plan)->tutorialView());

    auto memo = openDocument<TextDocument>(folder + "/memo.rta");
    screen = showFileScreen(memo);
    screen->emailButton()->click();
    EXPECT_TRUE(testsupport::waitFor([&] { return !composer.subjects.isEmpty(); }));
    EXPECT_EQ(composer.names, QStringList {"memo.txt"});
    EXPECT_EQ(composer.contents, QList<QByteArray> {"memo words"});
    EXPECT_EQ(composer.subjects, QStringList {"File attached:  memo.txt."});

    ASSERT_TRUE(screen->uploadButton()->isEnabled());
    screen->uploadButton()->click();
    EXPECT_EQ(main.uploads, QStringList {folder + "/memo.rta"});
    navigation->popToRootViewController(false);
    // A base Document at the same path, never opened, must get a disabled upload button.
    auto other = std::make_shared<Document>(QUrl::fromLocalFile(folder + "/plan.txt"));
    EXPECT_FALSE(showFileScreen(other)->uploadButton()->isEnabled());

    mailComposer = nullptr;
    MainScreen::setShared(nullptr);
}

class FolderPropertyTest : public PropertyScreensTest
{
protected:
    // Without a path the screen makes a new folder, starting from the name "New Folder". With a
    // path it edits that folder.
    FolderPropertyViewController* showFolderScreen(const QString& folder = QString())
    {
        auto* screen = new FolderPropertyViewController;
        if (!folder.isEmpty())
            screen->setFolderPath(folder);
        navigation->pushViewController(screen, false);
        return screen;
    }
    static void typeAndSave(FolderPropertyViewController* screen, const QString& name)
    {
        screen->lastTextField()->setText(name);
        screen->propertiesTable()->selectRow(1, 0);
        // The 20 ms wait lets the marker's save finish before callers look for alerts or the tree.
        QTest::qWait(20); // the marker's save completes on the event loop
    }
};

// "Fresh" gets a ".empty" marker. "Old" already exists and is accepted without touching
// "keep.txt". "a/b" makes both levels with the marker only in "b". An empty name is accepted and
// adds nothing. "../x", ".x" and "a//b" are refused, and "taken.txt/sub" fails at the system,
// whose reason follows the title.
TEST_F(FolderPropertyTest, NewFoldersGetTheMarkerAndReplaceNothing)
{
    QDir().mkpath(home + "/Old");
    writeFile(home + "/Old/keep.txt", "keep");
    writeFile(home + "/taken.txt", "a file");
    struct Case
    {
        const char* typed;
        const char* alert; // "" for none
        std::string treeAfter;
    };
    const Case cases[] = {
        {"Fresh", "", "Fresh\nFresh/.empty"}, {"Old", "", "Old\nOld/keep.txt"},
        {"a/b", "", "a\na/b\na/b/.empty"}, {"", "", ""},
        {"../x", "Invalid Filename|Please enter a valid filename", ""},
        {".x", "Invalid Filename|Please enter a valid filename", ""},
        {"a//b", "Invalid Filename|Please enter a valid filename", ""},
        {"taken.txt/sub", "Error saving folder|", ""}, // a file where a folder must go
    };
    for (const Case& c : cases) {
        const std::string before = testfiles::tree(home);
        FolderPropertyViewController* screen = showFolderScreen();
        EXPECT_EQ(screen->title(), QStringLiteral("Folder"));
        EXPECT_EQ(screen->lastTextField()->text(), QStringLiteral("New Folder"));
        typeAndSave(screen, QString::fromUtf8(c.typed));
        EXPECT_TRUE(
            testsupport::waitFor([&] { return !isShown(screen) || !AlertView::visibleAlerts().isEmpty(); }));
        const QStringList alerts = takeAlerts();
        // The title and the start of the message (a failure's reason is the system's).
        EXPECT_EQ(alerts.join("").left(int(strlen(c.alert))), QString::fromUtf8(c.alert)) << c.typed;
        EXPECT_EQ(alerts.isEmpty(), std::string(c.alert).empty()) << c.typed;
        // The screen stays exactly when an alert came: a refused or failed save keeps it on the
        // stack.
        EXPECT_EQ(isShown(screen), !alerts.isEmpty()) << c.typed;
        navigation->popToRootViewController(false);
        // Each case adds its own folder only; the refused ones and "Old" add nothing.
        const std::string after = testfiles::tree(home);
        // Entries from earlier cases, "Old" and "taken.txt" stay in the tree, so an accepted new
        // folder is checked with find rather than equality.
        if (c.treeAfter.empty() || std::string(c.typed) == "Old") {
            EXPECT_EQ(after, before) << c.typed;
        } else {
            EXPECT_NE(after.find(c.treeAfter), std::string::npos) << c.typed << "\n" << after;
        }
    }
}

// The existing "Trips" has three rows in section 1. A rename onto a sibling's name is refused. A
// move into its own child fails with a non-empty system title. A move into "Archive", which
// already holds a "Trips", is refused. A move into "Work" succeeds, and the next rename applies at
// the new path.
TEST_F(FolderPropertyTest, RenameAndMoveAnExistingFolder)
{
    QDir().mkpath(home + "/Trips/Inner");
    QDir().mkpath(home + "/Work");
    QDir().mkpath(home + "/Archive/Trips");
    FolderPropertyViewController* screen = showFolderScreen(home + "/Trips");
    EXPECT_EQ(screen->lastTextField()->text(), QStringLiteral("Trips"));
    EXPECT_EQ(screen->propertiesTable()->numberOfRows(1), 3);

    // A sibling's name is refused and the screen stays.
    typeAndSave(screen, QStringLiteral("Work"));
    EXPECT_EQ(takeAlerts(),
        QStringList {"Error saving folder|Please check a folder with the same name doesn't exist."});
    EXPECT_TRUE(isShown(screen));

    // Into itself: the system's reason is the title.
    screen->folderPicked(home + "/Trips/Inner");
    const QStringList intoItself = takeAlerts();
    ASSERT_EQ(intoItself.size(), 1);
    // No leading '|' means the alert title is not empty.
    EXPECT_FALSE(intoItself.first().startsWith('|'));
    EXPECT_TRUE(QFileInfo(home + "/Trips/Inner").isDir());

    screen->folderPicked(home + "/Archive");
    EXPECT_EQ(takeAlerts(),
        QStringList {
            "Folder already exists at destination|The folder has not been moved as another folder with "
            "the same name already exists in the desitnation folder."});

    // Moved, then renamed where it now is.
    screen->folderPicked(home + "/Work");
    EXPECT_TRUE(takeAlerts().isEmpty());
    // After the move the screen's folder path follows the folder, so the rename that follows acts
    // on "Work/Trips".
    EXPECT_EQ(screen->folderPath(), home + "/Work/Trips");
    typeAndSave(screen, QStringLiteral("Journeys"));
    EXPECT_TRUE(takeAlerts().isEmpty());
    EXPECT_FALSE(isShown(screen));
    EXPECT_TRUE(QFileInfo(home + "/Work/Journeys/Inner").isDir());
    EXPECT_FALSE(QFileInfo::exists(home + "/Trips"));
}

TEST_F(FolderPropertyTest, ButtonTitlesDrawInTheTintColour)
{
    QDir().mkpath(home + "/Trips");
    FolderPropertyViewController* screen = showFolderScreen(home + "/Trips");
    const QList<ButtonCell*> cells = screen->propertiesTable()->tableView()->findChildren<ButtonCell*>();
    ASSERT_EQ(cells.size(), 3);
    // Only exact pixel equality with tint.rgb() counts.
    const QColor tint = QColor::fromRgbF(0, 0.569f, 1.0f);
    for (ButtonCell* cell : cells) {
        // The inside of the title's strokes, not their smoothed edges.
        const QImage shot = cell->grab().toImage();
        int tinted = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                tinted += shot.pixel(x, y) == tint.rgb();
        }
        // More than 20 exact matches are required in each cell's grab.
        EXPECT_GT(tinted, 20) << cell->textLabel()->text().toStdString();
    }
}

} // namespace
