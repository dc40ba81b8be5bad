/*
 * Checks the Google cloud layer against a FakeGoogleService that serves the files of a temporary
 * folder. Free-standing tests cover rewriting R1C1 references to A1, picking a spreadsheet for a
 * document entry, the upload type table and where the login and password are kept. The GoogleTest
 * fixture drives the shared Google object end to end. Each asynchronous call is started and then
 * polled with waitFor until the in-flight or upload-in-progress flag drops, while the delegate set
 * in SetUp records every progress value and message on the way. Google::shared() is one object for
 * all tests, so SetUp sets its login, password and delegate afresh and TearDown detaches the
 * delegate.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "cloud_google/Google.h"
#include "cloud_google/RelativeReferences.h"
#include "core/Directory.h"
#include "foundation/Keychain.h"
#include "foundation/UserDefaults.h"
#include "spreadsheet/Pair.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/FakeGoogleService.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using platform::AtomEntry;
using testsupport::FakeCloudServer;
using testsupport::FakeGoogleService;
using testsupport::waitFor;
using testsupport::writeFile;

namespace {

// Taken from the fake service, so the tests sign in with the account it accepts.
const QString kLogin = FakeGoogleService::login();

} // namespace

TEST(RelativeReferencesTest, RewritesInOnePassAndLeavesTheRest)
{
    struct Case
    {
        const char* formula;
        const char* at;
        const char* expected;
    };
    // Each case gives a formula, the cell it sits in and the expected text. Offsets count from
    // that cell: in the first case R[-1]C at B3 is row 3-1 in column B, giving B2, and RC[2] is
    // row 3 in column B+2, giving D3. A reference glued to a name (ERC[1]), a bare RC, an
    // unfinished R[ or R[1], a twenty-digit offset and one landing outside the sheet all stay as
    // written. IU is column 9×26+21 = 255, so RC[-1] there gives IT1, while RC[1] is left alone.
    const Case cases[] = {
        {"=R[-1]C+RC[2]", "B3", "=B2+D3"}, // the cells feed's own example
        {"=SUM(R[-2]C[-1]:R[-1]C[-1])", "C5", "=SUM(B3:B4)"},
        {"=R1C1+R[1]C", "A1", "=R1C1+A2"}, // absolute stays
        {"=R[1]C5+R5C[1]", "A1", "=R[1]C5+R5C[1]"}, // mixed forms stay
        {"=\"R[1]C\"&R[1]C", "A1", "=\"R[1]C\"&A2"}, // quoted text stays
        {"=\"a\"\"R[1]C\"\"b\"&RC[1]", "A1", "=\"a\"\"R[1]C\"\"b\"&B1"},
        {"=R[-5]C+RC[-1]+RC[300]", "B3", "=R[-5]C+A3+RC[300]"}, // off the sheet stays
        {"=R[99999999999999999999]C", "A1", "=R[99999999999999999999]C"},
        {"=ERC[1]+RC[1]", "A1", "=ERC[1]+B1"}, // glued to a name
        {"=R[1]C[1]R[1]C", "A1", "=B2A2"},
        {"=RC", "B2", "=RC"},
        {"=R[", "B2", "=R["},
        {"=R[1]", "B2", "=R[1]"},
        {"=RC[-1]", "IU1", "=IT1"},
        {"=RC[1]", "IU1", "=RC[1]"},
    };
    for (const Case& c : cases) {
        // The cell name becomes a Pair first; the formula and cell streamed after the check say
        // which case failed.
        EXPECT_EQ(RelativeReferences::toA1(
                      QString::fromUtf8(c.formula), Pair::pairFromReference(QLatin1String(c.at))),
            QString::fromUtf8(c.expected))
            << c.formula << " at " << c.at;
    }
}

TEST(GoogleMatchTest, PicksByTitleThenUpdateDate)
{
    // A fixed UTC instant, so the offsets below are exact seconds from the document's update time.
    const QDateTime when(QDate(2013, 5, 1), QTime(10, 0), Qt::UTC);
    const auto entry = [](const char* title, const QDateTime& updated) {
        AtomEntry e;
        e.title = QString::fromUtf8(title);
        e.updated = updated;
        return e;
    };
    const AtomEntry document = entry("Budget", when);
    // Indexes into sheets: 0 has another title, 1 is exactly an hour early, 2 is one second short
    // of an hour late, 3 matches to the second and 4 is ten seconds early.
    const QList<AtomEntry> sheets {entry("Other", when), entry("Budget", when.addSecs(-3600)),
        entry("Budget", when.addSecs(3599)), entry("Budget", when), entry("Budget", when.addSecs(-10))};
    // With every candidate present, the exact time at index 3 wins over 2 and 4, which are also
    // within the hour.
    EXPECT_EQ(Google::matchingSpreadsheet(sheets, document), 3);
    EXPECT_EQ(Google::matchingSpreadsheet(sheets.mid(0, 3), document), 2); // within the hour, not on its edge
    EXPECT_EQ(Google::matchingSpreadsheet(sheets.mid(0, 2), document), 1); // the title alone
    // No entry shares the title, so there is no match at all, not even by date.
    EXPECT_EQ(Google::matchingSpreadsheet(sheets.mid(0, 1), document), std::nullopt);
}

TEST(GoogleUploadTableTest, LooksUpExtensionsInLowerCase)
{
    // An upper-case extension finds the same entry as its lower-case form; a hit gives the MIME
    // type and the kind the service files it under.
    EXPECT_EQ(Google::mimeTypeAndKindForExtension(QStringLiteral("PDF")),
        std::pair(QStringLiteral("application/pdf"), QStringLiteral("document")));
    EXPECT_EQ(Google::mimeTypeAndKindForExtension(QStringLiteral("xls")),
        std::pair(QStringLiteral("application/vnd.ms-excel"), QStringLiteral("spreadsheet")));
    EXPECT_EQ(Google::mimeTypeAndKindForExtension(QStringLiteral("pps")),
        std::pair(QStringLiteral("application/vnd.ms-powerpoint"), QStringLiteral("presentation")));
    // An extension absent from the table gives nullopt.
    EXPECT_EQ(Google::mimeTypeAndKindForExtension(QStringLiteral("key")), std::nullopt);
}

TEST(GoogleAccountTest, KeepsTheNameInDefaultsAndMovesAnOldPassword)
{
    Google& google = Google::shared();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The login is kept in user defaults under "login", where the check reads it back.
    google.setLogin(kLogin);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("login")), kLogin);

    // A password left in user defaults is picked up by password(), moved into the keychain under
    // passwordKeychainKey() and removed from the defaults, as the next three checks show.
    defaults.setValue(QStringLiteral("password"), QStringLiteral("old one"));
    EXPECT_EQ(google.password(), QStringLiteral("old one"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("password")));
    EXPECT_EQ(platform::Keychain::shared().readPassword(Google::passwordKeychainKey()).value,
        QStringLiteral("old one"));

    // Clearing the password also drops the connection flag set just before, and password() then
    // gives an empty string.
    google.setConnected(true);
    google.setPassword(std::nullopt);
    EXPECT_EQ(google.password(), QString());
    EXPECT_FALSE(google.isConnected());
}

class GoogleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = testsupport::tempFolder() + QStringLiteral("/google");
        // The remote folder is rebuilt each time, so files added or deleted by earlier tests don't
        // change the listing: it holds one folder and four files.
        QDir(root).removeRecursively();
        QDir().mkpath(root + QStringLiteral("/Folder"));
        writeFile(root + QStringLiteral("/Notes.txt"), "plain text");
        writeFile(root + QStringLiteral("/Sketch.svg"), "drawing");
        // The B3 example, an absolute reference, quoted text, one off the sheet.
        writeFile(root + QStringLiteral("/Budget.xls"),
            "1\t2\t3\t4\n5\t6\n7\t=R[-1]C+RC[2]\t=R1C1*2\t=\"R[1]C\"&R[-5]C\n");
        writeFile(root + QStringLiteral("/Empty.csv"), "");
        // The fake serves whatever is under root, so the files just written are the account's
        // documents.
        server = std::make_unique<FakeGoogleService>(root);
        documents = testsupport::documentsFolder();
        QDir().mkpath(documents);
        // Downloads are checked under documents, so it becomes the current directory.
        Directory::setCurrentDirectory(documents);
        google().setLogin(kLogin);
        google().setPassword(FakeGoogleService::password());
        // Each time Google calls the delegate, the current percent and message are appended, so
        // tests see the whole sequence and not only the final state.
        google().setDelegate(&receiver, [this](Google*) {
            percents.append(google().percentComplete());
            messages.append(google().lastMessage());
        });
    }

    // Google outlives the fixture, so the delegate is removed before receiver and the lists it
    // fills are destroyed.
    void TearDown() override { google().setDelegate(nullptr, {}); }

    static Google& google() { return Google::shared(); }

    void fetchList()
    {
        google().fetchDocList();
        // The fetch is asynchronous; this waits until the in-flight flag drops, whether the fetch
        // ended in a feed or in an error.
        ASSERT_TRUE(waitFor([] { return !google().isDocListFetchInFlight(); }));
    }

    AtomEntry entryTitled(const QString& title)
    {
        fetchList();
        // A missing feed counts as an empty list, so a failed fetch ends in the failure below.
        for (const AtomEntry& entry :
            google().docListFeed() ? google().docListFeed()->entries : QList<AtomEntry>()) {
            if (entry.title == title)
                return entry;
        }
        // ADD_FAILURE lets the test go on, here with a default-constructed entry.
        ADD_FAILURE() << title.toStdString();
        return {};
    }

    // Runs a download or upload to its end.
    void runToEnd(const std::function<QString()>& start)
    {
        percents.clear();
        messages.clear();
        // start returns an error string that is empty when the operation began. Downloads and
        // uploads alike keep isUploadInProgress raised until they end, so one wait covers both.
        EXPECT_EQ(start(), QString());
        ASSERT_TRUE(waitFor([] { return !google().isUploadInProgress(); }));
    }

    QString root;
    QString documents;
    std::unique_ptr<FakeGoogleService> server;
    // Only the owner handed to setDelegate with the callback; it holds nothing itself.
    QObject receiver;
    // Every percentComplete value seen by the delegate, in order; runToEnd clears it.
    QList<float> percents;
    QStringList messages;
};

TEST_F(GoogleTest, SignsInListsEveryPageAndLosesTheConnectionOnRefusal)
{
    // 2495 generated files plus the folder and four files from SetUp make the 2500 entries checked
    // below.
    for (int i = 0; i < 2495; ++i)
        writeFile(root + QStringLiteral("/doc%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x");
    fetchList();
    ASSERT_TRUE(google().docListFeed());
    EXPECT_EQ(google().docListFeed()->entries.size(), 2500);
    // The folder is listed before the files.
    EXPECT_EQ(google().docListFeed()->entries.first().kind, QStringLiteral("folder"));
    EXPECT_FALSE(google().docListFetchError());
    EXPECT_TRUE(google().isConnected());
    // A successful list also fetches the metadata entry.
    EXPECT_TRUE(google().metadataEntry());

    // The service refuses the account: the error, and no longer connected.
    google().setPassword(QStringLiteral("wrong"));
    fetchList();
    EXPECT_FALSE(google().docListFeed());
    ASSERT_TRUE(google().docListFetchError());
    EXPECT_FALSE(google().isConnected());

    // No password: nothing is signed in, the service's refusal comes back.
    google().setPassword(std::nullopt);
    // Cleared so that the loop below sees only this fetch's requests.
    server->clearRequests();
    fetchList();
    ASSERT_TRUE(google().docListFetchError());
    // Without a password no ClientLogin request is sent and no request carries an Authorization
    // header.
    for (const FakeCloudServer::Request& request : server->requests()) {
        EXPECT_NE(request.target, "/accounts/ClientLogin");
        EXPECT_TRUE(request.authorization.isEmpty());
    }
}

TEST_F(GoogleTest, DeletesThenListsAgain)
{
    const AtomEntry notes = entryTitled(QStringLiteral("Notes.txt"));
    messages.clear();
    server->clearRequests();
    // An empty return means the delete was started.
    EXPECT_EQ(google().deleteDoc(notes), QString());
    // "Document deleted." is followed at once by a new list, which clears it.
    ASSERT_TRUE(waitFor([this] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages.first(), QString());
    ASSERT_TRUE(waitFor([] { return !google().isDocListFetchInFlight(); }));
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 3); // the delete, then the list and the metadata
    EXPECT_EQ(requests.first().method, "DELETE");
    EXPECT_EQ(google().lastMessage(), QString());
    // The fake removes the deleted file from root itself.
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Notes.txt")));
    ASSERT_TRUE(google().docListFeed());
    for (const AtomEntry& entry : google().docListFeed()->entries)
        EXPECT_NE(entry.title, QStringLiteral("Notes.txt"));

    // Deleting it again fails: the error, and the list stays.
    messages.clear();
    google().deleteDoc(notes);
    ASSERT_TRUE(waitFor([this] { return !messages.isEmpty(); }));
    // Deleting the same entry again yields some error text, neither the success message nor an
    // empty one.
    EXPECT_NE(messages.last(), QStringLiteral("Document deleted."));
    EXPECT_FALSE(messages.last().isEmpty());
}

TEST_F(GoogleTest, ExportsByKindUnderSafeUniqueNames)
{
    // A local Notes.txt already exists, so the download must choose another name and leave this
    // file as it is.
    writeFile(documents + QStringLiteral("/Notes.txt"), "mine");
    const AtomEntry notes = entryTitled(QStringLiteral("Notes.txt"));
    runToEnd([&] { return google().downloadDoc(notes); });
    EXPECT_EQ(google().lastMessage(), QStringLiteral("Download Complete."));
    // The first free name puts " 1" before the extension: Notes.txt is taken, so Notes 1.txt.
    EXPECT_EQ(google().exportedPath(), documents + QStringLiteral("/Notes 1.txt"));
    EXPECT_EQ(testfiles::readFile(documents + QStringLiteral("/Notes 1.txt")), "plain text");
    EXPECT_EQ(testfiles::readFile(documents + QStringLiteral("/Notes.txt")), "mine");
    // Exactly three progress reports: 0, 0.15 and 1.
    EXPECT_EQ(percents, (QList<float> {0.0f, 0.15f, 1.0f}));
    // A plain-text document is exported as txt.
    EXPECT_TRUE(server->requests().last().target.contains("exportFormat=txt"));

    const AtomEntry sketch = entryTitled(QStringLiteral("Sketch.svg"));
    runToEnd([&] { return google().downloadDoc(sketch); });
    // The drawing is exported in pdf format, yet the file keeps the title Sketch.svg and the
    // fake's stored bytes.
    EXPECT_TRUE(server->requests().last().target.contains("exportFormat=pdf"));
    EXPECT_EQ(testfiles::readFile(documents + QStringLiteral("/Sketch.svg")), "drawing");

    // Hostile titles stay inside the folder.
    AtomEntry hostile = sketch;
    // A title climbing out with .., a bare .., and an empty title: each must still complete and be
    // written directly in documents.
    for (const QString& title : {QStringLiteral("../../escape"), QStringLiteral(".."), QString()}) {
        hostile.title = title;
        runToEnd([&] { return google().downloadDoc(hostile); });
        EXPECT_EQ(google().lastMessage(), QStringLiteral("Download Complete.")) << title.toStdString();
        EXPECT_EQ(QFileInfo(google().exportedPath()).absolutePath(), documents);
    }
    // Nothing named escape appears in the temp folder.
    EXPECT_FALSE(QFile::exists(testsupport::tempFolder() + QStringLiteral("/escape")));

    // A failed export and one without a content address leave nothing.
    const QStringList before = QDir(documents).entryList(QDir::Files | QDir::Hidden);
    AtomEntry gone = sketch;
    // An address the fake does not serve makes the fetch fail.
    gone.contentSrc += QStringLiteral("-gone");
    runToEnd([&] { return google().downloadDoc(gone); });
    EXPECT_TRUE(google().lastMessage().startsWith(QStringLiteral("Fetcher error: ")));
    AtomEntry empty = sketch;
    // With no content address there is nothing to fetch, and a different message is given.
    empty.contentSrc.clear();
    runToEnd([&] { return google().downloadDoc(empty); });
    EXPECT_EQ(google().lastMessage(), QStringLiteral("Error Downloading."));
    EXPECT_EQ(QDir(documents).entryList(QDir::Files | QDir::Hidden), before);
}

TEST_F(GoogleTest, ImportsTheFirstWorksheetAsCsv)
{
    const AtomEntry budget = entryTitled(QStringLiteral("Budget.xls"));
    runToEnd([&] { return google().downloadSpreadsheetDoc(budget); });
    EXPECT_EQ(google().lastMessage(), QStringLiteral("Download Complete."));
    EXPECT_EQ(percents.last(), 1.0f);
    // Progress passes 0.4 and 0.8 on the way; where they fall in the sequence is not checked.
    EXPECT_TRUE(percents.contains(0.4f) && percents.contains(0.8f));
    const QString csv = documents + QStringLiteral("/Budget.csv");
    EXPECT_EQ(google().importedPath(), csv);
    // The import also writes a hidden .<name>.metadata file beside the CSV.
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/.Budget.csv.metadata")));

    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(csv));
    ASSERT_TRUE(sheet->open());
    EXPECT_EQ(sheet->cellAtReference(QStringLiteral("A1"))->value(), QStringLiteral("1"));
    EXPECT_EQ(sheet->cellAtReference(QStringLiteral("D1"))->value(), QStringLiteral("4"));
    // B3 held =R[-1]C+RC[2]: row 2 in column B, and row 3 in column B+2, giving B2 and D3.
    EXPECT_EQ(sheet->cellAtReference(QStringLiteral("B3"))->value(), QStringLiteral("=B2+D3"));
    // C3 is absolute. In D3 the quoted reference stays, and R[-5]C stays too because from row 3 it
    // would point above row 1.
    EXPECT_EQ(sheet->cellAtReference(QStringLiteral("C3"))->value(), QStringLiteral("=R1C1*2"));
    EXPECT_EQ(sheet->cellAtReference(QStringLiteral("D3"))->value(), QStringLiteral("=\"R[1]C\"&R[-5]C"));
    sheet->close();

    // Again: a new file beside the first.
    runToEnd([&] { return google().downloadSpreadsheetDoc(budget); });
    // Budget.csv now exists, so the second import takes Budget 1.csv.
    EXPECT_EQ(google().importedPath(), documents + QStringLiteral("/Budget 1.csv"));

    // No worksheets, and no such spreadsheet.
    runToEnd([&] { return google().downloadSpreadsheetDoc(entryTitled(QStringLiteral("Empty.csv"))); });
    EXPECT_EQ(
        google().lastMessage(), QStringLiteral("Spreadsheet contains no worksheets. Download Aborted."));
    AtomEntry missing = budget;
    // The title belongs to no spreadsheet on the server, so the lookup fails even though the other
    // fields are Budget's.
    missing.title = QStringLiteral("Nowhere.xls");
    runToEnd([&] { return google().downloadSpreadsheetDoc(missing); });
    EXPECT_EQ(google().lastMessage(), QStringLiteral("Could not find spreadsheet on server."));
    // After a failed import, progress is back at 0 and no CSV was written for the empty sheet.
    EXPECT_EQ(google().percentComplete(), 0.0f);
    EXPECT_FALSE(QFile::exists(documents + QStringLiteral("/Empty.csv")));
}

TEST_F(GoogleTest, UploadsByTheTableWithProgress)
{
    // 25,165,924 bytes, so the upload reports progress more than once before it ends; at least
    // three values are required below.
    QByteArray data(3 * 512 * 1024 * 16 + 100, 'x');
    // The upper-case .PDF still maps through the table to application/pdf and kind document.
    const QString report = documents + QStringLiteral("/Report.PDF");
    writeFile(report, data);
    runToEnd([&] { return google().uploadFile(report); });
    EXPECT_EQ(google().lastMessage(), QStringLiteral("Upload Complete."));
    ASSERT_GE(percents.size(), 3);
    // The first report is -0.01, the one before completion is 0.99 and the last is exactly 1;
    // values never go down.
    EXPECT_FLOAT_EQ(percents.first(), -0.01f);
    EXPECT_FLOAT_EQ(percents[percents.size() - 2], 0.99f);
    EXPECT_EQ(percents.last(), 1.0f);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    auto uploads = server->googleUploads();
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].contentType, "application/pdf");
    EXPECT_EQ(uploads[0].kind, QStringLiteral("document"));

    // A hidden companion keeps its slug and loses the dot in its title.
    const QString notes = documents + QStringLiteral("/.Notes.txt");
    writeFile(notes, "companion");
    runToEnd([&] { return google().uploadFile(notes); });
    uploads = server->googleUploads();
    ASSERT_EQ(uploads.size(), 2);
    // The title drops the leading dot, while the slug keeps the file name as it is.
    EXPECT_EQ(uploads[1].title, QStringLiteral("Notes.txt"));
    EXPECT_EQ(uploads[1].slug, QStringLiteral(".Notes.txt"));

    // Outside the table: the type by name, sent as a plain file.
    const QString page = documents + QStringLiteral("/page.xhtml");
    writeFile(page, "<html/>");
    runToEnd([&] { return google().uploadFile(page); });
    uploads = server->googleUploads();
    ASSERT_EQ(uploads.size(), 3);
    // A type outside the table is found from the file name and sent with kind file.
    EXPECT_EQ(uploads[2].kind, QStringLiteral("file"));
    EXPECT_EQ(uploads[2].contentType, "application/xhtml+xml");

    // Nothing starts for an unknown type or an unreadable file.
    google().setLastMessage(QStringLiteral("kept"));
    const QString unknown = documents + QStringLiteral("/data.zzqqx");
    writeFile(unknown, "?");
    // The error comes back from uploadFile itself with the path appended, and no upload begins.
    EXPECT_EQ(google().uploadFile(unknown), QStringLiteral("need MIME type for file ") + unknown);
    const QString missing = documents + QStringLiteral("/missing.txt");
    EXPECT_EQ(google().uploadFile(missing), QStringLiteral("cannot read file ") + missing);
    // A directory named like a text file cannot be read as one either.
    QDir().mkpath(documents + QStringLiteral("/folder.txt"));
    EXPECT_EQ(google().uploadFile(documents + QStringLiteral("/folder.txt")),
        QStringLiteral("cannot read file ") + documents + QStringLiteral("/folder.txt"));
    EXPECT_EQ(google().lastMessage(), QStringLiteral("kept"));
    EXPECT_FALSE(google().isUploadInProgress());

    // A 503 is a failure.
    server->addFault({QStringLiteral("/upload-session"), "PUT", 503, {}, -1, 0, 1});
    runToEnd([&] { return google().uploadFile(report); });
    EXPECT_NE(google().lastMessage(), QStringLiteral("Upload Complete."));
    EXPECT_FALSE(google().lastMessage().isEmpty());
    // A failed upload resets progress to 0 and leaves an error message.
    EXPECT_EQ(google().percentComplete(), 0.0f);
}
