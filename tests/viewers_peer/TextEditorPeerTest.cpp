// The editor's files read by outside programs: RTF written through the
// editor's controls read by LibreOffice; rich text printed to PDF read by
// pdftotext and pdfinfo. The editor is driven by the edit-text tool.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include "core/TextDocument.h"
#include "support/TestEnvironment.h"
#include "viewers/RichTextRenderer.h"

namespace {

using testsupport::ProgramRun;

// The tools and LibreOffice may take long on a loaded machine.
ProgramRun run(const QString& program, const QStringList& arguments)
{
    return testsupport::runProgram(program, arguments, 120000);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(TextEditorPeerTest, FormattingThroughTheToolbarSurvivesLibreOffice)
{
    const QString folder = testsupport::tempFolder();
    const QStringList words = {
        "BoldWord", "ItalicWord", "UnderWord", "RedWord", "BigWord", "SerifWord", "CenterWord", "RightWord"};
    writeFile(folder + QStringLiteral("/Story.txt"), words.join(QLatin1Char('\n')).toUtf8());
    QStringList commands = {QStringLiteral("convert")};
    int start = 0;
    const QList<QStringList> formatting = {{"bold"}, {"italic"}, {"underline"}, {"foreground=2"}, {"size=28"},
        {"family=Liberation Serif"}, {"align", "align"}, {"align"}};
    for (qsizetype i = 0; i < words.size(); ++i) {
        commands.append(QStringLiteral("select=%1,%2").arg(start).arg(words[i].size()));
        commands.append(formatting[i]);
        start += int(words[i].size()) + 1;
    }
    commands.append(QStringLiteral("save"));
    const ProgramRun edit
        = run(QStringLiteral(EDIT_TEXT), QStringList {folder + QStringLiteral("/Story.txt")} << commands);
    ASSERT_EQ(edit.exitCode, 0) << edit.output.toStdString() << edit.errors.toStdString();
    EXPECT_EQ(edit.output.trimmed(), folder + QStringLiteral("/Story.rtf"));

    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    ASSERT_FALSE(office.isEmpty()) << "LibreOffice (libreoffice-writer-nogui) is not installed";
    const ProgramRun convert = run(office,
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(),
            QStringLiteral("--convert-to"), QStringLiteral("html"), QStringLiteral("--outdir"),
            folder + QStringLiteral("/out"), folder + QStringLiteral("/Story.rtf")});
    QFile htmlFile(folder + QStringLiteral("/out/Story.html"));
    ASSERT_TRUE(htmlFile.open(QIODevice::ReadOnly)) << convert.errors.toStdString();
    const QString html = QString::fromUtf8(htmlFile.readAll());
    const QStringList required = {"<b>BoldWord</b>", "<i>ItalicWord</i>", "<u>UnderWord</u>",
        "<font color=\"#ff0000\"[^>]*>(<[^>]*>)*RedWord", "font-size: 28pt[^>]*>(<[^>]*>)*BigWord",
        "face=\"Liberation Serif[\",][^>]*>(<[^>]*>)*SerifWord",
        "<p align=\"center\"[^>]*>(\\s|<[^>]*>)*CenterWord",
        "<p align=\"right\"[^>]*>(\\s|<[^>]*>)*RightWord"};
    for (const QString& pattern : required)
        EXPECT_TRUE(html.contains(QRegularExpression(pattern))) << pattern.toStdString() << "\n"
                                                                << html.toStdString();
}

TEST(TextEditorPeerTest, TheToolReportsUsageErrorsAndAlerts)
{
    const QString folder = testsupport::tempFolder();
    writeFile(folder + QStringLiteral("/notes.txt"), "Some notes");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/dot.png")));
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QString output;
    };
    const QString notes = folder + QStringLiteral("/notes.txt");
    const std::vector<Case> cases = {
        {{}, 2, QString()},
        {{folder + QStringLiteral("/missing.txt")}, 2, QString()},
        {{notes, QStringLiteral("frobnicate")}, 2, QString()},
        {{notes, QStringLiteral("select=x,1")}, 2, QString()},
        {{notes, QStringLiteral("print=") + folder + QStringLiteral("/plain.pdf")}, 2, QString()},
        {{notes}, 0, notes},
        // An ".rtf" holding a picture is not saved: the attachments alert.
        {{notes, QStringLiteral("convert"), QStringLiteral("select=4,0"),
             QStringLiteral("paste-image=") + folder + QStringLiteral("/dot.png"), QStringLiteral("save")},
            1, QStringLiteral("alert Document Attachments")},
    };
    for (const Case& c : cases) {
        const ProgramRun tool = run(QStringLiteral(EDIT_TEXT), c.arguments);
        EXPECT_EQ(tool.exitCode, c.exitCode)
            << c.arguments.join(' ').toStdString() << tool.errors.toStdString();
        EXPECT_EQ(tool.output.trimmed(), c.output) << c.arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/notes.rtf")));
}

// Prints the rich text to an A4 PDF with the editor's tool and answers the
// renderer's page count for A4.
int printToPdf(const QString& rtfPath, const QString& pdfPath)
{
    const ProgramRun print = run(QStringLiteral(EDIT_TEXT), {rtfPath, QStringLiteral("print=") + pdfPath});
    EXPECT_EQ(print.exitCode, 0) << print.errors.toStdString();
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(rtfPath));
    EXPECT_TRUE(document->open());
    RichTextRenderer renderer;
    renderer.setDocument(document);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    renderer.setPrintableRect(printer.pageLayout().paintRectPoints());
    return renderer.numberOfPages();
}

int pdfPages(const QString& pdfPath)
{
    const ProgramRun info = run(QStringLiteral("pdfinfo"), {pdfPath});
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^Pages:\\s*(\\d+)"), QRegularExpression::MultilineOption)
              .match(info.output);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST(TextEditorPeerTest, PrintedRichTextShowsEveryLineOnceOverItsPages)
{
    const QString folder = testsupport::tempFolder();
    // 2,000 paragraphs, each wrapped over two or three lines at A4 width.
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 ";
    const QByteArray filler = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
                              "incididunt ut labore et dolore magna aliqua ut enim ad minim veniam";
    for (int line = 1; line <= 2000; ++line) {
        if (line % 100 == 0)
            rtf += "\\fs40 ";
        rtf += QStringLiteral("L%1 ").arg(line, 4, 10, QLatin1Char('0')).toLatin1() + filler + "\\par\n";
        if (line % 100 == 0)
            rtf += "\\fs24 ";
    }
    rtf += "}";
    writeFile(folder + QStringLiteral("/long.rtf"), rtf);
    const QString pdf = folder + QStringLiteral("/long.pdf");
    const int pages = printToPdf(folder + QStringLiteral("/long.rtf"), pdf);
    EXPECT_GT(pages, 60);
    EXPECT_EQ(pdfPages(pdf), pages);

    const ProgramRun text
        = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0) << text.errors.toStdString();
    QList<int> seen;
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("\\bL(\\d{4})\\b")).globalMatch(text.output);
    while (it.hasNext())
        seen.append(it.next().captured(1).toInt());
    ASSERT_EQ(seen.size(), 2000);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(seen[i], i + 1) << "line " << i + 1 << " missing, repeated or out of order";
    // Every wrapped piece of text is there once: no line is cut between pages.
    EXPECT_EQ(text.output.count(QStringLiteral("veniam")), 2000);

    writeFile(folder + QStringLiteral("/one.rtf"), "{\\rtf1\\ansi One line.\\par}");
    EXPECT_EQ(printToPdf(folder + QStringLiteral("/one.rtf"), folder + QStringLiteral("/one.pdf")), 1);
    EXPECT_EQ(pdfPages(folder + QStringLiteral("/one.pdf")), 1);
}

} // namespace
