// Documents printed as the file property screen prints them, through the
// print panel, read back with pdfinfo and pdftotext.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/DocumentScreens.h"
#include "core/Context.h"
#include "core/PhotoDocument.h"
#include "core/TextDocument.h"
#include "core_ui/DocumentPrinter.h"
#include "core_ui/TextDocumentRenderer.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/PrintInteractionController.h"

using testsupport::programOutput;

namespace {

int pdfPages(const QString& pdf)
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^Pages:\\s*(\\d+)"), QRegularExpression::MultilineOption)
              .match(programOutput(QStringLiteral("pdfinfo"), {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

struct Word
{
    int page;
    QRectF box;
    QString text;
};

// Every word of the PDF with its box, in reading order (pdftotext -bbox).
QList<Word> pdfWords(const QString& pdf)
{
    const QString html
        = programOutput(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QList<Word> words;
    int page = -1;
    static const QRegularExpression tag(
        QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (QRegularExpressionMatchIterator it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        words.append({page, QRectF(topLeft, bottomRight), match.captured(5)});
    }
    return words;
}

class DocumentPrinterTest : public ::testing::Test
{
protected:
    void SetUp() override { DocumentScreens::registerStandardScreens(); }
    void TearDown() override
    {
        platform::PrintInteractionController::setPanelHook({});
        Context::setCurrent(nullptr);
    }

    // The A4 printable rectangle, in points, of the printers below.
    static QRect a4Printable()
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        return printer.pageLayout().paintRectPoints();
    }

    // Prints through the panel (accepted, to an A4 PDF file); answers
    // whether the job completed.
    bool printThroughPanel(const std::shared_ptr<Document>& document, const QString& pdf)
    {
        int panels = 0;
        platform::PrintInteractionController::setPanelHook([&](QPrinter& printer) {
            ++panels;
            EXPECT_EQ(printer.docName(), document->localizedName());
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            printer.setPageSize(QPageSize(QPageSize::A4));
            return true;
        });
        bool completed = false;
        EXPECT_TRUE(DocumentPrinter::print(
            document, nullptr, nullptr, [&](bool done, const platform::Error&) { completed = done; }));
        EXPECT_EQ(panels, 1);
        return completed;
    }

    std::shared_ptr<TextDocument> plainText(const QString& text)
    {
        auto document = std::make_shared<TextDocument>(
            QUrl::fromLocalFile(QDir(testsupport::documentsFolder()).filePath(QStringLiteral("Letter.txt"))));
        document->setText(text);
        return document;
    }
};

QString numberedLines(int count, int from = 1)
{
    QStringList lines;
    for (int i = from; i < from + count; ++i)
        lines.append(QStringLiteral("Line%1 of the letter").arg(i, 4, 10, QLatin1Char('0')));
    return lines.join(QLatin1Char('\n'));
}

// The words each line of numberedLines gives, in order.
QStringList wordsOf(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

TEST_F(DocumentPrinterTest, PlainTextPrintsEveryLineOnceInsideTheMargins)
{
    const QRect printable = a4Printable();
    // The lines one page holds: the first count that needs a second page, less one.
    int perPage = 0;
    {
        TextDocumentRenderer renderer;
        renderer.setPrintableRect(printable);
        for (int lines = 1; lines < 200 && perPage == 0; ++lines) {
            Context::current()->setDocument(plainText(numberedLines(lines)));
            if (renderer.numberOfPages() == 2)
                perPage = lines - 1;
        }
    }
    ASSERT_GT(perPage, 20);

    const QString folder = testsupport::tempFolder();
    // Two texts exactly one and two pages' worth of lines, one line more, and
    // wrapped lines with a word wider than the page.
    const QString wrapped = numberedLines(perPage) + QLatin1Char('\n')
        + QStringLiteral("alpha beta gamma delta ").repeated(40) + QLatin1Char('\n')
        + QStringLiteral("W").repeated(300) + QLatin1Char('\n') + numberedLines(perPage, 9000);
    const struct
    {
        QString text;
        int pages;
    } cases[] = {
        {QString(), 0},
        {numberedLines(perPage), 1},
        {numberedLines(2 * perPage), 2},
        {numberedLines(2 * perPage + 1), 3},
        {wrapped, -1},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index);
        const QString pdf = folder + QStringLiteral("/letter%1.pdf").arg(index++);
        auto document = plainText(c.text);
        const bool completed = printThroughPanel(document, pdf);
        EXPECT_EQ(Context::current()->document(), document);
        if (c.pages == 0) {
            EXPECT_FALSE(completed);
            EXPECT_FALSE(QFile::exists(pdf));
            continue;
        }
        ASSERT_TRUE(completed);
        const int pages = pdfPages(pdf);
        if (c.pages > 0)
            EXPECT_EQ(pages, c.pages);
        else
            EXPECT_GT(pages, 2);

        const QList<Word> words = pdfWords(pdf);
        QStringList printed;
        QString joined;
        const QRectF area = QRectF(printable).adjusted(10, 10, -10, -10).adjusted(-0.5, -0.5, 0.5, 0.5);
        for (const Word& word : words) {
            EXPECT_TRUE(area.contains(word.box))
                << "in the margin: " << word.text.toStdString() << " on page " << word.page;
            EXPECT_LT(word.page, pages);
            printed.append(word.text);
        }
        // Every line once, in order: the long word may come out in pieces.
        const QStringList expected = wordsOf(c.text);
        EXPECT_EQ(printed.join(QString()), expected.join(QString()));
        if (!c.text.contains(QStringLiteral("WWW")))
            EXPECT_EQ(printed, expected);
    }
}

TEST_F(DocumentPrinterTest, EachKindPrintsThroughItsRenderer)
{
    const QString folder = testsupport::documentsFolder();
    const QString out = testsupport::tempFolder();

    // A rich text through the rich text renderer.
    auto rich = std::make_shared<TextDocument>(QUrl::fromLocalFile(testfiles::makeFile(
        folder, QStringLiteral("Notes.rtf"), "{\\rtf1\\ansi {\\b Bold} notes\\par Second paragraph\\par}")));
    ASSERT_TRUE(rich->open());
    ASSERT_TRUE(printThroughPanel(rich, out + QStringLiteral("/rich.pdf")));
    EXPECT_EQ(pdfPages(out + QStringLiteral("/rich.pdf")), 1);
    EXPECT_EQ(
        programOutput(QStringLiteral("pdftotext"), {out + QStringLiteral("/rich.pdf"), QStringLiteral("-")})
            .simplified(),
        QStringLiteral("Bold notes Second paragraph"));

    // A sheet through the sheet renderer, its formula worked out.
    auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(testfiles::makeFile(
        folder, QStringLiteral("Budget.csv"), "Rent,1200\nFood,340\nTotal,=SUM(B1:B2)\n")));
    ASSERT_TRUE(sheet->open());
    ASSERT_TRUE(DocumentPrinter::printToPdf(sheet, out + QStringLiteral("/sheet.pdf")));
    EXPECT_EQ(Context::current()->document(), sheet);
    const QString sheetText = programOutput(
        QStringLiteral("pdftotext"), {out + QStringLiteral("/sheet.pdf"), QStringLiteral("-")});
    EXPECT_TRUE(sheetText.contains(QStringLiteral("Total"))) << sheetText.toStdString();
    EXPECT_TRUE(sheetText.contains(QStringLiteral("1540"))) << sheetText.toStdString();

    // A picture as its image, on one page.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/Dot.png")));
    auto photo = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(folder + QStringLiteral("/Dot.png")));
    ASSERT_TRUE(photo->open());
    ASSERT_TRUE(printThroughPanel(photo, out + QStringLiteral("/photo.pdf")));
    EXPECT_EQ(pdfPages(out + QStringLiteral("/photo.pdf")), 1);

    // Bytes no printer takes: nothing to print.
    auto other = std::make_shared<Document>(QUrl::fromLocalFile(
        testfiles::makeFile(folder, QStringLiteral("data.bin"), "\x01\x02\x03 not printable")));
    ASSERT_TRUE(other->open());
    platform::Error error;
    EXPECT_FALSE(DocumentPrinter::printToPdf(other, out + QStringLiteral("/other.pdf"), &error));
    EXPECT_FALSE(error.description.isEmpty());
    // The panel still shows; the job ends without printing.
    EXPECT_FALSE(printThroughPanel(other, out + QStringLiteral("/other.pdf")));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/other.pdf")));
}

TEST(PrintDocumentToolTest, PrintsAFileAsThePropertyScreenDoes)
{
    const QString folder = testsupport::tempFolder();
    const QString text = testfiles::makeFile(folder, QStringLiteral("a.txt"), "alpha\nbeta\n");
    const struct
    {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{text, folder + QStringLiteral("/a.pdf")}, 0},
        {{folder + QStringLiteral("/missing.txt"), folder + QStringLiteral("/b.pdf")}, 2},
        {{text}, 2},
        {{testfiles::makeFile(folder, QStringLiteral("c.bin"), "\x01\x02"),
             folder + QStringLiteral("/c.pdf")},
            1},
    };
    for (const auto& c : cases) {
        QProcess tool;
        tool.start(QStringLiteral(PRINT_DOCUMENT), c.arguments);
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), c.exitCode) << c.arguments.join(' ').toStdString();
    }
    EXPECT_EQ(pdfPages(folder + QStringLiteral("/a.pdf")), 1);
    EXPECT_EQ(
        programOutput(QStringLiteral("pdftotext"), {folder + QStringLiteral("/a.pdf"), QStringLiteral("-")})
            .simplified(),
        QStringLiteral("alpha beta"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/c.pdf")));
}

} // namespace

namespace {

// Runs print_document on the file into the PDF; answers its exit code.
int printDocumentTool(const QString& file, const QString& pdf)
{
    QProcess tool;
    tool.start(QStringLiteral(PRINT_DOCUMENT), {file, pdf});
    if (!tool.waitForFinished(60000))
        return -1;
    return tool.exitCode();
}

} // namespace

// A sheet of labelled cells ("R7C12"), four columns 170 points wide among
// them, printed on A4 with the tool: each label once, whole, inside its
// page's printable area; a page's rows and columns follow on the next page
// down, then across.
TEST(PrintDocumentToolTest, ASheetBreaksPagesBetweenRowsAndColumns)
{
    const QString folder = testsupport::tempFolder();
    const int rows = 70;
    const int columns = 14;
    QByteArray csv;
    for (int r = 1; r <= rows; ++r) {
        QByteArrayList cells;
        for (int c = 1; c <= columns; ++c)
            cells.append("R" + QByteArray::number(r) + "C" + QByteArray::number(c));
        csv += cells.join(',') + '\n';
    }
    const QString sheet = testfiles::makeFile(folder, QStringLiteral("sales.csv"), csv);
    // Widths of the first columns; the others keep the default 100.
    const QList<int> widths {100, 170, 100, 170, 100, 170, 170};
    QByteArray sidecar = "<Tabulon><ColumnDefinitions>";
    for (int width : widths)
        sidecar += "<ColumnDefinition width=\"" + QByteArray::number(width) + "\" />";
    testfiles::makeFile(folder, QStringLiteral(".sales.csv.metadata"),
        sidecar + "</ColumnDefinitions><Cells></Cells></Tabulon>");
    const QString pdf = folder + QStringLiteral("/sales.pdf");
    ASSERT_EQ(printDocumentTool(sheet, pdf), 0);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const QRectF printable = QRectF(printer.pageLayout().paintRectPoints()).adjusted(-0.5, -0.5, 0.5, 0.5);
    QHash<QString, int> pageOf;
    for (const Word& word : pdfWords(pdf)) {
        EXPECT_FALSE(pageOf.contains(word.text)) << word.text.toStdString() << " printed twice";
        pageOf.insert(word.text, word.page);
        EXPECT_TRUE(printable.contains(word.box)) << word.text.toStdString() << " cut at the page's edge";
    }
    auto page = [&](int r, int c) {
        const QString label = QStringLiteral("R%1C%2").arg(r).arg(c);
        EXPECT_TRUE(pageOf.contains(label)) << label.toStdString() << " missing";
        return pageOf.value(label, -1);
    };
    const int rowsPerPage = int(printable.height() / grid::defaultRowHeight);
    const int pagesDown = (rows + rowsPerPage - 1) / rowsPerPage;
    EXPECT_EQ(pageOf.size(), rows * columns);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            // Down: a page holds whole rows, as many as fit.
            EXPECT_EQ(page(r, c) % pagesDown, (r - 1) / rowsPerPage) << r << " " << c;
            // Across: a page row's cells share a page with their left
            // neighbour, or start the next page across.
            if (c > 1) {
                const int step = page(r, c) - page(r, c - 1);
                EXPECT_TRUE(step == 0 || step == pagesDown) << r << " " << c;
            }
        }
    }
    // Pages across hold as many whole columns as fit: the next column
    // would not have.
    double width = 0;
    int across = 0;
    for (int c = 1; c <= columns; ++c) {
        const double columnWidth = widths.value(c - 1, 100);
        if (width + columnWidth > printable.width() - 1) {
            ++across;
            width = 0;
        }
        width += columnWidth;
        EXPECT_EQ(page(1, c) / pagesDown, across) << c;
    }
    EXPECT_EQ(pdfPages(pdf), (across + 1) * pagesDown);
}
