// From a tapped row to a screen: the dispatch by extension, the property
// routing, the loading guard, failed opens and the unzip sheet.
#include <future>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core/ZipArchiver.h"
#include "core_ui/DocumentViewController.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "support/AddressSpaceCap.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"

namespace {

using Tap = TapAction;
using Kind = DocumentClass;

// The lower-cased extension is looked up first and the folder flag only after: "x.png" as a folder
// still goes to the photo viewer and "Package.rtfd" to the text editor, while "Reports.pdf" enters
// as a folder yet previews as a file. Only listed extensions map: "IMG.JPG" opens the photo viewer
// but "photo.jpeg" falls to Preview.
TEST(DocumentOpenerTable, TapChoosesByLowerCasedExtensionBeforeTheFolderTest)
{
    // Registered before any lookup, as BrowserTest::SetUp does for the fixtures.
    DocumentScreens::registerStandardScreens();
    struct Case
    {
        const char* name;
        bool folder;
        Tap action;
    };
    const Case cases[] = {
        {"Budget.csv", false, Tap::Spreadsheet},
        {"X.CSV", false, Tap::Spreadsheet},
        {"notes.txt", false, Tap::TextDocument},
        {"Archived.RTA", false, Tap::TextDocument},
        {"letter.rtf", false, Tap::TextDocument},
        {"Package.rtfd", true, Tap::TextDocument},
        {"p.png", false, Tap::PhotoDocument},
        {"x.png", true, Tap::PhotoDocument}, // a folder with a picture's name goes to the photo viewer
        {"IMG.JPG", false, Tap::PhotoDocument},
        {"photo.jpeg", false, Tap::Preview},
        {"memo.wav", false, Tap::SoundDocument},
        {"memo.caf", false, Tap::SoundDocument},
        {"song.mp3", false, Tap::Media},
        {"clip.MOV", false, Tap::Media},
        {"film.mpeg", true, Tap::Media},
        // Every other file the engine plays goes to the player too.
        {"holiday.mkv", false, Tap::Media},
        {"clip.WEBM", false, Tap::Media},
        {"scene.ogv", false, Tap::Media},
        {"camera.m2ts", false, Tap::Media},
        {"phone.3gp", false, Tap::Media},
        {"song.flac", false, Tap::Media},
        {"voice.opus", false, Tap::Media},
        {"track.ogg", false, Tap::Media},
        {"Archive.zip", false, Tap::Unzip},
        {"Folder", true, Tap::EnterFolder},
        {"Reports.pdf", true, Tap::EnterFolder},
        {"Reports.pdf", false, Tap::Preview},
        {"README", false, Tap::Preview},
        {"page.html", false, Tap::Preview},
    };
    // Each row is labelled by its name, so a failing one is found at once.
    for (const Case& c : cases)
        EXPECT_EQ(DocumentKinds::tapAction(QString::fromUtf8(c.name), c.folder), c.action) << c.name;
    // Handed in by another program, a clip opens in the player as well.
    for (const char* name : {"holiday.mkv", "clip.webm", "song.flac"})
        EXPECT_EQ(DocumentKinds::handedInKindForName(QString::fromUtf8(name)).action, Tap::Media) << name;
}

// Where a tap opens a document, the detail button's class must agree with it.
TEST(DocumentOpenerTable, DetailButtonOpensTheClassATapOpens)
{
    DocumentScreens::registerStandardScreens();
    struct Case
    {
        const char* name;
        bool folder;
        bool folderProperty;
        Kind kind; // the document class of the file property screen
    };
    // In this table a folder shows the folder property except "x.png" and "Package.rtfd", whose
    // names tap to the photo and text screens; a name that is only an extension, ".csv", gets the
    // plain Document class.
    const Case cases[] = {
        {"Budget.csv", false, false, Kind::Spreadsheet},
        // The extension in any case, as for a tap.
        {"X.CSV", false, false, Kind::Spreadsheet},
        {"notes.txt", false, false, Kind::TextDocument},
        {"a.rta", false, false, Kind::TextDocument},
        {"letter.RTF", false, false, Kind::TextDocument},
        {"Package.rtfd", true, false, Kind::TextDocument},
        {"p.png", false, false, Kind::PhotoDocument},
        {"x.png", true, false, Kind::PhotoDocument},
        {"photo.jpeg", false, false, Kind::Document},
        {"memo.wav", false, false, Kind::SoundDocument},
        {"memo.caf", false, false, Kind::SoundDocument},
        {"song.mp3", false, false, Kind::Document},
        {"film.mpeg", true, true, Kind::Document},
        {"Reports.pdf", false, false, Kind::PDFDocument},
        {"Reports.pdf", true, true, Kind::PDFDocument},
        {"Archive.zip", false, false, Kind::Document},
        {"Folder", true, true, Kind::Document},
        {".csv", false, false, Kind::Document},
        {"a.c", true, true, Kind::Document},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // Both answers come from the name and the folder flag alone; no file is made.
        EXPECT_EQ(DocumentKinds::showsFolderProperty(name, c.folder), c.folderProperty) << c.name;
        EXPECT_EQ(DocumentKinds::documentClass(name), c.kind) << c.name;
        // A tap opens the same class, where it opens a document at all.
        const DocumentKind& kind = DocumentKinds::kindForName(name);
        // With the kind's documentClass unset the tap opens no document, and there is nothing to
        // compare.
        if (kind.documentClass) {
            EXPECT_EQ(*kind.documentClass, c.kind) << c.name;
        }
    }
}

// Unlike the tap, these answers depend on case: "Notes.RTA" is neither rich text nor mailed as
// plain text, and "letter.Rtf" is not rich text, yet the companion is found in any case,
// "Budget.CSV" still getting its formatting sidecar. Only the lower-case ".rta" row mails plain
// text.
TEST(DocumentOpenerTable, ExactCaseAnswersAndCompanions)
{
    struct Case
    {
        const char* name;
        bool richText;
        bool mailsPlainText;
        Companion companion;
    };
    const Case cases[] = {
        {"Notes.rta", true, true, Companion::PlainText},
        {"Notes.RTA", false, false, Companion::PlainText},
        {"letter.rtf", true, false, Companion::PlainText},
        {"letter.Rtf", false, false, Companion::PlainText},
        {"Doc.rtfd", true, false, Companion::PlainText},
        {"notes.txt", false, false, Companion::None},
        {"Budget.csv", false, false, Companion::Formatting},
        {"Budget.CSV", false, false, Companion::Formatting},
        {"p.png", false, false, Companion::None},
        {"README", false, false, Companion::None},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(DocumentKinds::isRichText(name), c.richText) << c.name;
        EXPECT_EQ(DocumentKinds::mailsPlainText(name), c.mailsPlainText) << c.name;
        EXPECT_EQ(DocumentKinds::companion(name), c.companion) << c.name;
    }
}

class OpeningTest : public BrowserTest
{
protected:
    // Qt's meta-object name of the top screen, so screens are told apart by class name.
    QString topClass() const { return QString::fromLatin1(top()->metaObject()->className()); }
};

TEST_F(OpeningTest, ASheetsDamagedSidecarIsToldOnce)
{
    testfiles::makeFile(m_folder, QStringLiteral("Budget.csv"), "a,b\n");
    // A sidecar cut short by a crash.
    testfiles::makeFile(m_folder, QStringLiteral(".Budget.csv.metadata"),
        "<Tabulon><ColumnDefinitions><ColumnDefinition width=\"150\" />");
    // The tap reads the sheet and the sidecar cut short above.
    m_browser->tap(QStringLiteral("Budget.csv"));
    settle();
    // The alert can come after settle returns, so it is polled for.
    ASSERT_TRUE(testsupport::waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }));
    platform::AlertView* alert = platform::AlertView::visibleAlerts().first();
    // The message names the sidecar with ".damaged" appended.
    EXPECT_TRUE(alert->message().contains(QStringLiteral(".Budget.csv.metadata.damaged")))
        << alert->message().toStdString();
    ASSERT_TRUE(alert->pressButton(Localization::localizedString(QStringLiteral("Ok"))));
    // Back to the browser alone, so the second tap's push can be checked.
    m_navigation->popToRootViewController(false);
    settle();

    // The sidecar made again opens without a word.
    m_browser->tap(QStringLiteral("Budget.csv"));
    settle();
    // The second open finds no damaged sidecar and shows the sheet with no alert.
    EXPECT_EQ(topClass(), QStringLiteral("SpreadsheetViewController"));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
}

TEST_F(OpeningTest, TapsPushTheScreenOfTheirKindWithTheOpenedDocument)
{
    // A real 4×4 PNG encoded in memory, so the photo document has a picture it can decode.
    QByteArray png;
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    testfiles::makeFile(m_folder, QStringLiteral("X.CSV"), "1,2\n");
    testfiles::makeFile(m_folder, QStringLiteral("notes.txt"), "hello");
    testfiles::makeFile(m_folder, QStringLiteral("p.png"), png);
    // Only four bytes, yet the audio player is still pushed with its document.
    testfiles::makeFile(m_folder, QStringLiteral("memo.wav"), "RIFF");
    // The player is pushed with no document, so these bytes are never checked.
    testfiles::makeFile(m_folder, QStringLiteral("clip.mp4"), "not really a film");
    testfiles::makeFolder(QString()); // the documents folder exists
    QDir(m_folder).mkdir(QStringLiteral("Sub"));

    const struct
    {
        const char* name;
        const char* screen;
        bool hasDocument;
    } cases[] = {
        {"X.CSV", "SpreadsheetViewController", true},
        {"notes.txt", "TextDocumentViewController", true},
        {"p.png", "PhotoEditorViewController", true},
        {"memo.wav", "AudioPlayerViewController", true},
        {"clip.mp4", "VLCMovieViewController", false},
        {"Sub", "DirectoryViewController", false},
    };
    // Each tap must push exactly one screen over the browser, leave the loading guard off and the
    // spinner stopped; everything is then popped for the next row.
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        m_browser->tap(name);
        settle();
        ASSERT_EQ(stack().size(), 2) << c.name;
        EXPECT_EQ(topClass(), QString::fromLatin1(c.screen)) << c.name;
        EXPECT_FALSE(m_browser->opener().isLoadingFile()) << c.name;
        EXPECT_FALSE(m_browser->activityIndicatorView()->isAnimating()) << c.name;
        if (c.hasDocument) {
            auto* editor = dynamic_cast<DocumentViewController*>(top());
            ASSERT_TRUE(editor) << c.name;
            ASSERT_TRUE(editor->document()) << c.name;
            // The shown name is the file name with its case kept, "X.CSV" for the first row.
            EXPECT_EQ(editor->document()->localizedName(), name);
        }
        m_navigation->popToRootViewController(false);
        settle();
    }
    // Entering "Sub", the last row, made it the current directory, and popping back didn't change
    // that.
    EXPECT_EQ(Directory::currentDirectory(), QDir(m_folder).filePath(QStringLiteral("Sub")));

    // An item still in the cloud opens nothing.
    m_browser->tap(QStringLiteral("notes.txt"), false);
    settle();
    EXPECT_EQ(stack().size(), 1);
    EXPECT_FALSE(m_browser->activityIndicatorView()->isAnimating());
}

TEST_F(OpeningTest, SecondTapWhileLoadingIsDroppedButAVideoStillOpens)
{
    testfiles::makeFile(m_folder, QStringLiteral("a.txt"), "first");
    testfiles::makeFile(m_folder, QStringLiteral("b.txt"), "second");
    testfiles::makeFile(m_folder, QStringLiteral("v.mp4"), "video");

    // Hold the document queue so the first open can't finish during the taps.
    std::promise<void> release;
    // Shared so the queued lambda can hold its own copy of the future.
    std::shared_future<void> released = release.get_future().share();
    // This job blocks the document queue until release, so the open of a.txt queued after it stays
    // pending.
    Context::iCloudQueue().async([released] { released.wait(); });

    m_browser->tap(QStringLiteral("a.txt"));
    // The guard is on as soon as tap returns, before any queued work runs.
    EXPECT_TRUE(m_browser->opener().isLoadingFile());
    // Dropped while a.txt is loading; b.txt is not opened by this tap.
    m_browser->tap(QStringLiteral("b.txt"));
    // A video needs no document, so it is pushed at once despite the guard.
    m_browser->tap(QStringLiteral("v.mp4"));
    // The player is pushed at once, without waiting for the document.
    ASSERT_EQ(stack().size(), 2);
    EXPECT_STREQ(top()->metaObject()->className(), "VLCMovieViewController");
    EXPECT_TRUE(m_browser->opener().isLoadingFile());

    // Lets the blocked job end, so a.txt's open completes during settle.
    release.set_value();
    settle();
    // Browser, player, then the editor for a.txt pushed over the player.
    ASSERT_EQ(stack().size(), 3);
    auto* editor = dynamic_cast<DocumentViewController*>(top());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->document()->localizedName(), QStringLiteral("a.txt"));
    EXPECT_EQ(Context::current()->document(), editor->document());
    EXPECT_FALSE(m_browser->opener().isLoadingFile());
    EXPECT_FALSE(m_browser->activityIndicatorView()->isAnimating());

    // Loading is over: the next tap opens again.
    m_browser->tap(QStringLiteral("b.txt"));
    settle();
    EXPECT_EQ(stack().size(), 4);
}

TEST_F(OpeningTest, FailedOpenShowsAnErrorAndPushesNothing)
{
    // A folder named like a picture goes to the photo viewer, whose document
    // can't read a folder.
    QDir(m_folder).mkdir(QStringLiteral("x.png"));
    // The tap sends the folder to the photo viewer, whose document can't read a folder.
    m_browser->tap(QStringLiteral("x.png"));
    settle();

    EXPECT_EQ(stack().size(), 1);
    const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->title(), Localization::localizedString(QStringLiteral("Error")));
    EXPECT_FALSE(m_browser->opener().isLoadingFile());
    EXPECT_FALSE(m_browser->activityIndicatorView()->isAnimating());
    // The document that failed to open is not current.
    EXPECT_FALSE(Context::current()->document());
    // The folder is left as it was.
    EXPECT_TRUE(QFileInfo(QDir(m_folder).filePath(QStringLiteral("x.png"))).isDir());
}

TEST_F(OpeningTest, AFailedOpenTellsTheReadersReason)
{
    // A sheet with a line of more fields than the reader takes.
    QByteArray line;
    // 70000 pieces of "1," plus a last "1" make 70001 fields in one line, past the 65536 the
    // message names.
    for (int field = 0; field < 70000; ++field)
        line += "1,";
    line += "1\n";
    // A two-field header line comes first, so the too-wide line is the second.
    testfiles::makeFile(m_folder, QStringLiteral("wide.csv"), "a,b\n" + line);
    m_browser->tap(QStringLiteral("wide.csv"));
    settle();

    EXPECT_EQ(stack().size(), 1);
    const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    const QString message = alerts.first()->message();
    // The message starts with the general sentence, then names the file and gives the reader's own
    // reason.
    EXPECT_TRUE(message.startsWith(
        Localization::localizedString(QStringLiteral("The document could not be opened."))))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("wide.csv"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("more than 65536 fields"))) << message.toStdString();
}

// A 5 GiB text (sparse) under a 3 GiB memory cap: refused before reading,
// with the sizes, and the program goes on.
TEST_F(OpeningTest, ATextLargerThanTheMemoryForOpenFilesIsRefusedWithTheSizes)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("huge.txt"));
    // truncate -s makes a sparse 5 GiB file, so almost nothing is written to disk.
    const testsupport::ProgramRun made = testsupport::runProgram(
        QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("5G"), path});
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    {
        // 3 << 30 bytes is 3 GiB, below the file's 5 GiB; the cap lasts only for this block, so
        // the code after it runs without it.
        testsupport::AddressSpaceCap cap(qint64(3) << 30);
        ASSERT_TRUE(cap.isSet());
        m_browser->tap(QStringLiteral("huge.txt"));
        // The refusal comes asynchronously, so the alert is polled for while the cap holds.
        ASSERT_TRUE(testsupport::waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }));
        settle();
    }
    EXPECT_EQ(stack().size(), 1);
    const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    const QString message = alerts.first()->message();
    // The size is shown with two decimals, 5.00 GiB for the 5G file.
    EXPECT_TRUE(message.contains(QStringLiteral("“huge.txt” is too large to open: it holds 5.00 GiB")))
        << message.toStdString();
    EXPECT_FALSE(m_browser->opener().isLoadingFile());
    // Dismissed so the check after the next open counts only new alerts.
    alerts.first()->dismissWithClickedButtonIndex(alerts.first()->cancelButtonIndex());

    // The same screen opens a text that fits.
    testfiles::makeFile(m_folder, QStringLiteral("small.txt"), "fits");
    m_browser->tap(QStringLiteral("small.txt"));
    // Polled because the open completes on the document queue.
    ASSERT_TRUE(testsupport::waitFor([this] { return stack().size() == 2; }));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
}

TEST_F(OpeningTest, UnzipSheetExtractsIntoTheFolderKeepingExistingFiles)
{
    const QString source = testfiles::makeFolder(QStringLiteral("source"));
    const QStringList entries {testfiles::makeFile(source, QStringLiteral("keep.txt"), "from the archive"),
        testfiles::makeFile(source, QStringLiteral("sub/new.txt"), "new file")};
    const QString archive = QDir(m_folder).filePath(QStringLiteral("Archive.zip"));
    // The archive holds keep.txt and sub/new.txt, relative to source.
    ASSERT_TRUE(ZipArchiver::createArchive(archive, source, entries));
    // A keep.txt already in the destination with other text, to show that extraction leaves it
    // alone.
    const QString kept = testfiles::makeFile(m_folder, QStringLiteral("keep.txt"), "mine");

    // Cancel extracts nothing and deselects the row.
    m_browser->tap(QStringLiteral("Archive.zip"));
    QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets.first()->title(), QStringLiteral("Archive.zip"));
    // Cancel extracts nothing: the row is deselected once and the listing isn't refreshed.
    ASSERT_TRUE(sheets.first()->pressButton(Localization::localizedString(QStringLiteral("Cancel"))));
    EXPECT_EQ(m_browser->deselections, 1);
    EXPECT_EQ(m_browser->listingUpdates, 0);
    EXPECT_FALSE(QFile::exists(QDir(m_folder).filePath(QStringLiteral("sub/new.txt"))));

    m_browser->tap(QStringLiteral("Archive.zip"));
    sheets = platform::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1);
    ASSERT_TRUE(sheets.first()->pressButton(Localization::localizedString(QStringLiteral("Unzip"))));
    // The archive is read off the main thread, under the spinner.
    EXPECT_EQ(m_browser->listingUpdates, 0);
    EXPECT_TRUE(m_browser->activityIndicatorView()->isAnimating());
    // The listing refresh marks the end of the extraction.
    ASSERT_TRUE(testsupport::waitFor([this] { return m_browser->listingUpdates > 0; }));
    // The existing keep.txt is kept, while sub/new.txt is made along with its folder.
    EXPECT_EQ(testfiles::readFile(kept), QByteArray("mine"));
    EXPECT_EQ(
        testfiles::readFile(QDir(m_folder).filePath(QStringLiteral("sub/new.txt"))), QByteArray("new file"));
    // Exactly one refresh for the one unzip.
    EXPECT_EQ(m_browser->listingUpdates, 1);
    EXPECT_EQ(stack().size(), 1);
    EXPECT_FALSE(m_browser->activityIndicatorView()->isAnimating());
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
}

// An unzip that makes nothing says why: the archive is damaged, every name
// in it is taken already, or its entries are encrypted.
TEST_F(OpeningTest, AnUnzipThatMakesNothingSaysWhy)
{
    const QString source = testfiles::makeFolder(QStringLiteral("source"));
    const QStringList entries {testfiles::makeFile(source, QStringLiteral("a.txt"), "from the archive")};
    const QString whole = QDir(m_folder).filePath(QStringLiteral("Whole.zip"));
    ASSERT_TRUE(ZipArchiver::createArchive(whole, source, entries));
    // Another program's archive cut short: its directory at the end is gone.
    QByteArray cut = testfiles::readFile(whole);
    // A ZIP file ends with its end-of-central-directory record of at least 22 bytes, so cutting 30
    // bytes removes it whole.
    cut.chop(30);
    testfiles::writeFile(QDir(m_folder).filePath(QStringLiteral("Cut.zip")), cut);
    // Takes the name of Whole.zip's only entry, so that unzip makes nothing.
    testfiles::writeFile(QDir(m_folder).filePath(QStringLiteral("a.txt")), "mine");
    // Its only entry marked encrypted (bit 0 of the flags, local and central).
    const QStringList lockedEntries {testfiles::makeFile(source, QStringLiteral("b.txt"), "secret")};
    const QString locked = QDir(m_folder).filePath(QStringLiteral("Locked.zip"));
    ASSERT_TRUE(ZipArchiver::createArchive(locked, source, lockedEntries));
    QByteArray lockedBytes = testfiles::readFile(locked);
    // In the ZIP format the general-purpose flags start at byte 6 of a local header, the first one
    // being at the file's start; bit 0 marks an entry encrypted.
    lockedBytes[6] = char(lockedBytes[6] | 1);
    // The signature of the central directory header.
    const qsizetype central = lockedBytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    // In a central header the flags start at byte 8, so both headers now mark the entry encrypted.
    lockedBytes[central + 8] = char(lockedBytes[central + 8] | 1);
    testfiles::writeFile(locked, lockedBytes);

    const struct
    {
        const char* archive;
        const char* reason;
    } cases[] = {{"Cut.zip", "couldn’t be opened"}, {"Whole.zip", "already exists"},
        {"Locked.zip", "Encrypted entries cannot be opened. Left out: “b.txt”."}};
    for (const auto& c : cases) {
        // listingUpdates counts across the cases, so each case waits for one more than it started
        // with.
        const int updates = m_browser->listingUpdates;
        m_browser->tap(QString::fromUtf8(c.archive));
        QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        ASSERT_EQ(sheets.size(), 1);
        ASSERT_TRUE(sheets.first()->pressButton(Localization::localizedString(QStringLiteral("Unzip"))));
        // The listing is refreshed even when the unzip makes nothing; that refresh marks its end.
        ASSERT_TRUE(testsupport::waitFor([&] { return m_browser->listingUpdates > updates; }));
        settle();
        const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1) << c.archive;
        // The title names the archive; the reason is in the message.
        EXPECT_EQ(alerts.first()->title(),
            QStringLiteral("“%1” couldn’t be unzipped.").arg(QString::fromUtf8(c.archive)));
        EXPECT_TRUE(alerts.first()->message().contains(QString::fromUtf8(c.reason)))
            << alerts.first()->message().toStdString();
        // Dismissed so the next case again finds exactly one alert.
        alerts.first()->dismissWithClickedButtonIndex(alerts.first()->cancelButtonIndex());
    }
    // Whole.zip's entry did not overwrite the file already there.
    EXPECT_EQ(testfiles::readFile(QDir(m_folder).filePath(QStringLiteral("a.txt"))), QByteArray("mine"));
}

} // namespace
