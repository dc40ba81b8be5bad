/*
 * Tests SpreadsheetMetadata and the sidecar file that Spreadsheet keeps beside each CSV.
 * contents() turns column widths and cell styles into a "<Tabulon>" document, and load() applies
 * such XML to a sheet, tolerating bad or partial input. The Spreadsheet tests cover the
 * ".<name>.metadata" file: written on save and save-as, read on open only when its time fits the
 * sheet file's, set aside as ".damaged" when torn, and left alone by revert. The helpers give the
 * exact cell element the writer emits and write raw bytes to disk.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "SheetTestSupport.h"
#include "foundation/DispatchQueue.h"
#include "spreadsheet/SpreadsheetMetadata.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using sheettest::sheetFrom;

namespace {

// Builds the element in the writer's exact attribute order with foreground and background 0. With
// the defaults (bold "false", decimals 2, format 0) it matches an unstyled cell. For example,
// cellElement(1, 2) yields <Cell row="1" col="2" isBoldFont="false" ... decimals="2" format="0"
// />.
QByteArray cellElement(int row, int column, const char* bold = "false", int decimals = 2, int format = 0)
{
    return "<Cell row=\"" + QByteArray::number(row) + "\" col=\"" + QByteArray::number(column)
        + "\" isBoldFont=\"" + bold
        + "\" isItalicFont=\"false\" foreground=\"0\" background=\"0\" decimals=\""
        + QByteArray::number(decimals) + "\" format=\"" + QByteArray::number(format) + "\" />";
}

// WriteOnly truncates any old contents. A failed ASSERT returns only from this void helper, so the
// calling test goes on and fails at its next check.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(SpreadsheetMetadata, WritesTheExactBytes)
{
    auto sheet = sheetFrom("a\n");
    sheet->setColumnWidth(0, 150);
    sheet->cellWithinSheet(0, 0)->setBoldFont(true);
    // The exact layout is one ColumnDefinition per column, then the cells, each row ended by a
    // newline before </Cells>.
    EXPECT_EQ(SpreadsheetMetadata::contents(*sheet),
        QByteArray(
            "<Tabulon><ColumnDefinitions><ColumnDefinition width=\"150\" /></ColumnDefinitions><Cells>")
            + cellElement(0, 0, "true") + "\n</Cells></Tabulon>");

    // Each row up to its last value; past it only cells styled otherwise
    // than a new one.
    sheet = sheetFrom(",\n,,x\n");
    // Row 0 of ",\n,,x\n" holds no value, so it adds only a newline. Row 1 runs to its value in
    // column 2, which gives 3 cells, and the italic cell at column 20 makes 4. There are 3 column
    // definitions, one per column of the widest row.
    sheet->cellAtRow(1, 20)->setItalicFont(true);
    const QByteArray xml = SpreadsheetMetadata::contents(*sheet);
    EXPECT_EQ(xml.count("<ColumnDefinition "), 3);
    EXPECT_EQ(xml.count("<Cell "), 4);
    // Row 0 being empty is why "<Cells>" is followed directly by a newline and then the row 1,
    // column 0 element.
    EXPECT_TRUE(xml.contains("<Cells>\n" + cellElement(1, 0)));
    EXPECT_TRUE(xml.contains(
        cellElement(1, 2) + "<Cell row=\"1\" col=\"20\" isBoldFont=\"false\" isItalicFont=\"true\""));

    // A value far out on one row of many: the sidecar stays small.
    QByteArray wide;
    for (int r = 0; r < 1000; ++r)
        wide += "x\n";
    // Row 1000 has its value at column 60000. The bound of about 150 bytes per cell allows that
    // one row in full, but not the other 1000 rows padded out to the same width.
    wide += QByteArray(60000, ',') + "far\n";
    sheet = sheetFrom(wide);
    EXPECT_LT(SpreadsheetMetadata::contents(*sheet).size(), 60001 * 150);
}

TEST(SpreadsheetMetadata, LargeSheetWritesEveryCellAsItIs)
{
    // Written in several pieces, with more styles than the writer keeps at hand.
    QByteArray csv;
    // Every hundredth row, offset by 7, gets a style on column r % 3: bold when r is odd, decimals
    // r / 100 % 9. For example, row 107 gets column 2, bold, 1 decimal, and row 207 gets column 0,
    // bold, 2 decimals. All other cells keep width-100 columns and 2 decimals.
    for (int r = 0; r < 30000; ++r)
        csv += "a,b,c\n";
    auto sheet = sheetFrom(csv);
    QByteArray expected = "<Tabulon><ColumnDefinitions>";
    for (int c = 0; c < 3; ++c)
        expected += "<ColumnDefinition width=\"100\" />";
    expected += "</ColumnDefinitions><Cells>";
    for (int r = 0; r < 30000; ++r) {
        const bool styled = r % 100 == 7;
        const int decimals = styled ? r / 100 % 9 : 2;
        if (styled) {
            sheet->cellWithinSheet(r, r % 3)->setBoldFont(r % 2);
            sheet->cellWithinSheet(r, r % 3)->setDecimals(decimals);
        }
        for (int c = 0; c < 3; ++c) {
            const bool here = styled && c == r % 3;
            expected += cellElement(r, c, here && r % 2 ? "true" : "false", here ? decimals : 2);
        }
        expected += "\n";
    }
    expected += "</Cells></Tabulon>";
    // == inside EXPECT_TRUE means a failure does not print two multi-megabyte byte arrays.
    EXPECT_TRUE(SpreadsheetMetadata::contents(*sheet) == expected);
}

TEST(SpreadsheetMetadata, RoundTripsStylesAndWidths)
{
    // "250%" and "$3" are read by the CSV loader, which sets their formats. The style set below
    // adds 4 decimals to the percent cell.
    auto sheet = sheetFrom("1,b,c\nd,250%,$3\n");
    sheet->setColumnWidth(1, 42);
    Cell* styled = sheet->cellWithinSheet(1, 1);
    styled->setItalicFont(true);
    styled->setForeground(5);
    styled->setBackground(7);
    styled->setDecimals(4);
    const QByteArray xml = SpreadsheetMetadata::contents(*sheet);

    // The second sheet is built from the saved CSV alone, then gets the XML. Writing it out again
    // must give the same bytes.
    auto again = sheetFrom(sheet->csvContents());
    SpreadsheetMetadata::load(xml, *again);
    EXPECT_EQ(SpreadsheetMetadata::contents(*again), xml);
    EXPECT_EQ(again->columnDefinition(1).width(), 42);
    // Column 2 starts after column 0 at the default 100 plus column 1 at 42, which is 142.
    EXPECT_EQ(again->columnDefinition(2).absoluteX(), 142);
    // Four decimals applied to the percent value shows as "250.0000%".
    EXPECT_EQ(again->cellWithinSheet(1, 1)->displayValue(again.get()), QStringLiteral("250.0000%"));
    EXPECT_EQ(again->cellWithinSheet(1, 2)->format(), Cell::Currency);
}

TEST(SpreadsheetMetadata, ReadsForgivingly)
{
    struct Case
    {
        const char* name;
        QByteArray xml;
        std::function<void(Spreadsheet&)> check;
    };
    // Each case is loaded onto a fresh one-column sheet made from "a\n" and checked on its own.
    const Case cases[] = {
        {"column definitions replaced, then padded to the sheet's width",
            "<Tabulon><ColumnDefinitions><ColumnDefinition width=\"10\" /><ColumnDefinition width=\"20\" />"
            "<ColumnDefinition width=\"x\" /></ColumnDefinitions></Tabulon>",
            [](Spreadsheet& sheet) {
                // The three definitions read replace the sheet's. "x" parses to width 0, and
                // columns up to 26 are padded at 100. Column 3 starts at 10 + 20 + 0 = 30.
                EXPECT_EQ(sheet.columnDefinitionCount(), 26);
                EXPECT_EQ(sheet.columnDefinition(1).width(), 20);
                EXPECT_EQ(sheet.columnDefinition(2).width(), 0);
                EXPECT_EQ(sheet.columnDefinition(3).width(), 100);
                EXPECT_EQ(sheet.columnDefinition(3).absoluteX(), 30);
            }},
        {"TRUE is not true",
            "<Tabulon><Cells><Cell row=\"0\" col=\"0\" isBoldFont=\"TRUE\" /></Cells></Tabulon>",
            [](Spreadsheet& sheet) { EXPECT_FALSE(sheet.cellWithinSheet(0, 0)->isBoldFont()); }},
        {"missing decimals kept, missing format is 0",
            "<Tabulon><Cells><Cell row=\"0\" col=\"1\" /></Cells></Tabulon>",
            [](Spreadsheet& sheet) {
                // A missing decimals attribute leaves the cell's current 2, while a missing format
                // sets 0.
                EXPECT_EQ(sheet.cellWithinSheet(0, 1)->decimals(), 2);
                EXPECT_EQ(sheet.cellWithinSheet(0, 1)->format(), 0);
            }},
        {"row 100 grows the sheet", "<Cell row=\"100\" col=\"0\" isBoldFont=\"true\" />",
            [](Spreadsheet& sheet) {
                // A lone Cell element with no root is still applied, and its row grows the sheet
                // to 111 rows.
                EXPECT_EQ(sheet.rowCount(), 111);
                EXPECT_TRUE(sheet.cellWithinSheet(100, 0)->isBoldFont());
            }},
        {"cells outside Cells and under another root",
            "<Other><Cell row=\"1\" col=\"1\" foreground=\"3\" /></Other>",
            [](Spreadsheet& sheet) { EXPECT_EQ(sheet.cellWithinSheet(1, 1)->foreground(), 3); }},
        {"values clamped",
            "<Cell row=\"0\" col=\"0\" decimals=\"99\" foreground=\"-4\" background=\"12\" format=\"9\" />",
            [](Spreadsheet& sheet) {
                Cell* cell = sheet.cellWithinSheet(0, 0);
                // Out-of-range values are pulled to the nearest end: decimals 99 becomes 8,
                // foreground -4 becomes 0, background 12 becomes 7, format 9 becomes 3.
                EXPECT_EQ(cell->decimals(), 8);
                EXPECT_EQ(cell->foreground(), 0);
                EXPECT_EQ(cell->background(), 7);
                EXPECT_EQ(cell->format(), 3);
            }},
        {"negative and absurd positions skipped",
            "<Cells><Cell row=\"-1\" col=\"0\" /><Cell row=\"0\" col=\"-3\" /><Cell row=\"2000000000\" "
            "col=\"0\" />"
            "<Cell row=\"0\" col=\"255\" /><Cell row=\"0\" col=\"99999999\" /><Cell row=\"3\" col=\"2\" "
            "isItalicFont=\"true\" /></Cells>",
            [](Spreadsheet& sheet) {
                // None of the skipped positions grew the sheet. Row 0 keeps 26 cells and only the
                // row 3, column 2 element takes effect.
                EXPECT_EQ(sheet.rowCount(), 55);
                EXPECT_EQ(sheet.cellCount(0), 26);
                EXPECT_TRUE(sheet.cellWithinSheet(3, 2)->isItalicFont());
            }},
        {"truncated file applies its prefix",
            "<Tabulon><ColumnDefinitions><ColumnDefinition width=\"70\" /></ColumnDefinitions><Cells>"
            "<Cell row=\"0\" col=\"0\" isBoldFont=\"true\" />\n<Cell row=\"0\" col=\"1\" isBoldF",
            [](Spreadsheet& sheet) {
                // The complete element before the cut is applied and the broken one after it is
                // not. The width of 70 read earlier stays, and the definitions are still padded to
                // 26.
                EXPECT_TRUE(sheet.cellWithinSheet(0, 0)->isBoldFont());
                EXPECT_FALSE(sheet.cellWithinSheet(0, 1)->isBoldFont());
                EXPECT_EQ(sheet.columnDefinition(0).width(), 70);
                EXPECT_EQ(sheet.columnDefinitionCount(), 26);
            }},
        {"not XML at all", "\x01\x02 garbage",
            [](Spreadsheet& sheet) { EXPECT_EQ(sheet.columnDefinitionCount(), 26); }},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case name to any failure inside this iteration.
        SCOPED_TRACE(c.name);
        auto sheet = sheetFrom("a\n");
        SpreadsheetMetadata::load(c.xml, *sheet);
        c.check(*sheet);
    }
}

TEST(Spreadsheet, OpenSaveRevertCloseWithTheSidecar)
{
    const QString folder = testsupport::tempFolder();
    const QString path = QDir(folder).filePath(QStringLiteral("Budget.csv"));
    // The sidecar sits in the same folder, named with a leading dot, the CSV's full name and
    // ".metadata".
    const QString sidecar = QDir(folder).filePath(QStringLiteral(".Budget.csv.metadata"));
    writeFile(path, "a,1,2\nb,3,4\n");

    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    EXPECT_EQ(sheet->metadataPath(), sidecar);
    // A sheet without a sidecar has only its file's formatting: the first
    // save writes the sidecar.
    ASSERT_TRUE(sheet->open());
    // Opening never creates the sidecar. Only a save writes it.
    EXPECT_FALSE(QFile::exists(sidecar));
    EXPECT_EQ(sheet->cellWithinSheet(1, 2)->value(), QStringLiteral("4"));

    sheet->cellWithinSheet(0, 0)->setBoldFont(true);
    sheet->cellWithinSheet(0, 0)->setValue(QStringLiteral("changed"));
    ASSERT_TRUE(sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting));
    // In the file's own form: no comma ends its rows.
    EXPECT_EQ(testfiles::readFile(path), QByteArray("changed,1,2\nb,3,4\n"));
    // The sidecar holds the bold, unformatted cell 0,0 as saved.
    EXPECT_TRUE(testfiles::readFile(sidecar).contains(cellElement(0, 0, "true", 2, 0)));

    // Opened again, the widths and styles land on the cells just read.
    auto reopened = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reopened->open());
    EXPECT_TRUE(reopened->cellWithinSheet(0, 0)->isBoldFont());
    // Format Number on "1" comes from reading the CSV value again on open.
    EXPECT_EQ(reopened->cellWithinSheet(0, 1)->format(), Cell::Number);

    reopened->cellWithinSheet(0, 0)->setValue(QStringLiteral("discarded"));
    reopened->cellWithinSheet(0, 0)->setBoldFont(false);
    // Revert reads the file and sidecar again, dropping both the value edit and the unbolding.
    ASSERT_TRUE(reopened->revert(reopened->fileURL()));
    EXPECT_EQ(reopened->cellWithinSheet(0, 0)->value(), QStringLiteral("changed"));
    EXPECT_TRUE(reopened->cellWithinSheet(0, 0)->isBoldFont());

    // Close runs on the document queue and writes only what changed.
    reopened->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    reopened->cellWithinSheet(1, 0)->setValue(QStringLiteral("closed"));
    std::atomic<int> result {-1};
    // The handler may run later. result stays -1 until it reports, and waitFor polls for that.
    reopened->closeWithCompletionHandler([&result](bool ok) { result = ok ? 1 : 0; });
    ASSERT_TRUE(testsupport::waitFor([&result] { return result.load() >= 0; }));
    EXPECT_EQ(result.load(), 1);
    // The reopened file has the row edited just before close.
    EXPECT_EQ(testfiles::readFile(path), QByteArray("changed,1,2\nclosed,3,4\n"));
}

TEST(Spreadsheet, RevertWithoutASidecarGoesBackToTheFilesFormatting)
{
    const QString folder = testsupport::tempFolder();
    const QString path = QDir(folder).filePath(QStringLiteral("Plain.csv"));
    writeFile(path, "a,1\nb,2\n");
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(sheet->open());
    const int width = sheet->columnDefinition(1).width();
    sheet->setColumnWidth(1, width + 40);
    sheet->cellWithinSheet(0, 0)->setBoldFont(true);
    sheet->cellWithinSheet(1, 1)->setValue(QStringLiteral("50%"));

    ASSERT_TRUE(sheet->revert(sheet->fileURL()));
    EXPECT_EQ(sheet->columnDefinition(1).width(), width);
    // Column 2 starts at twice the width, so after revert columns 0 and 1 are both back at the
    // file's own width.
    EXPECT_EQ(sheet->columnDefinition(2).absoluteX(), 2 * width);
    EXPECT_FALSE(sheet->cellWithinSheet(0, 0)->isBoldFont());
    // Revert drops "50%" and its percent format, and the value goes back to the plain number 2.
    EXPECT_EQ(sheet->cellWithinSheet(1, 1)->value(), QStringLiteral("2"));
    EXPECT_EQ(sheet->cellWithinSheet(1, 1)->format(), Cell::Number);
    // Revert without a sidecar does not write one.
    EXPECT_FALSE(QFile::exists(sheet->metadataPath()));
}

TEST(Spreadsheet, TornSidecarIsSetAsideAndMadeAgain)
{
    const QString folder = testsupport::tempFolder();
    const QString path = QDir(folder).filePath(QStringLiteral("Budget.csv"));
    const QString sidecar = QDir(folder).filePath(QStringLiteral(".Budget.csv.metadata"));
    writeFile(path, "a,b\nc,d\n");
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(sheet->open());
    sheet->cellWithinSheet(0, 0)->setBoldFont(true);
    sheet->cellWithinSheet(1, 1)->setBoldFont(true);
    ASSERT_TRUE(sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting));
    // Cut short in the second row, as a crash while writing leaves it.
    const QByteArray whole = testfiles::readFile(sidecar);
    // The saved sidecar is cut 20 bytes into the element for row 1, column 0, leaving row 0 whole.
    const QByteArray torn = whole.left(whole.indexOf(cellElement(1, 0)) + 20);
    writeFile(sidecar, torn);

    auto reopened = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reopened->open());
    EXPECT_TRUE(reopened->cellWithinSheet(0, 0)->isBoldFont()); // read up to the damage
    // The torn bytes are kept unchanged under ".damaged", and a complete sidecar is written in
    // their place.
    EXPECT_EQ(testfiles::readFile(sidecar + QStringLiteral(".damaged")), torn);
    EXPECT_TRUE(testfiles::readFile(sidecar).endsWith("</Cells></Tabulon>"));
    const QString notice = reopened->takeOpenNotice();
    EXPECT_TRUE(notice.contains(QStringLiteral(".Budget.csv.metadata.damaged"))) << notice.toStdString();
    // The notice is handed out once. A second take finds it empty.
    EXPECT_TRUE(reopened->takeOpenNotice().isEmpty());

    // The sidecar made again opens cleanly, with what could be read.
    auto again = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(again->open());
    EXPECT_TRUE(again->takeOpenNotice().isEmpty());
    EXPECT_TRUE(again->cellWithinSheet(0, 0)->isBoldFont());
}

// The sidecar and the sheet's file are paired by their times: a sheet file
// written well after its sidecar (by a writer we get no word from) opens
// without that formatting; a pair from a save opens with it, also one whose
// sidecar was finished a moment before its sheet's file (saves made before
// the sidecar was touched at the end).
TEST(Spreadsheet, ASheetWrittenOverAfterItsSidecarOpensWithoutIt)
{
    struct Case
    {
        const char* name;
        // The number of milliseconds the sidecar's time is set before the sheet file's time. 0
        // leaves both as the save wrote them.
        qint64 sheetAfterSidecarMs; // nothing: as the save left them
        bool applied;
    };
    const Case cases[] = {
        {"as saved", 0, true},
        {"sidecar finished first", 1000, true},
        {"written over an hour later", 3600 * 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::tempFolder();
        const QString path = QDir(folder).filePath(QStringLiteral("Budget.csv"));
        const QString sidecar = QDir(folder).filePath(QStringLiteral(".Budget.csv.metadata"));
        writeFile(path, "a,b\nc,d\n");
        auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
        ASSERT_TRUE(sheet->open());
        sheet->cellWithinSheet(0, 0)->setBoldFont(true);
        ASSERT_TRUE(sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting));
        ASSERT_TRUE(sheet->close());
        const QFileInfo saved(path);
        // A save leaves the sidecar no older than the sheet file.
        EXPECT_GE(QFileInfo(sidecar).lastModified(), saved.lastModified());
        if (c.sheetAfterSidecarMs) {
            QFile sidecarFile(sidecar);
            // setFileTime works only on an open file, hence the ReadWrite open.
            ASSERT_TRUE(sidecarFile.open(QIODevice::ReadWrite));
            ASSERT_TRUE(sidecarFile.setFileTime(
                saved.lastModified().addMSecs(-c.sheetAfterSidecarMs), QFileDevice::FileModificationTime));
        }

        auto reopened = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
        ASSERT_TRUE(reopened->open());
        EXPECT_EQ(reopened->cellWithinSheet(0, 0)->isBoldFont(), c.applied);
        // When the sidecar is not applied, it no longer exists at its path and a notice is left
        // for the caller.
        EXPECT_EQ(QFile::exists(sidecar), c.applied);
        EXPECT_EQ(reopened->takeOpenNotice().isEmpty(), c.applied);
    }
}

TEST(Spreadsheet, SaveAsTakesTheSidecarAlong)
{
    const QString folder = testsupport::tempFolder();
    const QString path = QDir(folder).filePath(QStringLiteral("a.csv"));
    writeFile(path, "x\n");
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(sheet->open());
    const QString moved = QDir(folder).filePath(QStringLiteral("b.csv"));
    ASSERT_TRUE(
        sheet->save(QUrl::fromLocalFile(moved), platform::PlatformDocument::SaveOperation::ForCreating));
    // Saving to b.csv writes the sidecar under b.csv's own name.
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral(".b.csv.metadata"))));
}

TEST(Spreadsheet, FailedOpenReportsFailure)
{
    auto sheet = std::make_shared<Spreadsheet>(
        QUrl::fromLocalFile(QDir(testsupport::tempFolder()).filePath(QStringLiteral("missing.csv"))));
    EXPECT_FALSE(sheet->open());
    // A failed open writes no sidecar.
    EXPECT_FALSE(QFile::exists(sheet->metadataPath()));
}

TEST(Spreadsheet, ColumnsStartAfterTheWidthsBeforeThem)
{
    auto sheet = sheetFrom("a\n");
    sheet->setColumnWidth(0, 130);
    // Column 1's x is the width of column 0 before it, 130.
    EXPECT_EQ(Pair(1, 0).getCoordinateX(*sheet), 130);
}

TEST(Spreadsheet, LargeSidecarReadsInPiecesAsInOneGo)
{
    const QString path = QDir(testsupport::tempFolder()).filePath(QStringLiteral("large.csv"));
    QByteArray csv;
    for (int r = 0; r < 12000; ++r)
        csv += "a,b,c\n";
    writeFile(path, csv);
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(sheet->open());
    // Every seventh row gets bold on one column, a background from 0 to 7 and decimals from 0 to
    // 8, giving many different styles.
    for (int r = 0; r < 12000; r += 7) {
        sheet->cellWithinSheet(r, r % 3)->setBoldFont(true);
        sheet->cellWithinSheet(r, 1)->setBackground(r % 8);
        sheet->cellWithinSheet(r, 2)->setDecimals(r % 9);
    }
    sheet->setColumnWidth(2, 77);
    ASSERT_TRUE(sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting));
    const QByteArray written = testfiles::readFile(sheet->metadataPath());
    // Over 3 MiB, so the save writes it in several pieces. The bytes must still equal contents().
    ASSERT_GT(written.size(), 3 << 20); // several pieces
    EXPECT_EQ(written, SpreadsheetMetadata::contents(*sheet));

    auto reopened = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reopened->open());
    EXPECT_EQ(SpreadsheetMetadata::contents(*reopened), written);

    // The same file laid out by another writer goes through the XML parser.
    QByteArray indented = written;
    // An indent after <Cells> takes the file out of the writer's exact layout. It must still read
    // back to the same contents.
    indented.replace("<Cells>", "<Cells>\n  ");
    writeFile(sheet->metadataPath(), indented);
    auto foreign = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(foreign->open());
    EXPECT_EQ(SpreadsheetMetadata::contents(*foreign), written);

    // The cell list is read in pieces on several threads: whatever the file
    // holds, the sheet gets what reading it from the start in one go gives.
    // A cell element two thirds in, in a piece read on another thread.
    const qsizetype late = written.indexOf("<Cell ", written.size() * 2 / 3);
    const QByteArray tail = "</Cells></Tabulon>";
    struct Case
    {
        const char* name;
        QByteArray contents;
    };
    const QList<Case> cases {
        {"one element laid out otherwise", QByteArray(written).insert(late + 5, ' ')},
        {"cut short in an element", written.left(late + 30)},
        {"cut short between rows", written.left(written.indexOf('\n', late) + 1)},
        {"the list closed early, more cells a few megabytes on",
            QByteArray(written).insert(written.indexOf('\n', late) + 1, tail + QByteArray(3 << 20, '\n'))},
        {"the root closed after a megabyte of blank lines",
            written.left(written.size() - 10) + QByteArray(3 << 20, '\n') + "</Tabulon>"},
        {"text after the root", written + "\n<Cell />"},
    };
    // Each case compares open() with load() of the same bytes onto a fresh sheet from the same
    // CSV. The ".damaged" file is removed so the next case starts without it.
    for (const Case& test : cases) {
        writeFile(sheet->metadataPath(), test.contents);
        auto opened = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
        ASSERT_TRUE(opened->open()) << test.name;
        auto loaded = sheetFrom(csv);
        SpreadsheetMetadata::load(test.contents, *loaded);
        EXPECT_EQ(SpreadsheetMetadata::contents(*opened), SpreadsheetMetadata::contents(*loaded))
            << test.name;
        QFile::remove(sheet->metadataPath() + QStringLiteral(".damaged"));
    }
}
