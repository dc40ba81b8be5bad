/*
 * Checks how CSV text becomes sheet cells and how the sheet writes cells back out as CSV. A
 * parameterized table checks the field splitting that the test support's csvRows reports. Other
 * tests load bytes through sheetFrom and inspect cell values, row and column counts, and the
 * output of csvContents. Several tests read the same input through CsvReader::readRow and through
 * the sheet, then compare them field by field, so that large inputs read in pieces agree with the
 * sheet. Write tests save, reload and save again, expecting the same values and identical bytes;
 * the last tests cover sheet growth, hit testing, refresh and saving a real file.
 */
#include <random>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "SheetTestSupport.h"
#include "spreadsheet/CsvReader.h"
#include "spreadsheet/CsvWriter.h"

using sheettest::sheetFrom;
using sheettest::valueAt;

namespace {

// One row of the read table: a label that becomes the test name, the input bytes, and the rows
// expected from them.
struct ReadCase
{
    const char* name;
    QByteArray csv;
    // An empty inner list stands for a line that yields no fields at all, which is not the same as
    // a line holding one empty field.
    QList<QStringList> rows; // as the cells hold them
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter, so a failure
// shows the case label instead of the raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

// Empty fixture; it only binds ReadCase as the parameter type for TEST_P.
class CsvRead : public testing::TestWithParam<ReadCase>
{
};

} // namespace

// Each table case checks that the test support's csvRows gives exactly the expected rows and
// fields for that case's input.
TEST_P(CsvRead, Fields)
{
    EXPECT_EQ(sheettest::csvRows(GetParam().csv), GetParam().rows);
}

// The cases fix the read rules: a trailing separator adds no field, and blanks around unquoted
// fields and outside quotes are trimmed while blanks inside quotes are kept. An unclosed quote is
// taken as a literal character that ends at the line break. Blank lines give rows without fields,
// and semicolons or tabs split fields only where they split every line evenly.
INSTANTIATE_TEST_SUITE_P(Table, CsvRead,
    testing::Values(ReadCase {"plain", "a,b,c", {{"a", "b", "c"}}},
        ReadCase {"empty middle", "a,,c", {{"a", "", "c"}}}, ReadCase {"empty first", ",a", {{"", "a"}}},
        ReadCase {"trailing comma adds nothing", "a,b,", {{"a", "b"}}},
        ReadCase {"quoted comma", "\"x, y\",z", {{"x, y", "z"}}},
        ReadCase {"doubled quotes", "\"\"\"hi\"\"\"", {{"\"hi\""}}},
        ReadCase {"blanks trimmed", "  a ,  b  ", {{"a", "b"}}},
        ReadCase {"blanks around quoted field add no field", "a, \"x\" ,b", {{"a", "x", "b"}}},
        ReadCase {"quoted content kept as written", "\" x \",y", {{" x ", "y"}}},
        ReadCase {"bare quote in unquoted field", "ab\"c,d", {{"ab\"c", "d"}}},
        ReadCase {"unterminated quote is a character", "a,\"bc\nd", {{"a", "\"bc"}, {"d"}}},
        ReadCase {"line break inside quotes", "\"one\ntwo\",x\ny", {{"one\ntwo", "x"}, {"y"}}},
        ReadCase {"CR LF inside quotes", "\"a\r\nb\"\r\n", {{"a\r\nb"}}},
        ReadCase {"blank lines are rows without fields", "a\n\n  \nb", {{"a"}, {}, {}, {"b"}}},
        ReadCase {"CR LF lines", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        ReadCase {"CR lines", "a\rb", {{"a"}, {"b"}}},
        ReadCase {"Unicode line separator",
            "a\xe2\x80\xa8"
            "b",
            {{"a"}, {"b"}}},
        ReadCase {"no-break spaces trimmed",
            "\xc2\xa0"
            "a\xc2\xa0,b",
            {{"a", "b"}}},
        ReadCase {"byte-order mark dropped",
            "\xef\xbb\xbf"
            "a,b",
            {{"a", "b"}}},
        ReadCase {"Latin-1", "caf\xe9,na\xefve", {{"caf\xc3\xa9", "na\xc3\xafve"}}},
        ReadCase {"UTF-8 with one stray byte", "caf\xc3\xa9,\x93x\x94",
            {{"caf\xc3\xa9", "\xe2\x80\x9cx\xe2\x80\x9d"}}},
        ReadCase {
            "empty quoted field after an unclosed quote", "\"abc\nx,\"\",y", {{"\"abc"}, {"x", "", "y"}}},
        ReadCase {
            "doubled mark after an unclosed quote", "\"abc\nx,\"\"\"\",y", {{"\"abc"}, {"x", "\"", "y"}}},
        ReadCase {"text after a closing quote", "\"ab\"cd,e", {{"abcd", "e"}}},
        ReadCase {"row of one empty field", ",\n", {{""}}},
        ReadCase {"quoted empty field", "\"\",a", {{"", "a"}}}, ReadCase {"nothing", "", {}},
        ReadCase {"only blanks", " \n\t\r\n", {{}, {}}},
        ReadCase {"CR LF blank line", "a\r\n\r\nb\r\n", {{"a"}, {}, {"b"}}},
        ReadCase {"semicolons outside quotes", "a;b;\"O'Brien, Pat\"\nc;d;e\n",
            {{"a", "b", "O'Brien, Pat"}, {"c", "d", "e"}}},
        ReadCase {
            "semicolons splitting lines unevenly are text", "a;b;c\nd\ne;f\n", {{"a;b;c"}, {"d"}, {"e;f"}}},
        ReadCase {"tabs", "a\tb\n1,5\t 2,5 \n", {{"a", "b"}, {"1,5", "2,5"}}},
        ReadCase {"trailing semicolons", "a;b;\nc;\n", {{"a", "b"}, {"c"}}},
        ReadCase {"UTF-16 with a mark",
            QByteArray("\xFF\xFE"
                       "a\0,\0\xFC\0\n\0",
                10),
            {{"a", "\xc3\xbc"}}}),
    [](const testing::TestParamInfo<ReadCase>& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so each other
        // byte becomes '_'; for example "CR LF lines" becomes "CR_LF_lines".
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast keeps isalnum defined for bytes above 127, which a plain char may hold as a
            // negative value.
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

// Loading applies the same entry rules as typing. A quoted "1,234" holds a decimal comma and
// becomes 1.234, while "1,234,567" has thousands separators and becomes 1234567. The unquoted 1,5
// is two fields, so column 3 holds "1".
TEST(CsvReader, SheetValuesGoThroughEntryRules)
{
    const auto sheet = sheetFrom("\"1,234\",\"1,234,567\",=A1+1,1,5\n");
    EXPECT_EQ(valueAt(*sheet, 0, 0), QStringLiteral("1.234"));
    EXPECT_EQ(valueAt(*sheet, 0, 1), QStringLiteral("1234567"));
    EXPECT_EQ(valueAt(*sheet, 0, 2), QStringLiteral("=A1+1"));
    EXPECT_EQ(valueAt(*sheet, 0, 3), QStringLiteral("1"));
    // A value read as a number is stored with the Number format, not as text.
    EXPECT_EQ(sheet->cellWithinSheet(0, 0)->format(), Cell::Number);
}

// Numbers read from a file are kept as written, every digit (the display
// alone rounds them): an edit of one cell, saved, writes every other value
// back byte for byte.
TEST(CsvReader, AnEditWritesEveryOtherValueBackAsItWasRead)
{
    // The values cover long fractions, a leading zero, a negative zero, trailing zeros and
    // formulas, all of which must survive unchanged.
    const QByteArray csv = "0.123456789012,=A1*1000000000,-0.000000001234,734.50\n"
                           "-2.148817396008,12345678901234567890.125,007,1.10\n"
                           "3,0.00000000000000000001,-0,=C1*2\n";
    const auto sheet = sheetFrom(csv);
    EXPECT_EQ(valueAt(*sheet, 0, 0), QStringLiteral("0.123456789012"));
    // A1 times 10^9 is 123456789.012; only the display rounds it, to two decimals.
    EXPECT_EQ(sheet->cellWithinSheet(0, 1)->displayValue(sheet.get()), QStringLiteral("123456789.01"));
    // -0.000000001234 rounds to 0.00 for display, but the cell keeps every digit.
    EXPECT_EQ(sheet->cellWithinSheet(0, 2)->displayValue(sheet.get()), QStringLiteral("0.00"));
    // C1*2 is about -0.0000000025, which also shows as 0.00.
    EXPECT_EQ(sheet->cellWithinSheet(2, 3)->displayValue(sheet.get()), QStringLiteral("0.00"));
    // A number typed into an empty cell, and an empty cell made bold.
    sheet->cellAtRow(3, 0)->setValue(QStringLiteral("7"));
    sheet->cellChanged(3, 0);
    // A cell that gets only formatting and no value must add no line to the saved text.
    sheet->cellAtRow(4, 2)->setBoldFont(true);
    // Every row of the file was four fields wide, so the new row 3 is padded to four fields as
    // "7,,,". The bold but empty row 4 writes nothing.
    EXPECT_EQ(sheet->csvContents(), csv + "7,,,\n"); // rows of one width stay so
}

// Both paths must give the same rows: the sheet's load and the streaming CsvReader walked row by
// row.
TEST(CsvReader, LargeTextReadInPiecesAsInOne)
{
    // Large enough to be read in pieces; quoted line breaks, some of them
    // longer than a piece, run across where pieces begin.
    std::mt19937 random(3);
    QByteArray csv;
    // 3 << 20 is 3 MiB of text.
    while (csv.size() < (3 << 20)) {
        // About one pick in 40 adds a quoted field that spans lines, and one in 40 adds blank
        // lines; the remaining picks add ordinary rows of varying width.
        switch (random() % 40) {
        case 0:
            csv += "q,\"two\nlines\r\nand \"\"three\"\",z\n";
            break;
        case 1:
            csv += "\n  \r\n";
            break;
        case 2:
            // Only one case-2 pick in 20 adds a field of 300 KiB, with line breaks at offsets 100
            // and 200000 inside it.
            if (random() % 20 == 0)
                csv += "long,\"" + QByteArray(300 << 10, 'x').replace(100, 1, "\n").replace(200000, 1, "\n")
                    + "\"\n";
            break;
        default:
            csv += "row" + QByteArray::number(csv.size()) + ", b b ,\"c,d\","
                + QByteArray(int(random() % 40), 'e') + "\n";
        }
    }
    // The quote here never closes, so it counts as a character. "never closed" ends at its line
    // break, and "after,it" becomes the final row, which is why the check below reads row - 2.
    csv += "last,\"never closed\nafter,it\n";

    CsvReader reader(csv);
    std::vector<std::string> fields;
    const auto sheet = sheetFrom(csv);
    int row = 0;
    while (reader.readRow(fields)) {
        // A row is never narrower than the default 26 columns; wider rows take their own field
        // count.
        ASSERT_EQ(sheet->cellCount(row), std::max(26, int(fields.size()))) << row;
        for (size_t c = 0; c < fields.size(); ++c)
            ASSERT_TRUE(valueAt(*sheet, row, int(c)).toStdString() == fields[c])
                << "row " << row << ", field " << c;
        ++row;
    }
    // The sheet holds exactly the rows the reader produced, with no padding rows at the end.
    EXPECT_EQ(sheet->rowCount(), row);
    EXPECT_EQ(valueAt(*sheet, row - 2, 1), QStringLiteral("\"never closed"));
}

TEST(CsvReader, UnclosedQuoteInTheFirstPieceReadsLaterFieldsAsSmallFilesDo)
{
    // The quote opened on the first line never closes, and the 2 MiB that follow must split into
    // pieces.
    QByteArray csv = "\"never closed,a\n";
    // Each added line holds an empty quoted field and a doubled quote mark. Read whole, they give
    // "" and a single '"', as in the small table cases after an unclosed quote.
    while (csv.size() < (2 << 20))
        csv += "x,\"\",\"\"\"\",y\n";
    CsvReader reader(csv);
    std::vector<std::string> fields;
    const auto sheet = sheetFrom(csv);
    int row = 0;
    while (reader.readRow(fields)) {
        for (size_t c = 0; c < fields.size(); ++c)
            ASSERT_TRUE(valueAt(*sheet, row, int(c)).toStdString() == fields[c])
                << "row " << row << ", field " << c;
        ++row;
    }
    // The unclosed quote stays in the first field as a literal character.
    EXPECT_EQ(valueAt(*sheet, 0, 0), QStringLiteral("\"never closed"));
    EXPECT_EQ(valueAt(*sheet, row - 1, 1), QString());
    EXPECT_EQ(valueAt(*sheet, row - 1, 2), QStringLiteral("\""));
}

TEST(CsvReader, LongLinesStayWithinBounds)
{
    // A row of empty fields, saved as a row without values: here, where
    // rows end without a comma, a blank line.
    auto sheet = sheetFrom("a\n" + QByteArray(60000, ',') + "\nb\n");
    // The line of 60000 commas is row 1, so "b" still lands on row 2.
    EXPECT_EQ(valueAt(*sheet, 2, 0), QStringLiteral("b"));
    // The row of empty fields is written back as a blank line, not as 60000 commas.
    EXPECT_EQ(sheet->csvContents(), QByteArray("a\n\nb\n"));

    // One value far out on one line: the other rows stay short.
    QByteArray wide;
    for (int r = 0; r < 1000; ++r)
        wide += "x\n";
    // Row 1000 holds its only value in column 60000.
    wide += QByteArray(60000, ',') + "far\n";
    sheet = sheetFrom(wide);
    const QByteArray saved = sheet->csvContents();
    // The one wide line takes about 60 KB. Padding the 1000 short rows to its width would take
    // about 60 MB, so this bound shows they stay short.
    EXPECT_LT(saved.size(), 70000);
    // Reloading the saved text finds the value at the same row and column.
    EXPECT_EQ(valueAt(*sheetFrom(saved), 1000, 60000), QStringLiteral("far"));

    // Past the bounds the open fails with a clear error and the sheet stays as it was.
    const struct
    {
        const char* name;
        QByteArray csv;
        const char* message;
    } beyond[] = {
        {"fields", "a\n" + QByteArray(70000, 'x').replace('x', "1,") + "\n", "more than 65536 fields"},
        {"a million commas", "a\n" + QByteArray(1000000, ',') + "\n", "more than 65536 fields"},
        {"bytes", "a\n\"" + QByteArray(65 << 20, 'x') + "\"\n", "longer than 64 MB"},
    };
    for (const auto& c : beyond) {
        SCOPED_TRACE(c.name);
        // The sheet is reset before each case, so the check below proves that a failed load leaves
        // earlier contents in place.
        sheet = sheetFrom("kept\n");
        platform::Error error;
        // loadFromContents reports failure by returning false and filling in the error
        // description.
        EXPECT_FALSE(sheet->loadFromContents(c.csv, QStringLiteral("csv"), &error));
        EXPECT_TRUE(error.description.contains(QLatin1String(c.message))) << error.description.toStdString();
        EXPECT_EQ(valueAt(*sheet, 0, 0), QStringLiteral("kept"));
    }
}

TEST(CsvReader, SheetSize)
{
    QByteArray wide;
    // 30 copies of "x," give 30 fields, because the trailing comma adds none.
    for (int i = 0; i < 30; ++i)
        wide += "x,";
    wide += "\nshort\n";
    auto sheet = sheetFrom(wide);
    EXPECT_EQ(sheet->cellCount(0), 30);
    // The short second row is widened to the sheet's width of 30 columns.
    EXPECT_EQ(sheet->cellCount(1), 30);
    EXPECT_EQ(sheet->columnDefinitionCount(), 30);
    // A file of two lines still gives 55 rows, the sheet's minimum.
    EXPECT_EQ(sheet->rowCount(), 55);

    sheet = sheetFrom("a\nb\nc\n");
    // A narrow file keeps the default width of 26 columns.
    EXPECT_EQ(sheet->cellCount(0), 26);
    EXPECT_EQ(sheet->rowCount(), 55);

    QByteArray tall;
    for (int i = 0; i < 100; ++i)
        tall += "r\n";
    sheet = sheetFrom(tall);
    EXPECT_EQ(sheet->rowCount(), 100);
    EXPECT_EQ(sheet->rowDefinitionCount(), 100);
    // 100 rows at 30 units each give 3000, and 26 columns at 100 units each give 2600. HitTesting
    // below shows the same sizes.
    EXPECT_EQ(sheet->size().height(), 3000);
    EXPECT_EQ(sheet->size().width(), 2600);
}

TEST(CsvWriter, WritesEachRowToItsOwnWidthWithTrailingComma)
{
    auto sheet = sheetFrom("");
    // Even an empty sheet writes one row, ",\n".
    EXPECT_EQ(sheet->csvContents(), QByteArray(",\n"));
    sheet->cellAtRow(0, 0)->setValue(QStringLiteral("a"));
    sheet->cellAtRow(2, 2)->setValue(QStringLiteral("x,y"));
    // Each row is written only up to its last value, followed by a trailing comma; a row with no
    // values is ",". A field that contains a comma is quoted.
    EXPECT_EQ(sheet->csvContents(), QByteArray("a,\n,\n,,\"x,y\",\n"));

    sheet = sheetFrom("");
    sheet->cellAtRow(0, 0)->setValue(QStringLiteral("=A1+1"));
    sheet->cellAtRow(0, 1)->setValue(QStringLiteral("1,5"));
    sheet->cellAtRow(0, 2)->setValue(QStringLiteral("say \"hi\""));
    sheet->cellAtRow(0, 3)->setValue(QStringLiteral(" padded "));
    sheet->cellAtRow(0, 4)->setValue(QStringLiteral("two\nlines"));
    sheet->cellAtRow(0, 5)->setValue(QStringLiteral("cr\rhere"));
    EXPECT_EQ(sheet->csvContents(),
        QByteArray("=A1+1,1.5,\"say \"\"hi\"\"\",\" padded \",\"two\nlines\",\"cr\rhere\",\n"));
}

TEST(CsvWriter, LosesNoColumnOnSave)
{
    // A line longer than any other, and longer than the sheet's 255 columns.
    QByteArray csv = "a\n";
    for (int i = 0; i < 300; ++i)
        csv += QByteArray::number(i) + ',';
    csv += "\n";
    auto sheet = sheetFrom(csv);
    // Row 1 holds all 300 cells even though the column definitions stop at 255.
    EXPECT_EQ(sheet->cellCount(1), 300);
    EXPECT_EQ(sheet->columnDefinitionCount(), 255);
    EXPECT_EQ(valueAt(*sheet, 1, 299), QStringLiteral("299"));
    const QByteArray saved = sheet->csvContents();
    auto again = sheetFrom(saved);
    EXPECT_EQ(valueAt(*again, 1, 299), QStringLiteral("299"));
    // Reloading and saving again gives the same bytes, so no column past 255 is lost.
    EXPECT_EQ(again->csvContents(), saved);

    // A value far right of the default 26 columns in a later row only.
    sheet = sheetFrom("a\n");
    // This row is asked for beyond the width of the loaded file, and the saved text must still
    // reach column 40.
    sheet->cellAtRow(3, 40)->setValue(QStringLiteral("far"));
    again = sheetFrom(sheet->csvContents());
    EXPECT_EQ(valueAt(*again, 3, 40), QStringLiteral("far"));
}

TEST(CsvWriter, OwnFilesReadBackExactly)
{
    const QStringList pieces = {"a", " ", ",", "\"", "\n", "\r", "1", ".", "-", "$", "%", "=", "\xc3\xa9",
        "\t", "\xc2\xa0", "\xe2\x80\xa8", "\xef\xbb\xbf", "(", "x y"};
    // A fixed seed gives the same 200 random sheets on every run.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        auto sheet = sheetFrom("");
        const int rows = 1 + int(random() % 6);
        const int columns = 1 + int(random() % 6);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                QString value;
                // Each value joins zero to four pieces drawn from separators, quotes, line breaks,
                // blanks and other characters, so a cell may also be empty.
                const int length = int(random() % 5);
                for (int k = 0; k < length; ++k)
                    value += QString::fromUtf8(pieces[int(random() % pieces.size())].toUtf8());
                sheet->cellAtRow(r, c)->setValue(value);
            }
        }
        const QByteArray saved = sheet->csvContents();
        const auto again = sheetFrom(saved);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c)
                ASSERT_EQ(valueAt(*again, r, c), valueAt(*sheet, r, c)) << saved.toStdString();
        }
        // A second save must give the same bytes as the first, not just the same values.
        ASSERT_EQ(again->csvContents(), saved);
    }
}

TEST(Spreadsheet, GrowsOnAccess)
{
    auto sheet = std::make_shared<Spreadsheet>(sheettest::sheetUrl());
    // A new sheet starts at 55 rows of 26 cells.
    EXPECT_EQ(sheet->rowCount(), 55);
    EXPECT_EQ(sheet->cellCount(0), 26);
    ASSERT_NE(sheet->cellAtRow(60, 2), nullptr);
    // Asking for row 60 grows the sheet to 71 rows, ten past the row asked for. The width stays
    // 26.
    EXPECT_EQ(sheet->rowCount(), 71);
    EXPECT_EQ(sheet->cellCount(0), 26);
    EXPECT_EQ(sheet->rowDefinitionCount(), 71);

    sheet = std::make_shared<Spreadsheet>(sheettest::sheetUrl());
    ASSERT_NE(sheet->cellAtRow(0, 30), nullptr);
    // Asking for column 30 gives 41 cells, again ten past, in every row down to row 54.
    EXPECT_EQ(sheet->cellCount(0), 41);
    EXPECT_EQ(sheet->cellCount(54), 41);
    EXPECT_EQ(sheet->columnDefinitionCount(), 41);
    EXPECT_EQ(sheet->rowCount(), 55);

    sheet->resizeWithX(300, 10);
    // Asking for 300 columns stops at 255.
    EXPECT_EQ(sheet->cellCount(0), 255);
    EXPECT_EQ(sheet->columnDefinitionCount(), 255);
    EXPECT_EQ(sheet->rowCount(), 55);

    // The last column exists; one past it never does, and asking does not crash.
    EXPECT_NE(sheet->cellAtRow(0, 254), nullptr);
    // Column 255 is one past the limit and gives null instead of growing the sheet; a negative row
    // also gives null.
    EXPECT_EQ(sheet->cellAtRow(0, 255), nullptr);
    EXPECT_EQ(sheet->cellAtRow(-1, 0), nullptr);
    // The reference "IU3" names the same cell as row 2, column 254.
    EXPECT_EQ(sheet->cellAtReference(QStringLiteral("IU3")), sheet->cellAtRow(2, 254));
    // Unlike cellAtRow, cellWithinSheet never grows the sheet: row 500 gives null and the row
    // count stays 55.
    EXPECT_EQ(sheet->cellWithinSheet(500, 0), nullptr);
    EXPECT_EQ(sheet->rowCount(), 55);
}

TEST(Spreadsheet, EmptiedSheetStillWorks)
{
    auto sheet = std::make_shared<Spreadsheet>(sheettest::sheetUrl());
    {
        // The rows and column definitions are cleared while the sheet's mutex is held.
        std::lock_guard lock(sheet->mutex());
        sheet->rowCells().clear();
        sheet->columnDefinitionsLocked().clear();
    }
    // With no rows or columns, saving still gives ",\n", hit testing gives column 0, and the
    // content box is (0, 0).
    EXPECT_EQ(sheet->csvContents(), QByteArray(",\n"));
    EXPECT_EQ(sheet->columnAtCoordinateX(50), 0);
    EXPECT_EQ(sheet->contentBox(), Pair(0, 0));
    // cellAtRow builds the sheet again on demand.
    EXPECT_NE(sheet->cellAtRow(0, 0), nullptr);
}

TEST(Spreadsheet, HitTesting)
{
    auto sheet = std::make_shared<Spreadsheet>(sheettest::sheetUrl());
    {
        std::lock_guard lock(sheet->mutex());
        // Only three column definitions remain, which the hit tests below step past.
        sheet->columnDefinitionsLocked().resize(3);
    }
    EXPECT_EQ(sheet->columnAtCoordinateX(0), 0);
    // Column 0 covers x up to and including 100, and 101 is the first x of column 1.
    EXPECT_EQ(sheet->columnAtCoordinateX(100), 0);
    EXPECT_EQ(sheet->columnAtCoordinateX(101), 1);
    // An x past the three defined columns gives 3, one past the last.
    EXPECT_EQ(sheet->columnAtCoordinateX(350), 3);
    EXPECT_EQ(sheet->rowAtCoordinateY(59), 1);
    // Rows are 30 high: y = 59 falls in row 1 and y = 60 in row 2.
    EXPECT_EQ(sheet->rowAtCoordinateY(60), 2);
}

TEST(Spreadsheet, RefreshMarksFormulasOnly)
{
    auto sheet = sheetFrom("=1+1,2\n");
    Cell* formula = sheet->cellWithinSheet(0, 0);
    Cell* number = sheet->cellWithinSheet(0, 1);
    // Reading the formula's display value computes it and clears its update flag.
    formula->displayValue(sheet.get());
    ASSERT_FALSE(formula->needsUpdate());
    sheet->refresh();
    EXPECT_TRUE(formula->needsUpdate());
    // A plain number is not marked by refresh and still shows "2.00".
    EXPECT_EQ(number->displayValue(sheet.get()), QStringLiteral("2.00"));
}

TEST(Spreadsheet, SaveWritesTheFileInItsOwnForm)
{
    // A large file is written in several pieces: they join in order, after
    // the byte-order mark of a file that had one; a file in another encoding
    // is written whole in it.
    QByteArray many;
    for (int row = 0; row < 40000; ++row)
        many += QByteArray::number(row) + ",b\xc3\xa9,\"x,y\",=A" + QByteArray::number(row + 1) + "\r\n";
    const struct
    {
        const char* name;
        QByteArray file;
    } cases[] = {
        {"own form", "a,1,2,\n,,\nb,\"q\"\"\",3,\n"},
        {"marked", "\xEF\xBB\xBFname;value\nb\xC3\xA9;2\n"},
        {"code page 1252", "caf\xE9,1\nna\xEFve,2\n"},
        {"large", many},
        {"large marked", "\xEF\xBB\xBF" + many},
    };
    // Each case is written to a real file, opened, saved over itself and read back.
    const QString folder = testsupport::tempFolder();
    for (const auto& c : cases) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.name) + QStringLiteral(".csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        Spreadsheet sheet(QUrl::fromLocalFile(path));
        ASSERT_TRUE(sheet.open()) << c.name;
        // The expected bytes are what csvContents gives for the loaded sheet.
        const QByteArray expected = sheet.csvContents();
        ASSERT_TRUE(sheet.save(sheet.fileURL(), platform::PlatformDocument::SaveOperation::ForOverwriting))
            << c.name;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        file.close();
        EXPECT_TRUE(saved == expected) << c.name;
        // For the large files, which are already in the sheet's own form, the saved bytes must
        // also match the input exactly, including CR LF line ends and the leading mark.
        if (QByteArrayView(c.name).startsWith("large")) {
            EXPECT_TRUE(saved == c.file) << c.name;
        }
    }
}

// Files whose separators hide in quoted fields, or that hold form feeds: each
// reads back from what the sheet writes of it with the same separator and
// values, and writing it again gives the same bytes.
TEST(CsvWriter, SavedFilesReadBackWithTheirSeparator)
{
    const struct
    {
        const char* name;
        QByteArray csv;
        char separator; // as the saved file is read
    } cases[] = {
        {"tabs inside quoted fields", QByteArray("2\t\t,a\tb2\t\t,5\n1,,5\tb\r\n\n"), ','},
        {"saved form of it", QByteArray("2,\"a\tb2\",5\n1,,\"5\tb\"\n"), ','},
        {"semicolons inside quoted fields", QByteArray("1,\"a;b\",2\n3,\"c;d\",4\n"), ','},
        {"commas inside quoted fields of a tab file", QByteArray("1\t\"a,b\"\t2\n3\t\"c,d\"\t4\n"), '\t'},
        {"form feed inside a field", QByteArray("a\fb,c\nd,e\n"), ','},
        {"form feed alone on a line", QByteArray("1,2\n\f\n3,4\n"), ','},
        {"form feed at a field's end", QByteArray("x\f,y\f\n"), ','},
        {"vertical tab between rows", QByteArray("a;\"b\"\vc\r\n"), ','},
        {"semicolon row ending in a comma", QByteArray("a;\"b,\"\n"), ';'},
        {"tab row ending in a semicolon", QByteArray("a\t\"b;\"\n"), '\t'},
        {"an empty quoted field alone", QByteArray("\"\""), ','},
        {"nothing", QByteArray(""), ','},
        {"last column empty, a blank line", QByteArray("2)2\t\"\"\r\n\t\n1,,2\t\"\"\r\n\n"), '\t'},
        {"trailing separators and a blank line", QByteArray("a,\n\nb,\n"), ','},
        {"tab rows without any value", QByteArray("\"\"\t\n\"\"\t\n"), ','},
        {"semicolon rows without any value", QByteArray("\"\";\n\"\";\n"), ','},
        {"a tab row whose second field is empty", QByteArray("a,b;c\t\"\"\n"), ','},
        {"a semicolon row whose second field is empty", QByteArray("x,y;\"\"\n"), ','},
        {"a tab file with a line of tabs", QByteArray("2)0\t\"\"\r\n\t\t\n1\t,"), '\t'},
    };
    for (const auto& c : cases) {
        const auto sheet = sheetFrom(c.csv);
        const QByteArray saved = sheet->csvContents();
        const auto again = sheetFrom(saved);
        // The saved text must be detected with the separator this case expects.
        EXPECT_EQ(again->csvForm().separator, c.separator) << c.name;
        // The loop covers every row of both sheets and the first 8 columns, which is wider than
        // any case here.
        for (int r = 0; r < std::max(sheet->rowCount(), again->rowCount()); ++r) {
            for (int col = 0; col < 8; ++col)
                EXPECT_EQ(valueAt(*again, r, col), valueAt(*sheet, r, col))
                    << c.name << " " << r << "," << col;
        }
        // A second save gives the same bytes, so the separator choice does not drift between
        // saves.
        EXPECT_EQ(again->csvContents(), saved) << c.name;
    }
    // A row of one value added to a tab file of one row.
    for (const char* csv : {"a\tb\n", "a;b\n"}) {
        const auto sheet = sheetFrom(csv);
        sheet->cellAtRow(1, 0)->setValue(QStringLiteral("c"));
        const auto again = sheetFrom(sheet->csvContents());
        EXPECT_EQ(valueAt(*again, 0, 0), QStringLiteral("a")) << csv;
        EXPECT_EQ(valueAt(*again, 0, 1), QStringLiteral("b")) << csv;
        EXPECT_EQ(valueAt(*again, 1, 0), QStringLiteral("c")) << csv;
    }
    // A form feed is a character of its field, not a line break.
    const auto sheet = sheetFrom("a\fb,c\nd,e\n");
    EXPECT_EQ(valueAt(*sheet, 0, 0), QStringLiteral("a\fb"));
    EXPECT_EQ(valueAt(*sheet, 0, 1), QStringLiteral("c"));
    EXPECT_EQ(valueAt(*sheet, 1, 0), QStringLiteral("d"));
    // Separators between quotation marks are not counted.
    EXPECT_EQ(CsvForm::detect("2,\"a\tb2\",5\n1,,\"5\tb\"\n").separator, ',');
    EXPECT_EQ(CsvForm::detect("x;\"a,b\";1\ny;\"c,d\";2\n").separator, ';');
}
