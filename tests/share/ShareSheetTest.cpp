// The share sheet: which activities it offers for which document, and each
// activity carried out as the sheet carries it out.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>

#include "app/DocumentOpener.h"
#include "app/DocumentScreens.h"
#include "app/MainViewController.h"
#include "app/PreviewViewController.h"
#include "cloud/CloudUploadViewController.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core/TextDocument.h"
#include "core_ui/DocumentsNavigationController.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/MainScreen.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/StandardLocations.h"
#include "services/BoxClient.h"
#include "share/DocumentDrawing.h"
#include "share/ShareActivityViewController.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/FakeCloudServer.h"
#include "support/NullMainScreen.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "text/AttributedString.h"
#include "text/AttributedStringArchive.h"
#include "ui/Activity.h"
#include "ui/ActivityViewController.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/PrintInteractionController.h"
#include "ui/Window.h"

using namespace platform;
using testsupport::waitFor;
using testsupport::writeFile;

namespace {

// Titles of the alerts showing now, so an empty list proves that no alert was raised.
QStringList alertTitles()
{
    QStringList titles;
    for (AlertView* alert : AlertView::visibleAlerts())
        titles.append(alert->title());
    return titles;
}

// A document opened as the property screen opens it.
// The PDF a drawing makes, read back; no pages when it makes none.
std::unique_ptr<QPdfDocument> pdfOf(const DocumentDrawing& drawing)
{
    auto reader = std::make_unique<QPdfDocument>();
    // The buffer is a child of the reader, so it is deleted with it and stays readable for as long
    // as the returned document is used.
    auto* buffer = new QBuffer(reader.get());
    // A drawing that makes no PDF gives empty data, and the reader then reports no pages; callers
    // check pageCount instead of a null.
    buffer->setData(drawing.pdf(nullptr).value_or(QByteArray()));
    buffer->open(QIODevice::ReadOnly);
    reader->load(buffer);
    return reader;
}

std::shared_ptr<Document> openDocument(const QString& path)
{
    // The document's class comes from the file name alone, e.g. ".csv" or ".rtf", before any
    // content is read.
    std::shared_ptr<Document> document = DocumentKinds::makeDocument(
        DocumentKinds::documentClass(QFileInfo(path).fileName()), QUrl::fromLocalFile(path));
    // The last document opened becomes the current context's document; the editing test checks
    // this before drawing the other sheet.
    Context::current()->setDocument(document);
    bool opened = false;
    // The result is read only after sync returns, which is when `opened` is checked.
    Context::iCloudQueue().sync([&] { opened = document->open(); });
    EXPECT_TRUE(opened) << path.toStdString();
    return document;
}

// A one-page PDF: white, with a red square in its top left quarter.
void writePdf(const QString& path)
{
    QPdfWriter writer(path);
    // At 72 dpi one writer unit is one point, so the square covers points 10..50 of a 200 x 100
    // page with no margins.
    writer.setResolution(72);
    writer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(200, 100), QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
    // The painter ends when it leaves scope, which finishes the file before any test reads it.
    QPainter painter(&writer);
    painter.fillRect(QRectF(10, 10, 40, 40), Qt::red);
}

// The types the sheet offers, in order.
QStringList offeredTypes(ShareActivityViewController& sheet)
{
    QStringList types;
    for (Activity* activity : sheet.activities())
        types.append(activity->activityType());
    return types;
}

// A recording `xdg-email` first on PATH: writes its arguments, NUL-separated,
// to $MAIL_RECORD.
class MailProgram
{
public:
    // Keeps the old PATH, writes the recording script into its own folder and puts that folder
    // before the rest of PATH, so the sheet's lookup of xdg-email finds this one.
    MailProgram()
        : m_oldPath(qgetenv("PATH"))
    {
        const QString bin = testsupport::tempFolder() + QStringLiteral("/mail-bin");
        record = testsupport::tempFolder() + QStringLiteral("/mail-record");
        // One NUL after each argument, so an argument holding spaces, quotes or newlines comes
        // back whole.
        writeFile(bin + QStringLiteral("/xdg-email"),
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$MAIL_RECORD\"\n");
        // Owner read and execute only, which is all the shell needs to run the script.
        QFile::setPermissions(bin + QStringLiteral("/xdg-email"), QFile::ReadOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_oldPath);
        qputenv("MAIL_RECORD", QFile::encodeName(record));
    }
    // Only PATH is restored; MAIL_RECORD stays set, and nothing runs the script once PATH no
    // longer reaches it.
    ~MailProgram() { qputenv("PATH", m_oldPath); }

    QStringList arguments() const
    {
        // The last argument's NUL leaves an empty string at the end: "a\0b\0" splits into "a", "b"
        // and "", and removeLast drops the "".
        QStringList list = QString::fromUtf8(testfiles::readFile(record)).split(QChar(0));
        list.removeLast();
        return list;
    }

    QString record;

private:
    QByteArray m_oldPath;
};

// Gives each test a fresh application state, no current document, its own documents folder as the
// current directory and a 768 x 1024 window with a plain root screen.
class ShareSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::shared().reset();
        Context::setCurrent(nullptr);
        documents = testsupport::documentsFolder();
        QDir().mkpath(documents);
        Directory::setCurrentDirectory(documents);
        root = new ViewController;
        window = std::make_unique<Window>();
        window->resize(768, 1024);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        // Leftover alerts are dismissed so the next test's alertTitles starts empty.
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        window.reset();
        // Screens closed with deferred deletion are destroyed now, before the context and the
        // application state are reset under them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Back to the device's own idiom, after the picture test chose phone and pad.
        Device::setIdiom(std::nullopt);
        Context::setCurrent(nullptr);
        Application::shared().reset();
    }

    // Presents the sheet for the document and chooses the activity; answers
    // once the activity reported finished.
    bool perform(const std::shared_ptr<Document>& document, const QString& type)
    {
        auto* sheet = new ShareActivityViewController(document);
        root->presentViewController(sheet, false);
        bool finished = false;
        // Only the end of the chosen type counts, so the end of any other activity leaves
        // `finished` false and waitFor times out.
        sheet->setCompletionHandler(
            [&finished, type](const QString& chosen, bool) { finished = chosen == type; });
        // Types the sheet does not offer are refused here, and perform answers false at once
        // without waiting.
        if (!sheet->chooseActivity(type))
            return false;
        return waitFor([&] { return finished; });
    }

    QString documents;
    ViewController* root = nullptr;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(ShareSheetTest, OffersTheActivitiesThatCanActOnTheDocumentInOrder)
{
    // The full list in the sheet's order; each case below removes types from it without
    // reordering.
    const QStringList all {
        "Mail", "Photo", "PDFExport", "Dropbox", "SkyDrive", "Google", "Box", "Print", "OpenWith"};
    QStringList noPdf = all;
    noPdf.removeAll("PDFExport");
    QStringList neither = noPdf;
    neither.removeAll("Photo");
    writePdf(documents + "/scan.pdf");
    writeFile(documents + "/report.csv", "a,b\n1,2\n");
    writeFile(documents + "/note.txt", "hello");
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    picture.save(documents + "/photo.png");
    // An empty sound file: the documents are never opened, so the offers follow the document class
    // alone.
    writeFile(documents + "/tone.wav", QByteArray());
    writeFile(documents + "/page.html", "<p>x</p>");
    const struct
    {
        const char* name;
        QStringList types;
    } cases[] = {
        {"report.csv", all},
        {"note.txt", all},
        {"photo.png", all},
        {"scan.pdf", noPdf},
        {"tone.wav", neither},
        {"page.html", neither},
    };
    // For example scan.pdf loses PDFExport, tone.wav and page.html lose both PDFExport and Photo,
    // and the other three get all nine.
    for (const auto& entry : cases) {
        const QString path = documents + '/' + entry.name;
        std::shared_ptr<Document> document = DocumentKinds::makeDocument(
            DocumentKinds::documentClass(entry.name), QUrl::fromLocalFile(path));
        ShareActivityViewController sheet(document);
        EXPECT_EQ(offeredTypes(sheet), entry.types) << entry.name;
    }
}

TEST_F(ShareSheetTest, ItemsFollowTheDocumentWithItsTextPictureOrFile)
{
    writeFile(documents + "/plain.txt", "plain words");
    writeFile(documents + "/rich.rtf", "{\\rtf1\\ansi {\\b bold} words}");
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::green);
    picture.save(documents + "/photo.png");
    writeFile(documents + "/report.csv", "1\n");

    const QVariantList plain
        = ShareActivityViewController::activityItemsForDocument(openDocument(documents + "/plain.txt"));
    // Item 1 carries the content: plain text as a string, rich text as an attributed string whose
    // markup is gone, a picture as an image, and a sheet as its file's URL.
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain.at(1).toString(), "plain words");
    const QVariantList rich
        = ShareActivityViewController::activityItemsForDocument(openDocument(documents + "/rich.rtf"));
    ASSERT_EQ(rich.size(), 2);
    ASSERT_TRUE(rich.at(1).canConvert<AttributedString>());
    EXPECT_EQ(rich.at(1).value<AttributedString>().string(), "bold words");
    const QVariantList photo
        = ShareActivityViewController::activityItemsForDocument(openDocument(documents + "/photo.png"));
    EXPECT_EQ(photo.at(1).value<QImage>().size(), QSize(3, 2));
    std::shared_ptr<Document> sheet = openDocument(documents + "/report.csv");
    const QVariantList file = ShareActivityViewController::activityItemsForDocument(sheet);
    // documentOf gives back the very document the items were made for, not a copy.
    EXPECT_EQ(ShareActivityViewController::documentOf(file), sheet);
    EXPECT_EQ(file.at(1).toUrl(), QUrl::fromLocalFile(documents + "/report.csv"));
}

TEST_F(ShareSheetTest, MailHandsTheFileToTheMailProgramAsArguments)
{
    MailProgram program;
    const struct
    {
        const char* name;
        QByteArray data;
        const char* companion; // the ".rta"'s plain text beside it, if any
        const char* attachmentName;
        // Each case's '$', ';' and quote become '_': "$(touch p) -x;'q'.csv" is copied as "_(touch
        // p) -x__q_.csv", while the subject keeps the real name.
        const char* copyName; // the copy's: nothing a mail program's command string misreads
        QByteArray sent;
    } cases[] = {
        {"report.csv", "a,b\n1,2\n", nullptr, "report.csv", "report.csv", "a,b\n1,2\n"},
        {"$(touch p) -x;'q'.csv", "1\n", nullptr, "$(touch p) -x;'q'.csv", "_(touch p) -x__q_.csv", "1\n"},
        {"Notes.rta", QByteArray(), "from the companion", "Notes.txt", "Notes.txt", "from the companion"},
        {"Memo.rta", AttributedStringArchive::archive(AttributedString("made from the archive")), nullptr,
            "Memo.txt", "Memo.txt", "made from the archive"},
    };
    for (const auto& entry : cases) {
        const QString path = documents + '/' + entry.name;
        writeFile(path, entry.data);
        if (entry.companion)
            writeFile(Document::plainTextCompanionPath(path), entry.companion);
        // A record left from the previous case must not pass for this one.
        QFile::remove(program.record);
        ASSERT_TRUE(perform(openDocument(path), "Mail")) << entry.name;
        const QStringList arguments = program.arguments();
        // Seven arguments: --utf8, --subject and its text, --body and its text, --attach and the
        // copy's path.
        ASSERT_EQ(arguments.size(), 7) << entry.name;
        EXPECT_EQ(arguments.mid(0, 5),
            QStringList({"--utf8", "--subject", QString("File attached:  %1.").arg(entry.attachmentName),
                "--body", "Attachments from Quorbel Folivant for iOS."}));
        EXPECT_EQ(arguments.at(5), "--attach");
        EXPECT_EQ(QFileInfo(arguments.at(6)).fileName(), entry.copyName);
        // The copy holds exactly what the mail program is handed, including the text made from an
        // ".rta".
        EXPECT_EQ(testfiles::readFile(arguments.at(6)), entry.sent) << entry.name;
    }
    // No file "p" in the current directory: no shell ever ran the name's "$(touch p)".
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/p"));
    EXPECT_TRUE(alertTitles().isEmpty());
}

TEST_F(ShareSheetTest, MailWithoutAMailProgramSaysSo)
{
    const QByteArray oldPath = qgetenv("PATH");
    // PATH names a folder that does not exist, so no mail program can be found.
    qputenv("PATH", QFile::encodeName(testsupport::tempFolder() + "/nothing-here"));
    writeFile(documents + "/report.csv", "1\n");
    const bool finished = perform(openDocument(documents + "/report.csv"), "Mail");
    // PATH comes back before the checks, so a failed check cannot leave it broken for later tests.
    qputenv("PATH", oldPath);
    // The activity still ends, with an alert in place of mail.
    EXPECT_TRUE(finished);
    EXPECT_EQ(alertTitles(), QStringList {Localization::localizedString("Send Email")});
}

TEST_F(ShareSheetTest, PicturesGoIntoTheAlbumUnderFreeNames)
{
    writeFile(documents + "/report.csv", "a,b\n1,2\n");
    std::shared_ptr<Document> sheet = openDocument(documents + "/report.csv");
    ASSERT_TRUE(perform(sheet, "Photo"));
    ASSERT_TRUE(perform(sheet, "Photo"));
    const QString album = StandardLocations::photoAlbumFolder();
    // The second picture takes the next free name; in name order "report 1.png" comes first, as a
    // space sorts before '.'.
    EXPECT_EQ(QDir(album).entryList(QDir::Files), QStringList({"report 1.png", "report.png"}));
    const QImage picture(album + "/report.png");
    const QSizeF size = std::static_pointer_cast<Spreadsheet>(sheet)->size();
    // Drawn at scale 1, so the picture has the sheet's size in pixels.
    EXPECT_EQ(picture.size(), size.toSize());
    EXPECT_EQ(alertTitles(), QStringList(2, Localization::localizedString("Document saved to photos.")));

    // An empty text draws nothing: no picture, and the error.
    writeFile(documents + "/empty.txt", QByteArray());
    // The activity finishes even though nothing was drawn.
    ASSERT_TRUE(perform(openDocument(documents + "/empty.txt"), "Photo"));
    EXPECT_TRUE(
        alertTitles().contains(Localization::localizedString("Error adding document to photo library.")));
    EXPECT_EQ(QDir(album).entryList(QDir::Files).size(), 2);
}

TEST_F(ShareSheetTest, PicturesOfAPdfAndOfPlainTextOnThePhone)
{
    writePdf(documents + "/scan.pdf");
    const std::optional<DocumentDrawing> pdf
        = DocumentDrawing::forPicture(openDocument(documents + "/scan.pdf"));
    ASSERT_TRUE(pdf);
    // At scale 2 the 200 x 100 point page is 400 x 200 pixels and the red square spans pixels
    // 20..100, so (60, 60) lies inside it and (110, 60) beside it.
    const QImage page = pdf->picture(2);
    ASSERT_EQ(page.size(), QSize(400, 200));
    EXPECT_EQ(page.pixelColor(60, 60), QColor(Qt::red)); // inside the square
    EXPECT_EQ(page.pixelColor(110, 60), QColor(Qt::white)); // beside it
    EXPECT_EQ(page.pixelColor(390, 190), QColor(Qt::white));

    writeFile(documents + "/note.txt", "one two three");
    std::shared_ptr<Document> note = openDocument(documents + "/note.txt");
    // The idiom is read when the drawing is made, so it is set before each forPicture call.
    Device::setIdiom(Device::Idiom::Phone);
    const std::optional<DocumentDrawing> phone = DocumentDrawing::forPicture(note);
    Device::setIdiom(Device::Idiom::Pad);
    const std::optional<DocumentDrawing> pad = DocumentDrawing::forPicture(note);
    ASSERT_TRUE(phone && pad);
    QFont font = QGuiApplication::font();
    font.setPixelSize(16);
    // On the phone a single line of the 16-pixel font, rounded up; the pad's drawing is taller.
    EXPECT_EQ(phone->size().height(), std::ceil(QFontMetricsF(font).height()));
    EXPECT_GT(pad->size().height(), phone->size().height());
    const QImage text = phone->picture(1);
    int dark = 0;
    for (int y = 0; y < text.height(); ++y) {
        for (int x = 0; x < text.width(); ++x)
            dark += qGray(text.pixel(x, y)) < 100;
    }
    EXPECT_GT(dark, 20); // the words are drawn in black on white
    EXPECT_EQ(text.pixelColor(0, 0), QColor(Qt::white));
}

TEST_F(ShareSheetTest, LongSheetsAreScaledDownWithinTheBounds)
{
    QByteArray csv;
    // 100,000 rows, enough to make the sheet more than two million units high.
    for (int row = 0; row < 100000; ++row)
        csv += QByteArray::number(row) + ",x\n";
    writeFile(documents + "/long.csv", csv);
    std::shared_ptr<Document> sheet = openDocument(documents + "/long.csv");
    const QSizeF size = std::static_pointer_cast<Spreadsheet>(sheet)->size();
    ASSERT_GT(size.height(), 2000000);
    const std::optional<DocumentDrawing> drawing = DocumentDrawing::forPage(sheet);
    ASSERT_TRUE(drawing);
    const QImage picture = drawing->picture(2);
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(picture.height(), DocumentDrawing::kMaxPictureSide);
    // The product is taken in 64 bits so that a large picture cannot overflow int.
    EXPECT_LE(qint64(picture.width()) * picture.height(), DocumentDrawing::kMaxPicturePixels);
    // Scaled as a whole: the proportions stay.
    EXPECT_NEAR(picture.width() / qreal(picture.height()), size.width() / size.height(), 0.001);

    const std::unique_ptr<QPdfDocument> reader = pdfOf(*drawing);
    ASSERT_EQ(reader->pageCount(), 1);
    const QSizeF page = reader->pagePointSize(0);
    // The PDF page is bounded on its own: its height reaches kMaxPageSide, with the sheet's
    // proportions.
    EXPECT_NEAR(page.height(), DocumentDrawing::kMaxPageSide, 1);
    EXPECT_NEAR(page.width() / page.height(), size.width() / size.height(), 0.001);
}

TEST_F(ShareSheetTest, ASheetIsDrawnWithItsOwnValuesWhileAnotherIsEdited)
{
    // The same formula under the same reference in two sheets; the second
    // is the one open for editing while the first is drawn for sharing.
    writeFile(documents + "/shared.csv", "111,=A1*2\n");
    // The same formula over A1: the shared sheet should show 111 * 2 = 222.00 and the edited one 7
    // * 2 = 14.00.
    writeFile(documents + "/edited.csv", "5,=A1*2\n");
    std::shared_ptr<Document> shared = openDocument(documents + "/shared.csv");
    auto edited = std::static_pointer_cast<Spreadsheet>(openDocument(documents + "/edited.csv"));
    // The edited sheet was opened last, so it is the current document while the other is drawn.
    ASSERT_EQ(Context::current()->document(), edited);
    edited->cellWithinSheet(0, 0)->setValue(QStringLiteral("7"));
    edited->refresh();

    const std::optional<DocumentDrawing> drawing = DocumentDrawing::forPage(shared);
    ASSERT_TRUE(drawing);
    const std::unique_ptr<QPdfDocument> reader = pdfOf(*drawing);
    ASSERT_EQ(reader->pageCount(), 1);
    const QString text = reader->getAllText(0).text();
    // The shared sheet is drawn from its own A1, not from the cells of the document being edited.
    EXPECT_TRUE(text.contains(QStringLiteral("222.00"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("14.00"))) << text.toStdString();
    // The edited sheet computes from its own cells.
    EXPECT_EQ(edited->cellWithinSheet(0, 1)->displayValue(edited.get()), QStringLiteral("14.00"));
}

// The selection and copy marks are the grid screen's, not the document's: a
// sheet's picture shows the marks of the screen that shows it, and none
// when no screen does (nor another sheet's screen).
TEST_F(ShareSheetTest, APictureOfASheetCarriesTheMarksOfItsOwnScreenOnly)
{
    writeFile(documents + "/report.csv", "a,b\n1,2\n");
    writeFile(documents + "/other.csv", "c,d\n3,4\n");
    const std::shared_ptr<Document> report = openDocument(documents + "/report.csv");
    // Inside A1, right of its text.
    const auto a1 = [&] {
        const std::optional<DocumentDrawing> drawing = DocumentDrawing::forPage(report);
        // Pixel (80, 15) at scale 1 lies inside A1 to the right of its text; a failed drawing
        // gives an invalid colour, which fails every check.
        return drawing ? drawing->picture(1).pixelColor(80, 15) : QColor();
    };
    EXPECT_EQ(a1(), QColor(Qt::white));

    // A screen for the other sheet stays alive until the end of the test and must leave the
    // report's picture unmarked.
    SpreadsheetViewController otherScreen(openDocument(documents + "/other.csv"));
    EXPECT_EQ(a1(), QColor(Qt::white));

    SpreadsheetViewController screen(report); // its selection starts at A1
    // Once a screen shows the report, its selection at A1 changes that pixel.
    EXPECT_NE(a1(), QColor(Qt::white));
}

TEST_F(ShareSheetTest, PdfExportThatCannotBeWrittenSaysSo)
{
    writeFile(documents + "/note.txt", "words");
    // A current directory that does not exist, so the export cannot write its file.
    Directory::setCurrentDirectory(documents + "/gone");
    ASSERT_TRUE(perform(openDocument(documents + "/note.txt"), "PDFExport"));
    EXPECT_EQ(alertTitles(), QStringList {Localization::localizedString("Error")});
    // The failed export leaves the missing folder missing.
    EXPECT_FALSE(QFile::exists(documents + "/gone"));
}

TEST_F(ShareSheetTest, PrintAndOpenWithAskTheShownScreen)
{
    writeFile(documents + "/page.html", "<p>x</p>");
    std::shared_ptr<Document> document = openDocument(documents + "/page.html");
    QElapsedTimer clock;
    qint64 printed = -1;
    qint64 openWith = -1;
    QObject observer;
    // Each observer stores how long after the clock started its notification came; the observers
    // are removed at the end, as they write to these locals.
    NotificationCenter::defaultCenter().addObserver(
        &observer, "Print", nullptr, [&](const Notification&) { printed = clock.elapsed(); });
    NotificationCenter::defaultCenter().addObserver(
        &observer, "OpenWith", nullptr, [&](const Notification&) { openWith = clock.elapsed(); });
    clock.start();
    ASSERT_TRUE(perform(document, "Print"));
    EXPECT_GE(printed, 0);

    auto* sheet = new ShareActivityViewController(document);
    root->presentViewController(sheet, false);
    qint64 finished = -1;
    sheet->setCompletionHandler([&](const QString&, bool) { finished = clock.elapsed(); });
    // Restarted so that both `finished` and `openWith` are measured from the choice.
    clock.restart();
    sheet->chooseActivity("OpenWith");
    ASSERT_TRUE(waitFor([&] { return openWith >= 0; }));
    // The sheet is gone before the Open With notification comes.
    EXPECT_EQ(root->presentedViewController(), nullptr); // the sheet went first
    // The notification comes at least 550 ms after the sheet reported its end.
    EXPECT_GE(openWith - finished, 550);
    NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(ShareSheetTest, UploadActivitiesHandTheirPanelTheFileAndThemselves)
{
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    picture.save(documents + "/photo.png");
    std::shared_ptr<Document> document = openDocument(documents + "/photo.png");
    ShareActivityViewController sheet(document);
    for (const QString type : {"Dropbox", "SkyDrive", "Google", "Box"}) {
        Activity* activity = sheet.activityOfType(type);
        ASSERT_TRUE(activity);
        // Each activity is given the sheet's items before it is asked for its screen.
        activity->prepareWithActivityItems(sheet.activityItems());
        // The panel is never presented, so the test owns and deletes it.
        std::unique_ptr<ViewController> screen(activity->activityViewController());
        auto* panel = qobject_cast<CloudUploadViewController*>(screen.get());
        ASSERT_TRUE(panel) << type.toStdString();
        // The file's path, even for a photo whose picture is in memory.
        EXPECT_EQ(panel->filesToUpload(), QStringList {documents + "/photo.png"});
        // The panel holds its activity, through which the upload ends the sheet's activity.
        EXPECT_EQ(panel->activity(), activity);
    }
}

TEST_F(ShareSheetTest, AnUploadFromTheSheetEndsItsActivityOnceTheServiceHasTheFile)
{
    const QString remote = testsupport::tempFolder() + "/remote";
    QDir().mkpath(remote);
    // The fake server stores uploads in `remote` and accepts the token added below, valid for an
    // hour.
    testsupport::FakeCloudServer server(testsupport::FakeCloudServer::Service::Box, remote);
    server.configureClientSettings();
    server.addAccessToken("token");
    BoxOAuth2Session& box = BoxClient::shared().oauth2Session();
    box.setClientID("id", "secret");
    box.setAccessToken("token");
    box.setAccessTokenExpiration(QDateTime::currentDateTimeUtc().addSecs(3600));
    writeFile(documents + "/report.csv", "a,b\n1,2\n");
    const bool finished = perform(openDocument(documents + "/report.csv"), "Box");
    // The shared session's credentials are cleared before any check, so a failure cannot leave
    // later tests signed in.
    box.setClientID(QString(), QString());
    box.setAccessToken(QString());
    ASSERT_TRUE(finished);
    // The service received the file's exact bytes.
    EXPECT_EQ(testfiles::readFile(remote + "/report.csv"), "a,b\n1,2\n");
    EXPECT_TRUE(waitFor([] { return alertTitles().contains("File Upload Successful"); }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// An activity with a screen of its own, ended from outside.
class ScreenActivity : public Activity
{
public:
    QString activityType() const override { return "Screen"; }
    QString activityTitle() const override { return "Screen"; }
    QIcon activityImage() const override { return QIcon(); }
    bool canPerformWithActivityItems(const QVariantList&) const override { return true; }
    // Each call makes a new screen; the QPointer turns null once that screen is deleted.
    ViewController* activityViewController() override { return screen = new ViewController; }

    QPointer<ViewController> screen;
};

TEST_F(ShareSheetTest, AScreenActivityTakesTheSheetAwayWhenItFinishes)
{
    auto* activity = new ScreenActivity;
    // A sheet with no items and only this activity, so the activity is always offered.
    auto* sheet = new ActivityViewController({}, {activity});
    root->presentViewController(sheet, false);
    QStringList finished;
    sheet->setCompletionHandler([&](const QString& type, bool completed) {
        finished.append(type + (completed ? " done" : " not done"));
    });
    ASSERT_TRUE(sheet->chooseActivity("Screen"));
    // The activity's screen is presented over the sheet.
    EXPECT_EQ(sheet->presentedViewController(), activity->screen);
    EXPECT_FALSE(sheet->chooseActivity("Screen")); // one activity per sheet
    activity->activityDidFinish(true);
    // The second end, which contradicts the first, is ignored: the handler runs once, with "done".
    activity->activityDidFinish(false); // only the first end counts
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished, QStringList {"Screen done"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// The main screen as the preview sees it: records what it was asked to share.
class RecordingMainScreen : public QObject, public testsupport::NullMainScreen
{
public:
    // Records each document it is asked to share, in order, instead of presenting a sheet.
    void presentShareSheet(const std::shared_ptr<Document>& document) override { shared.append(document); }

    QList<std::shared_ptr<Document>> shared;
};

TEST_F(ShareSheetTest, ThePropertyAndPreviewScreensShareThroughTheMainScreen)
{
    writeFile(documents + "/page.html", "<p>x</p>");
    std::shared_ptr<Document> document = openDocument(documents + "/page.html");
    RecordingMainScreen main;
    // Both screens reach the main screen through this shared pointer, which is cleared before the
    // check so no later test sees the object on this stack.
    MainScreen::setShared(&main);
    PreviewViewController preview(document);
    preview.actionClicked();
    FilePropertyViewController properties(document, QStringLiteral("FilePropertyView"));
    properties.shareBarButtonItem()->trigger();
    MainScreen::setShared(nullptr);
    // The same document twice, once from the preview's action and once from the property screen's
    // share button.
    EXPECT_EQ(main.shared, QList<std::shared_ptr<Document>>({document, document}));
}

TEST_F(ShareSheetTest, PrintFromTheSheetReachesThePropertyScreenBelowIt)
{
    writeFile(documents + "/note.txt", "printed words");
    std::shared_ptr<Document> document = openDocument(documents + "/note.txt");
    auto* main = new MainViewController;
    // A full main screen replaces the plain root, so the share sheet is presented above the
    // property screen on its navigation stack.
    window->setRootViewController(main);
    auto* properties = new FilePropertyViewController(document, QStringLiteral("FilePropertyView"));
    main->directoryNavigationController()->pushViewController(properties, false);
    QStringList printed;
    // The hook is handed the printer in place of the print panel and records the document name it
    // was given.
    PrintInteractionController::setPanelHook([&](QPrinter& printer) {
        printed.append(printer.docName());
        return false;
    });
    properties->shareBarButtonItem()->trigger();
    auto* sheet = qobject_cast<ShareActivityViewController*>(main->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->document(), document);
    sheet->chooseActivity("Print");
    const bool reached = waitFor([&] { return !printed.isEmpty(); });
    // The hook is cleared before any check, as it writes to `printed`, a local of this test.
    PrintInteractionController::setPanelHook({});
    ASSERT_TRUE(reached);
    EXPECT_EQ(printed, QStringList {"note.txt"});
    // The sheet is gone once printing has reached the property screen.
    EXPECT_EQ(main->presentedViewController(), nullptr);
}
