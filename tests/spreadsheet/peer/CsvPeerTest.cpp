// Our CSV against Python's csv module: every file the sheet writes parses to
// its values there, and files in the common subset read alike in both.
#include <random>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "../SheetTestSupport.h"

namespace {

using Rows = QList<QStringList>;

// Reads every file named on the command line with csv.reader and prints
// their rows as one JSON array.
const char* const PythonReader = R"(
import csv, io, json, sys
result = []
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        text = f.read().decode('utf-8')
    result.append(list(csv.reader(io.StringIO(text, newline=''))))
sys.stdout.write(json.dumps(result))
)";

QList<Rows> readWithPython(const QStringList& paths)
{
    QProcess python;
    // The paths follow the script after -c, so Python sees them as sys.argv[1:] in the same order,
    // and the n-th entry of the result belongs to paths[n]; one process reads every file at once.
    python.start(QStringLiteral("python3"),
        QStringList {QStringLiteral("-c"), QString::fromUtf8(PythonReader)} + paths);
    // On a timeout of two minutes or a nonzero exit, a failure is recorded and an empty list comes
    // back, so each caller's size assertion stops the test before it indexes into the list.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    QList<Rows> files;
    // Output that is not a JSON array gives an empty array here, and so no files; csv.reader
    // yields only strings, so toString keeps every field as Python read it.
    for (const QJsonValue& file : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        Rows rows;
        for (const QJsonValue& row : file.toArray()) {
            QStringList fields;
            for (const QJsonValue& field : row.toArray())
                fields << field.toString();
            rows << fields;
        }
        files << rows;
    }
    return files;
}

QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(testsupport::tempFolder()).filePath(name);
    QFile file(path);
    // The open result is not looked at; the QFile destructor closes the file, so the bytes are on
    // disk once the path is returned, and a second call with the same name replaces the file.
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The length counts pieces, not characters: with maxLength 6 the text holds 0 to 6 pieces, and
// pieces such as "\r\n" or "x y" make it longer than that count.
QString randomText(std::mt19937& random, const QStringList& pieces, int maxLength)
{
    QString text;
    // The modulus of maxLength + 1 includes both ends, so an empty text comes out about once in
    // maxLength + 1 draws.
    const int length = int(random() % (maxLength + 1));
    for (int k = 0; k < length; ++k)
        text += pieces[int(random() % pieces.size())];
    return text;
}

bool python3Available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
}

} // namespace

// Sixty random sheets of 1 to 8 rows and columns are written with csvContents and read back by
// Python in a single run; each value must come back unchanged, and each row must show its trailing
// comma.
TEST(CsvPeer, PythonReadsWhatWeWrite)
{
    if (!python3Available())
        GTEST_SKIP() << "python3 is not installed";
    // Commas, quotation marks, CR, LF and CRLF force quoting; blanks, tabs, a non-breaking space
    // and multibyte characters test that values are kept byte for byte.
    const QStringList pieces = {"a", "B", " ", ",", "\"", "\n", "\r", "\r\n", "1", ".", "-", "%", "=", "\t",
        QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("\xe2\x82\xac"), QString::fromUtf8("\xc2\xa0"),
        "x y"};
    // A fixed seed gives the same sheets on every run, so any failure can be repeated.
    std::mt19937 random(2024);
    QStringList paths;
    QList<std::shared_ptr<Spreadsheet>> sheets;
    for (int n = 0; n < 60; ++n) {
        // The sheet is never saved here, because its bytes come from csvContents, so the path need
        // not exist.
        auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(QStringLiteral("/nonexistent/s.csv")));
        const int rows = 1 + int(random() % 8);
        const int columns = 1 + int(random() % 8);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c)
                sheet->cellAtRow(r, c)->setValue(randomText(random, pieces, 6));
        }
        paths << writeFile(QStringLiteral("ours%1.csv").arg(n), sheet->csvContents());
        sheets << sheet;
    }
    const QList<Rows> files = readWithPython(paths);
    ASSERT_EQ(files.size(), sheets.size());
    for (qsizetype n = 0; n < sheets.size(); ++n) {
        Spreadsheet& sheet = *sheets[n];
        // Judging by the +1 uses below, x() and y() are the last column and row indices that hold
        // content, so Python must report y() + 1 rows.
        const Pair box = sheet.contentBox();
        ASSERT_EQ(files[n].size(), box.y() + 1) << paths[n].toStdString();
        for (int r = 0; r <= box.y(); ++r) {
            // Each row runs to its own last value (an empty row to one empty
            // field) and ends with a comma: Python sees one more, empty field.
            const QStringList& fields = files[n][r];
            int width = box.x() + 1;
            // Width drops trailing empty cells. For example, values "a", "", "b", "" with x() of 3
            // give width 3 and 4 Python fields; an empty row gives width 0 and max(0, 1) + 1 = 2
            // fields.
            while (width > 0 && sheet.cellWithinSheet(r, width - 1)->value().isEmpty())
                --width;
            ASSERT_EQ(fields.size(), std::max(width, 1) + 1) << paths[n].toStdString();
            EXPECT_EQ(fields.last(), QString());
            // Cells past the width must be empty, which matches Python giving them no field at
            // all.
            for (int c = 0; c <= box.x(); ++c)
                EXPECT_EQ(c < width ? fields[c] : QString(), sheet.cellWithinSheet(r, c)->value())
                    << paths[n].toStdString();
        }
    }
}

// A set of 120 files is built only from forms both readers accept, and sheettest::csvRows must
// produce the same rows that Python's csv.reader does.
TEST(CsvPeer, CommonFilesReadAlike)
{
    if (!python3Available())
        GTEST_SKIP() << "python3 is not installed";
    // Unquoted fields without commas, quotation marks at their start, line
    // breaks or blanks at their ends; quoted fields holding anything.
    const QStringList plain
        = {"a", "Z", "1", ".", "-", "=", "%", "$", QString::fromUtf8("\xc3\xa9"), "x\"y", "a b"};
    const QStringList quoted
        = {"a", " ", ",", "\"", "\n", "\r\n", "\r", "1", QString::fromUtf8("\xe2\x82\xac"), "\t"};
    std::mt19937 random(77);
    QStringList paths;
    QList<QByteArray> contents;
    for (int n = 0; n < 120; ++n) {
        QString csv;
        const int rows = 1 + int(random() % 10);
        for (int r = 0; r < rows; ++r) {
            const int fields = 1 + int(random() % 7);
            for (int f = 0; f < fields; ++f) {
                if (f > 0)
                    csv += u',';
                const bool last = f == fields - 1;
                // About one field in three is quoted. Doubling its quotation marks keeps a quote
                // piece inside the field instead of ending it.
                if (random() % 3 == 0) {
                    QString value = randomText(random, quoted, 5);
                    value.replace(u'"', QStringLiteral("\"\""));
                    csv += u'"' + value + u'"';
                } else {
                    QString value = randomText(random, plain, 4);
                    // A field must not begin with a quotation mark, nor may a
                    // row end in an empty field or be a blank line.
                    while (value.startsWith(u'"') || value.startsWith(u' ') || value.endsWith(u' ')
                        || (last && value.isEmpty()))
                        value = randomText(random, plain, 4);
                    csv += value;
                }
            }
            // The line ending is chosen per row, so one file can mix LF and CRLF.
            csv += random() % 2 ? QStringLiteral("\n") : QStringLiteral("\r\n");
        }
        // The bytes are kept so that our parser reads exactly what Python read from disk.
        contents << csv.toUtf8();
        paths << writeFile(QStringLiteral("common%1.csv").arg(n), contents.last());
    }
    const QList<Rows> files = readWithPython(paths);
    ASSERT_EQ(files.size(), contents.size());
    for (qsizetype n = 0; n < contents.size(); ++n)
        EXPECT_EQ(sheettest::csvRows(contents[n]), files[n]) << contents[n].toStdString();
}

// Python's csv module writes each file in another program's form (encoding,
// separator, line ending, blank rows, rows of several widths); after one
// edit the sheet writes back exactly what Python writes for the edited rows.
TEST(CsvPeer, OtherProgramsFilesKeepTheirFormAfterAnEdit)
{
    if (!python3Available())
        GTEST_SKIP() << "python3 is not installed";
    // The codec names are Python codec names. Python's utf-16 and utf-8-sig codecs put a
    // byte-order mark at the start, so those files begin with one.
    struct Case
    {
        const char* name;
        const char* codec;
        const char* separator;
        const char* ending;
        QList<QStringList> rows;
        QString edit = QStringLiteral("\u00C9dith"); // replaces the first value of the second row
    };
    const QString japanese = QStringLiteral("\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3067\u3059");
    // The shift_jis case sets its own edit, and the others use the default. Each case needs at
    // least two rows, because the edit goes to row 1.
    const std::vector<Case> cases = {
        {"utf16.csv", "utf-16", ",", "\r\n",
            {{"Name", "City"}, {"M\u00FCller", "K\u00F6ln"}, {"Zo\u00EB", "\u6771\u4EAC"}}},
        {"cp1252.csv", "cp1252", ",", "\n",
            {{"Name", "Price"}, {"M\u00FCller", "\u20AC5"}, {"\u00C6r\u00F8", "\u201Cq\u201D"}}},
        {"excel.csv", "utf-8-sig", ",", "\r\n", {{"a", "b"}, {"\u00FC", "c"}}},
        {"semicolon.csv", "utf-8", ";", "\r\n", {{"a", "b", "O'Brien, Pat"}, {"x", "y", "z"}}},
        {"tab.csv", "utf-8", "\t", "\n", {{"a", "b"}, {"x,y", "z"}}},
        {"blank.csv", "utf-8", ",", "\r\n", {{"a", "b"}, {"c", "d"}, {}, {"e", "f"}}},
        {"ragged.csv", "utf-8", ",", "\n", {{"a", "b", "c"}, {"d"}, {"e", "f"}}},
        {"emptylast.csv", "utf-8", ",", "\n", {{"a", "b", "c"}, {"d", "e", ""}, {"g", "h", "i"}}},
        {"cr.csv", "utf-8", ",", "\r", {{"a", "b"}, {"c", "d"}}},
        {"shiftjis.csv", "shift_jis", ",", "\r\n",
            {{japanese, japanese + QStringLiteral("\u3002")}, {japanese, QStringLiteral("\u6771\u4EAC")}},
            QStringLiteral("\u65E5\u672C")},
    };
    // Each spec's rows go through csv.writer with the given separator and line ending, and the
    // result is encoded with the spec's codec and written as raw bytes, so Python decides every
    // byte.
    const char* const writer = R"(
import csv, io, json, sys
for spec in json.load(open(sys.argv[1], encoding='utf-8')):
    out = io.StringIO(newline='')
    w = csv.writer(out, delimiter=spec['separator'], lineterminator=spec['ending'])
    for row in spec['rows']:
        w.writerow(row)
    open(spec['path'], 'wb').write(out.getvalue().encode(spec['codec']))
)";
    QJsonArray specs;
    const QString folder = testsupport::tempFolder();
    for (const Case& c : cases) {
        // Each case yields two specs: the original and the same rows with the edit under the
        // ".expected" suffix. Both are written in one Python run.
        QList<QStringList> edited = c.rows;
        edited[1][0] = c.edit;
        for (const auto& [suffix, rows] : {std::pair {"", c.rows}, std::pair {".expected", edited}}) {
            QJsonArray rowArray;
            for (const QStringList& row : rows)
                rowArray.append(QJsonArray::fromStringList(row));
            specs.append(QJsonObject {
                {"path", folder + QLatin1Char('/') + QLatin1String(c.name) + QLatin1String(suffix)},
                {"codec", c.codec}, {"separator", c.separator}, {"ending", c.ending}, {"rows", rowArray}});
        }
    }
    // The specs pass to Python through a JSON file, because toJson writes UTF-8, which matches how
    // the script opens the file.
    const QString specPath = writeFile(QStringLiteral("specs.json"), QJsonDocument(specs).toJson());
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(writer), specPath});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    // A file that fails to open is recorded as a failure and returns empty bytes, so that case's
    // comparisons fail while the other cases still run.
    const auto readFile = [&](const QString& name) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = readFile(QLatin1String(c.name));
        // Only the fields Python wrote are checked. The empty row of blank.csv has none, and the
        // short rows of ragged.csv check only their own width.
        const auto sheet = sheettest::sheetFrom(original);
        for (qsizetype r = 0; r < c.rows.size(); ++r) {
            for (qsizetype f = 0; f < c.rows[r].size(); ++f)
                EXPECT_EQ(sheettest::valueAt(*sheet, int(r), int(f)), c.rows[r][f]) << r << "," << f;
        }
        // Unchanged, the sheet writes the file as it was.
        EXPECT_EQ(sheet->csvContents().toHex(' '), original.toHex(' '));
        // The expected bytes are Python's output for the edited rows in the same codec, separator
        // and ending, so any change in form shows up as a byte difference.
        sheet->cellAtRow(1, 0)->setValue(c.edit);
        // toHex(' ') prints a mismatch byte by byte, which makes a lost mark, separator or line
        // ending easy to see.
        EXPECT_EQ(sheet->csvContents().toHex(' '),
            readFile(QLatin1String(c.name) + QLatin1String(".expected")).toHex(' '));
    }
}

// LibreOffice's Unicode CSV export (UTF-16 with a mark): the sheet reads
// it, and after an edit LibreOffice reads the file back as UTF-16 with every
// value in its place.
TEST(CsvPeer, LibreOfficesUnicodeExportComesBackAfterAnEdit)
{
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString folder = testsupport::tempFolder();
    // Each run uses a profile kept under the temp folder and an optional input filter, and waits
    // up to four minutes. The exit code is not checked, so a missing output is caught when the
    // file is opened afterwards.
    const auto convert = [&](const QString& input, const QString& filter, const QString& outFolder,
                             const QString& inFilter) {
        QProcess process;
        QStringList arguments = {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString()};
        if (!inFilter.isEmpty())
            arguments << QStringLiteral("--infilter=") + inFilter;
        arguments << QStringLiteral("--convert-to") << filter << QStringLiteral("--outdir") << outFolder
                  << input;
        process.start(office, arguments);
        EXPECT_TRUE(process.waitForFinished(240000));
    };
    // The exports go to their own folders because an export keeps the input's base name. Writing
    // into folder itself would overwrite people.csv, the source.
    QDir().mkpath(folder + QStringLiteral("/unicode"));
    QDir().mkpath(folder + QStringLiteral("/back"));
    const QString source = writeFile(QStringLiteral("people.csv"),
        QStringLiteral("Name,City\nM\u00FCller,K\u00F6ln\nZo\u00EB,\u6771\u4EAC\n").toUtf8());
    // The UTF-8 source is read with the first filter and exported with the option string that the
    // check at 699 requires to start with FF FE.
    convert(source, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,65535,1"),
        folder + QStringLiteral("/unicode"), QStringLiteral("CSV:44,34,76"));
    QFile exported(folder + QStringLiteral("/unicode/people.csv"));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray unicode = exported.readAll();
    exported.close();
    ASSERT_TRUE(unicode.startsWith("\xFF\xFE")) << unicode.toHex().toStdString();

    const auto sheet = sheettest::sheetFrom(unicode);
    EXPECT_EQ(sheettest::valueAt(*sheet, 1, 1), QStringLiteral("K\u00F6ln"));
    EXPECT_EQ(sheettest::valueAt(*sheet, 2, 1), QStringLiteral("\u6771\u4EAC"));
    sheet->cellAtRow(1, 0)->setValue(QStringLiteral("\u00C9dith"));
    const QByteArray saved = sheet->csvContents();
    // After the edit, the sheet must keep the FF FE mark it read, so the file is written back in
    // the form it came in.
    EXPECT_TRUE(saved.startsWith("\xFF\xFE")) << saved.toHex().toStdString();
    const QString edited = writeFile(QStringLiteral("edited.csv"), saved);

    convert(edited, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
        folder + QStringLiteral("/back"), QStringLiteral("CSV:44,34,65535"));
    // readWithPython decodes UTF-8, so the second export must be UTF-8 for the rows to match;
    // otherwise the script exits with an error and the size check fails.
    const QList<Rows> files = readWithPython({folder + QStringLiteral("/back/edited.csv")});
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0],
        Rows({{"Name", "City"}, {QStringLiteral("\u00C9dith"), QStringLiteral("K\u00F6ln")},
            {QStringLiteral("Zo\u00EB"), QStringLiteral("\u6771\u4EAC")}}));
}
