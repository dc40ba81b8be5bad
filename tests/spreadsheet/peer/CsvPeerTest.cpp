// Our CSV against Python's csv module: every file the sheet writes parses to
// its values there, and files in the common subset read alike in both.
#include <random>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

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
    python.start(QStringLiteral("python3"),
        QStringList {QStringLiteral("-c"), QString::fromUtf8(PythonReader)} + paths);
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    QList<Rows> files;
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
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QString randomText(std::mt19937& random, const QStringList& pieces, int maxLength)
{
    QString text;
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

TEST(CsvPeer, PythonReadsWhatWeWrite)
{
    if (!python3Available())
        GTEST_SKIP() << "python3 is not installed";
    const QStringList pieces = {"a", "B", " ", ",", "\"", "\n", "\r", "\r\n", "1", ".", "-", "%", "=", "\t",
        QString::fromUtf8("\xc3\xa9"), QString::fromUtf8("\xe2\x82\xac"), QString::fromUtf8("\xc2\xa0"),
        "x y"};
    std::mt19937 random(2024);
    QStringList paths;
    QList<std::shared_ptr<Spreadsheet>> sheets;
    for (int n = 0; n < 60; ++n) {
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
        const Pair box = sheet.contentBox();
        ASSERT_EQ(files[n].size(), box.y() + 1) << paths[n].toStdString();
        for (int r = 0; r <= box.y(); ++r) {
            // Each row runs to its own last value (an empty row to one empty
            // field) and ends with a comma: Python sees one more, empty field.
            const QStringList& fields = files[n][r];
            int width = box.x() + 1;
            while (width > 0 && sheet.cellWithinSheet(r, width - 1)->value().isEmpty())
                --width;
            ASSERT_EQ(fields.size(), std::max(width, 1) + 1) << paths[n].toStdString();
            EXPECT_EQ(fields.last(), QString());
            for (int c = 0; c <= box.x(); ++c)
                EXPECT_EQ(c < width ? fields[c] : QString(), sheet.cellWithinSheet(r, c)->value())
                    << paths[n].toStdString();
        }
    }
}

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
            csv += random() % 2 ? QStringLiteral("\n") : QStringLiteral("\r\n");
        }
        contents << csv.toUtf8();
        paths << writeFile(QStringLiteral("common%1.csv").arg(n), contents.last());
    }
    const QList<Rows> files = readWithPython(paths);
    ASSERT_EQ(files.size(), contents.size());
    for (qsizetype n = 0; n < contents.size(); ++n)
        EXPECT_EQ(sheettest::csvRows(contents[n]), files[n]) << contents[n].toStdString();
}
