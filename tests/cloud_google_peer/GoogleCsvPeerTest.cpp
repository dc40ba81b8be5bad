/*
 * Imports a tab-separated spreadsheet through the fake Google service and has Python's csv module
 * read the resulting CSV. An independent reader thus checks the quoting, commas inside fields,
 * non-ASCII text and rewritten formulas. The reader prints its rows as JSON, which is compared
 * with the expected table.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "cloud_google/Google.h"
#include "core/Directory.h"
#include "support/FakeGoogleService.h"
#include "support/TestEnvironment.h"

using testsupport::FakeGoogleService;
using testsupport::waitFor;

namespace {

// Reads a CSV file with Python's csv module and prints its rows as JSON,
// without the empty fields that end a row (the sheet's writer closes each
// cell with a separator).
const char kReader[] = "import csv, json, sys\n"
                       "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                       "    rows = list(csv.reader(f))\n"
                       "for row in rows:\n"
                       "    while row and row[-1] == '':\n"
                       "        row.pop()\n"
                       "print(json.dumps(rows))\n";

} // namespace

TEST(GoogleCsvPeer, PythonReadsTheImportedSheet)
{
    const QString root = testsupport::tempFolder() + QStringLiteral("/remote");
    QDir().mkpath(root);
    {
        QFile sheet(root + QStringLiteral("/Budget.xls"));
        ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
        sheet.write("Item\tCost\tNote\n"
                    "Rent\t1200\tsay \"hi\", then go\n"
                    "Food\t=R[-1]C*2\tÄpfel und Birnen\n"
                    "\t=SUM(R[-2]C:R[-1]C)\t\"quoted\"\n");
    }
    // The fake serves root, which holds only Budget.xls, so the signed-in listing has exactly one
    // entry.
    const FakeGoogleService server(root);
    const QString documents = testsupport::documentsFolder();
    QDir().mkpath(documents);

    Google& google = Google::shared();
    ASSERT_TRUE(server.signIn());
    ASSERT_TRUE(google.docListFeed());
    ASSERT_EQ(google.docListFeed()->entries.size(), 1);
    google.downloadSpreadsheetDoc(google.docListFeed()->entries.first());
    // The import runs asynchronously and drops the upload-in-progress flag when it ends.
    ASSERT_TRUE(waitFor([&] { return !google.isUploadInProgress(); }));
    ASSERT_EQ(google.lastMessage(), QStringLiteral("Download Complete."));

    QProcess python;
    // The script goes in with -c and the CSV path becomes sys.argv[1]; python3 must be on PATH.
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"), QString::fromLatin1(kReader), documents + QStringLiteral("/Budget.csv")});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // R[-1]C in B3 becomes B2, and SUM(R[-2]C:R[-1]C) in B4 becomes B2:B3. The empty first cell of
    // the last row stays as an empty field.
    const QJsonArray expected = QJsonDocument::fromJson(R"json([
        ["Item", "Cost", "Note"],
        ["Rent", "1200", "say \"hi\", then go"],
        ["Food", "=B2*2", "Äpfel und Birnen"],
        ["", "=SUM(B2:B3)", "\"quoted\""]
    ])json")
                                    .array();
    // Prints the rows actually read when they differ.
    EXPECT_EQ(rows, expected) << QJsonDocument(rows).toJson().toStdString();
}
