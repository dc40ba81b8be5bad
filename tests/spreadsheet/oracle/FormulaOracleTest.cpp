// Formulas whose meaning LibreOffice shares, computed by LibreOffice headless
// and by our engine (through sheet_display, as the application opens a sheet):
// the results agree to six decimals.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "spreadsheet/Spreadsheet.h"
#include "support/TestEnvironment.h"

namespace {

// The data row both sheets start with, A1 to E1.
const char* const kData[] = {"3", "-2.5", "0.25", "10", "7"};

struct Case
{
    const char* ours;
    const char* libreOffice; // in LibreOffice's own syntax
};

const Case kCases[] = {
    // arithmetic
    {"1+2*3", "1+2*3"},
    {"(1+2)*3", "(1+2)*3"},
    {"7/2", "7/2"},
    {"100/7", "100/7"},
    {"2^10", "2^10"},
    {"2^0.5", "2^0.5"},
    {"2**-1", "2^-1"},
    {"-2^2", "-2^2"},
    {"2^3^2", "2^3^2"},
    {"10-4-3", "10-4-3"},
    {"1.5*4-0.25", "1.5*4-0.25"},
    {"-(3+4)*2", "-(3+4)*2"},
    {"2147483647+1", "2147483647+1"},
    {"65536*65536", "65536*65536"},
    {"A1*B1+C1", "A1*B1+C1"},
    {"D1/A1", "D1/A1"},
    {"(A1+B1)^2", "(A1+B1)^2"},
    {"E1-D1*2", "E1-D1*2"},
    {"-B1", "-B1"},
    // comparisons and logic
    {"1 != 2", "(1<>2)*1"},
    {"2 >= 2", "(2>=2)*1"},
    {"3 < 2", "(3<2)*1"},
    {"1 == 1", "(1=1)*1"},
    {"A1 = 3", "(A1=3)*1"},
    {"B1 <= -2.5", "(B1<=-2.5)*1"},
    {"C1 > 0.3", "(C1>0.3)*1"},
    {"1 and 0", "AND(1;0)*1"},
    {"1 or 0", "OR(1;0)*1"},
    {"not 0", "NOT(0)*1"},
    {"1 xor 1", "XOR(1;1)*1"},
    {"true or false", "OR(TRUE();FALSE())*1"},
    {"A1 > 2 and B1 < 0", "AND(A1>2;B1<0)*1"},
    // trigonometric and exponential functions
    {"SIN(1)", "SIN(1)"},
    {"COS(2)", "COS(2)"},
    {"TAN(0.5)", "TAN(0.5)"},
    {"ASIN(0.5)", "ASIN(0.5)"},
    {"ACOS(0.5)", "ACOS(0.5)"},
    {"ATAN(2)", "ATAN(2)"},
    {"ATAN(1)*4", "ATAN(1)*4"},
    {"SINH(1)", "SINH(1)"},
    {"COSH(1)", "COSH(1)"},
    {"TANH(0.5)", "TANH(0.5)"},
    {"EXP(1)", "EXP(1)"},
    {"EXP(D1)", "EXP(D1)"},
    {"LOG(1000)", "LOG(1000)"},
    {"LOG(2)", "LOG(2)"},
    {"SQRT(2)", "SQRT(2)"},
    {"SQRT(A1+1)", "SQRT(A1+1)"},
    {"SQR(A1)", "A1^2"},
    {"SQR(B1-1)", "(B1-1)^2"},
    {"SIN(1)^2 + COS(1)^2", "SIN(1)^2+COS(1)^2"},
    {"EXP(LOG(100))", "EXP(LOG(100))"},
    {"2 SQRT(4)", "2*SQRT(4)"},
    // ranges of numbers
    {"SUM(A1:E1)", "SUM(A1:E1)"},
    {"SUM(A1:E1)/5", "SUM(A1:E1)/5"},
    {"AVERAGE(A1:E1)", "AVERAGE(A1:E1)"},
    {"MAX(A1:E1)", "MAX(A1:E1)"},
    {"MIN(A1:E1)", "MIN(A1:E1)"},
    {"COUNT(A1:E1)", "COUNT(A1:E1)"},
    {"SQRT(SUM(A1:E1))", "SQRT(SUM(A1:E1))"},
    {"SUM(A1:C1)*SUM(D1:E1)", "SUM(A1:C1)*SUM(D1:E1)"},
    // conditionals with numeric branches
    {"IF(A1 > 2, A1 * 1.5, 0)", "IF(A1>2;A1*1.5;0)"},
    {"IF(B1 > 0, 1, -1)", "IF(B1>0;1;-1)"},
    {"IF(1, IF(0, 1, 2), 3) + 1", "IF(1;IF(0;1;2);3)+1"},
    {"IF(C1 < 1, SQRT(D1), 0)", "IF(C1<1;SQRT(D1);0)"},
};

QByteArray quoted(const QByteArray& field)
{
    QByteArray escaped = field;
    escaped.replace("\"", "\"\"");
    return '"' + escaped + '"';
}

// Column A of a CSV text from row 2 on, read as numbers ("," or "." as the
// decimal point); NaN where a field is no number.
std::vector<double> firstColumn(const QByteArray& csv)
{
    std::vector<double> values;
    const QList<QByteArray> lines = csv.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray field = lines[i].trimmed();
        if (field.startsWith('"'))
            field = field.mid(1, field.indexOf('"', 1) - 1);
        else
            field = field.left(field.indexOf(',') < 0 ? field.size() : field.indexOf(','));
        if (lines[i].isEmpty() && i == lines.size() - 1)
            break;
        field.replace(',', '.');
        bool ok = false;
        const double value = field.toDouble(&ok);
        values.push_back(ok ? value : std::nan(""));
    }
    return values;
}

// Every row of a CSV text of numbers (no quoted commas) as numbers, NaN for
// a field that is none.
std::vector<std::vector<double>> numbers(const QByteArray& csv)
{
    std::vector<std::vector<double>> rows;
    for (const QByteArray& line : csv.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        std::vector<double>& row = rows.emplace_back();
        for (QByteArray field : line.trimmed().split(',')) {
            bool ok = false;
            const double value = field.replace('"', "").toDouble(&ok);
            row.push_back(ok ? value : std::nan(""));
        }
    }
    return rows;
}

// Converts the CSV file with LibreOffice headless, its formulas evaluated, and
// answers what it writes (every number in full); empty when it failed.
QByteArray convertWithLibreOffice(const QDir& folder, const QString& inputPath);

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

QByteArray convertWithLibreOffice(const QDir& folder, const QString& inputPath)
{
    const QString out = folder.filePath(QStringLiteral("out"));
    run(QStringLiteral("soffice"),
        {QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(folder.filePath(QStringLiteral("profile"))).toString(),
            QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("--infilter=CSV:44,34,76,1,,1033,false,true,false,false,false,-1,true"),
            QStringLiteral("--convert-to"),
            QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,false"),
            QStringLiteral("--outdir"), out, inputPath});
    QFile output(QDir(out).filePath(QFileInfo(inputPath).fileName()));
    if (!output.open(QIODevice::ReadOnly))
        return {};
    return output.readAll();
}

} // namespace

// A sheet as a user keeps one, a few thousand rows of amounts with running
// sums, averages over whole columns, IFs with comparisons, references to the
// row above and divisions whose results show rounded: every cell we show is
// LibreOffice's number as the display rounds it (2 decimals).
TEST(FormulaOracle, RunningSheetShowsWhatLibreOfficeComputes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const QDir folder(testsupport::tempFolder());
    constexpr int rows = 3000;
    std::mt19937 random(62);
    // Each column: ours, then LibreOffice's; "#" stands for the row, "@" for
    // the row above, "$N" for the last row.
    const struct
    {
        const char* ours;
        const char* libreOffice;
    } columns[] = {
        {"=A#/7", "=A#/7"},
        {"=SUM(B$1:B#)", "=SUM(B$1:B#)"},
        {"=IF(B# > 10, B# * 1.5, B# - 1)", "=IF(B#>10;B#*1.5;B#-1)"},
        {"=C@ + D# / 3", "=C@+D#/3"},
        {"=AVERAGE(B$1:B$N)", "=AVERAGE(B$1:B$N)"},
        {"=IF(A# != A@, (C# - C@) / (A# + 2000), 0)", "=IF(A#<>A@;(C#-C@)/(A#+2000);0)"},
        {"=SUM(A$1:A#) / 3 - C# * 7 / 3", "=SUM(A$1:A#)/3-C#*7/3"},
    };
    const auto expand = [&](const char* formula, int row) {
        QByteArray text(formula);
        text.replace("$N", QByteArray::number(rows));
        text.replace("#", QByteArray::number(row));
        text.replace("@", QByteArray::number(std::max(row - 1, 1)));
        return text;
    };
    QByteArray ours;
    QByteArray peer;
    for (int r = 1; r <= rows; ++r) {
        const QByteArray amount = QByteArray::number(int(random() % 200001) - 100000) + '.'
            + QByteArray::number(int(random() % 90) + 10);
        ours += amount;
        peer += amount;
        for (const auto& column : columns) {
            ours += ',' + quoted(expand(column.ours, r));
            peer += ',' + quoted(expand(column.libreOffice, r));
        }
        ours += '\n';
        peer += '\n';
    }
    const QString oursPath = folder.filePath(QStringLiteral("running-ours.csv"));
    const QString peerPath = folder.filePath(QStringLiteral("running-peer.csv"));
    for (const auto& [path, bytes] : {std::pair(oursPath, ours), std::pair(peerPath, peer)}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const auto shown = numbers(run(QStringLiteral(FOLIVANT_SHEET_DISPLAY), {oursPath}));
    const auto computed = numbers(convertWithLibreOffice(folder, peerPath));
    ASSERT_EQ(shown.size(), size_t(rows));
    ASSERT_EQ(computed.size(), size_t(rows));
    int differing = 0;
    for (int r = 0; r < rows; ++r) {
        ASSERT_EQ(shown[size_t(r)].size(), std::size(columns) + 1) << "row " << r + 1;
        for (size_t c = 0; c < shown[size_t(r)].size(); ++c) {
            const double value = computed[size_t(r)][c];
            const double ours = shown[size_t(r)][c];
            // Within the rounding to 2 decimals, and a hair for the tie.
            if (!(std::abs(ours - value) <= 0.005 + 1e-9 * std::abs(value)) && ++differing <= 10)
                ADD_FAILURE() << "row " << r + 1 << " column " << char('A' + c) << ": ours " << ours
                              << ", LibreOffice " << value;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(FormulaOracle, AgreesWithLibreOffice)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const QDir folder(testsupport::tempFolder());
    const size_t count = std::size(kCases);

    // Ours: the sheet saved with its sidecar, formulas shown with 8 decimals.
    const QString oursPath = folder.filePath(QStringLiteral("ours.csv"));
    {
        auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(oursPath));
        for (int c = 0; c < 5; ++c)
            sheet->cellAtRow(0, c)->setValue(QString::fromLatin1(kData[c]));
        for (size_t i = 0; i < count; ++i) {
            Cell* cell = sheet->cellAtRow(int(i) + 1, 0);
            cell->setValue(QLatin1Char('=') + QString::fromLatin1(kCases[i].ours));
            cell->setDecimals(8);
        }
        ASSERT_TRUE(sheet->save(sheet->fileURL(), platform::PlatformDocument::SaveOperation::ForCreating));
    }
    const std::vector<double> ours = firstColumn(run(QStringLiteral(FOLIVANT_SHEET_DISPLAY), {oursPath}));

    // LibreOffice: the same sheet in its syntax, its formulas evaluated on import.
    QByteArray csv;
    for (int c = 0; c < 5; ++c)
        csv += QByteArray(kData[c]) + (c < 4 ? "," : "\n");
    for (const Case& c : kCases)
        csv += quoted(QByteArray("=") + c.libreOffice) + "\n";
    const QString inputPath = folder.filePath(QStringLiteral("peer.csv"));
    QFile input(inputPath);
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(csv);
    input.close();
    const std::vector<double> peer = firstColumn(convertWithLibreOffice(folder, inputPath));

    ASSERT_GE(ours.size(), count);
    ASSERT_GE(peer.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_FALSE(std::isnan(ours[i])) << kCases[i].ours;
        EXPECT_NEAR(ours[i], peer[i], 1e-6) << kCases[i].ours << " against " << kCases[i].libreOffice;
    }
}

namespace {

// A formula of ours in LibreOffice's syntax.
QByteArray inLibreOfficeSyntax(QByteArray value)
{
    if (!value.startsWith('='))
        return value;
    value.replace("!=", "<>").replace("==", "=").replace("COUNT(", "COUNTA(").replace(',', ';');
    return value;
}

// Whether two readings agree: both failed (no number), or both numbers the
// same as a display rounding to 2 decimals shows them.
bool agree(double ours, double peer)
{
    if (std::isnan(ours) || std::isnan(peer))
        return std::isnan(ours) && std::isnan(peer);
    return std::abs(ours - peer) <= 0.005 + 1e-9 * std::abs(peer);
}

} // namespace

// A small ledger as a household keeps one: divisions guarded by IF, a row
// whose formula fails with the running totals, MAX, MIN and AVERAGE below
// it, amounts of many digits, sums of tenths compared for equality, and
// rows deleted from under its totals. Saved and read again, every value we
// show is what LibreOffice computes from the same saved file.
TEST(FormulaOracle, LedgerAfterDeletesShowsWhatLibreOfficeComputes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const QDir folder(testsupport::tempFolder());
    constexpr int rows = 40;
    const char* const amounts[] = {"0", "12.5", "-3", "0.123456789012", "-2.148817396008", "0.1",
        "-0.000000001234", "1234.5678901234", "0", "7"};
    // "#" stands for the row; row 10's E fails.
    const char* const columns[] = {"=IF(A#!=0,100/A#,0)", "=IF(A#>0,5/A#,-1)", "=A#*1000000000", "=A#+1",
        "=SUM(E$1:E#)", "=MAX(E$1:E#)", "=MIN(E$1:E#)", "=AVERAGE(E$1:E#)", "=COUNT(E$1:E#)", "0.1",
        "=IF(SUM(K$1:K$10)==1,1,0)", "=IF(0.1*A#+0.2*A#==0.3*A#,1,0)", "=SUM(K$1:K$10)-1"};
    const auto field
        = [](const QByteArray& value) { return value.contains(',') ? '"' + value + '"' : value; };
    QByteArray csv;
    for (int r = 1; r <= rows; ++r) {
        csv += amounts[(r - 1) % std::size(amounts)];
        for (const char* column : columns) {
            QByteArray value
                = r == 10 && QByteArray(column) == "=A#+1" ? QByteArray("=1/0") : QByteArray(column);
            csv += ',' + field(value.replace('#', QByteArray::number(r)));
        }
        csv += '\n';
    }
    // The totals: of a range losing its last row, of one losing a middle
    // row, and references to both rows deleted.
    csv += "=SUM(A1:A40),=A40*2,=A3+1,=SUM(B1:B40),=SUM(E1:E9)";
    for (size_t c = 4; c < std::size(columns); ++c)
        csv += ",1";
    csv += '\n';
    const QString oursPath = folder.filePath(QStringLiteral("ledger.csv"));
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(oursPath));
    ASSERT_TRUE(sheet->loadFromContents(csv, QStringLiteral("csv"), nullptr));
    // Ten tenths less one is 0 at 15 digits, and shows so.
    EXPECT_EQ(sheet->cellWithinSheet(5, 13)->displayValue(sheet.get()), QStringLiteral("0.00"));
    sheet->deleteRowAt(39);
    sheet->deleteRowAt(2);
    const int kept = rows - 1;
    EXPECT_EQ(sheet->cellWithinSheet(kept - 1, 1)->value(), QStringLiteral("=#REF!*2"));
    EXPECT_EQ(sheet->cellWithinSheet(kept - 1, 0)->value(), QStringLiteral("=SUM(A1:A38)"));
    QFile saved(oursPath);
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    saved.write(sheet->csvContents());
    saved.close();

    QByteArray peer;
    for (int r = 0; r < kept; ++r) {
        for (int c = 0; c <= int(std::size(columns)); ++c)
            peer += (c ? "," : "")
                + field(inLibreOfficeSyntax(sheet->cellWithinSheet(r, c)->value().toUtf8()));
        peer += '\n';
    }
    const QString peerPath = folder.filePath(QStringLiteral("ledger-peer.csv"));
    QFile peerFile(peerPath);
    ASSERT_TRUE(peerFile.open(QIODevice::WriteOnly));
    peerFile.write(peer);
    peerFile.close();

    const auto shown = numbers(run(QStringLiteral(FOLIVANT_SHEET_DISPLAY), {oursPath}));
    const auto computed = numbers(convertWithLibreOffice(folder, peerPath));
    ASSERT_EQ(shown.size(), size_t(kept));
    ASSERT_EQ(computed.size(), size_t(kept));
    int differing = 0;
    int failed = 0;
    for (int r = 0; r < kept; ++r) {
        ASSERT_GE(computed[size_t(r)].size(), std::size(columns) + 1) << "row " << r + 1;
        ASSERT_GE(shown[size_t(r)].size(), std::size(columns) + 1) << "row " << r + 1;
        for (size_t c = 0; c <= std::size(columns); ++c) {
            const double ours = shown[size_t(r)][c];
            const double value = computed[size_t(r)][c];
            failed += std::isnan(value) ? 1 : 0;
            if (!agree(ours, value) && ++differing <= 20)
                ADD_FAILURE() << "row " << r + 1 << " column " << char('A' + c) << ": ours " << ours
                              << ", LibreOffice " << value << " ("
                              << sheet->cellWithinSheet(r, int(c))->value().toStdString() << ")";
        }
    }
    EXPECT_EQ(differing, 0);
    // The failures the ledger is made to hold, judged as such by LibreOffice:
    // the bad row and the running totals, MAX, MIN and AVERAGE from it on,
    // and the two references to deleted rows.
    EXPECT_EQ(failed, 1 + 4 * 30 + 2);
}
