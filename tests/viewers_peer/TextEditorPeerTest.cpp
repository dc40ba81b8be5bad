// The editor's files read by outside programs: RTF written through the
// editor's controls read by LibreOffice; rich text printed to PDF read by
// pdftotext and pdfinfo. The editor is driven by the edit-text tool.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // Passes 120000 as runProgram's limit for every program this file starts.
    return testsupport::runProgram(program, arguments, 120000);
}

// ASSERT_TRUE here returns only from writeFile. The calling test goes on, and its later steps fail
// on the missing file.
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
    // convert comes first, so the plain text becomes rich text before any formatting. The save
    // then writes Story.rtf beside Story.txt, the path the tool is expected to print.
    QStringList commands = {QStringLiteral("convert")};
    int start = 0;
    const QList<QStringList> formatting = {{"bold"}, {"italic"}, {"underline"}, {"foreground=2"}, {"size=28"},
        {"family=Liberation Serif"}, {"align", "align"}, {"align"}};
    // Each word gets its own select: start is the word's offset in the joined text, and the +1
    // steps over the newline. Worked: BoldWord gives select=0,8, ItalicWord select=9,10, UnderWord
    // select=20,9.
    for (qsizetype i = 0; i < words.size(); ++i) {
        commands.append(QStringLiteral("select=%1,%2").arg(start).arg(words[i].size()));
        // A word's commands come right after its select, so they apply to that word only. The
        // expected HTML below takes two align commands as centre and one as right.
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
    // UserInstallation points LibreOffice at a fresh profile inside the temp folder, so it neither
    // reads nor changes the user's own profile.
    const ProgramRun convert = run(office,
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(),
            QStringLiteral("--convert-to"), QStringLiteral("html"), QStringLiteral("--outdir"),
            folder + QStringLiteral("/out"), folder + QStringLiteral("/Story.rtf")});
    QFile htmlFile(folder + QStringLiteral("/out/Story.html"));
    // The missing HTML file is the failure reported, together with LibreOffice's error output; its
    // exit code is not checked.
    ASSERT_TRUE(htmlFile.open(QIODevice::ReadOnly)) << convert.errors.toStdString();
    const QString html = QString::fromUtf8(htmlFile.readAll());
    // Each pattern lets other attributes and nested tags sit between the formatting and the word,
    // because the word may be wrapped in further tags. The serif face may end in a quote or go on
    // as a comma list.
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
    // Exit code 2 marks the usage errors: no file, a missing file, an unknown command, a select
    // with a non-number, and print= on a plain text file. A file alone exits 0 and prints its
    // path; an alert exits 1 and prints its title.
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

// Python writes text in the forms other programs use; reads the file back in
// that form and prints it as UTF-8 escapes, or "bad form" when the bytes are
// not in it.
const char* kEncodedText = R"(
import sys
mode, path, codec = sys.argv[1], sys.argv[2], sys.argv[3]
if mode == 'write':
    open(path, 'wb').write(sys.argv[4].encode(codec))
elif mode == 'escape':
    print(ascii(sys.argv[4]))
else:
    data = open(path, 'rb').read()
    try:
        print(ascii(data.decode(codec)))
    except UnicodeDecodeError:
        print('bad form')
)";

// The script reads argv[1] to argv[3] in every mode, so callers always pass mode, path, codec and
// a text, empty when unused, to keep the arguments in place; only write and escape use the text.
// Returns the trimmed output and records a non-zero exit as a failure.
QString python(const QStringList& arguments)
{
    const ProgramRun script = run(QStringLiteral("python3"),
        QStringList {QStringLiteral("-c"), QLatin1String(kEncodedText)} << arguments);
    EXPECT_EQ(script.exitCode, 0) << script.errors.toStdString();
    return script.output.trimmed();
}

TEST(TextEditorPeerTest, PlainTextInOtherFormsIsKeptAndWrittenBackInItsOwnForm)
{
    const QString folder = testsupport::tempFolder();
    // Python's "utf-8-sig", "utf-16" and "utf-32" write a byte-order mark
    // (little-endian here); "-be" forms get theirs written by hand. The
    // forms without a mark are told by their bytes.
    struct Case
    {
        const char* name;
        const char* codec; // Python's codec that reads the file whole, its mark included
        QString text;
        // Number of mark bytes at the file's start that must survive the save. With 0 the check
        // compares two empty arrays.
        int markLength;
        QString typed = QStringLiteral("\u00E9>"); // what the form can hold
    };
    const QString japanese
        = QStringLiteral("\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3067\u3059\u3002"
                         "\u3053\u308C\u306F\u8A66\u9A13\u3067\u3059\u3002\n");
    const QString russian = QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! "
                                           "\u042D\u0442\u043E \u0442\u0435\u043A\u0441\u0442 "
                                           "\u043D\u0430 \u0440\u0443\u0441\u0441\u043A\u043E\u043C.\n");
    const QString quoted = QStringLiteral("\u201CQuoted\u201D \u20AC5 caf\u00E9 \u2013 done\n");
    // The first four rows carry a mark. The rest, including the UTF-16LE row with no mark, must be
    // told by their bytes alone.
    const std::vector<Case> cases = {
        {"utf16.txt", "utf-16", QStringLiteral("Hello \u041F\u0440\u0438\u0432\u0435\u0442\n"), 2},
        {"utf16be.txt", "utf-16", QStringLiteral("Big end \u00E9\n"), 2},
        {"utf32.txt", "utf-32", QStringLiteral("Thirty-two \U0001F600\n"), 4},
        {"utf8bom.txt", "utf-8-sig", QStringLiteral("Marked \u00FC\n"), 3},
        {"cp1252.txt", "cp1252", quoted, 0},
        {"shiftjis.txt", "shift_jis", japanese, 0, QStringLiteral("\u65E5>")},
        {"eucjp.txt", "euc_jp", japanese, 0, QStringLiteral("\u65E5>")},
        {"gb18030.txt", "gb18030",
            QStringLiteral("\u4E2D\u6587\u6587\u672C\uFF0C\u8FD9\u662F\u4E00\u4E2A\u6D4B\u8BD5\u3002\n"), 0,
            QStringLiteral("\u4E2D>")},
        {"koi8r.txt", "koi8_r", russian, 0, QStringLiteral("\u0416>")},
        {"cp1251.txt", "cp1251", russian, 0, QStringLiteral("\u0416>")},
        {"utf16le.txt", "utf-16-le", QStringLiteral("Hello there, no mark here\n"), 0},
    };
    for (const Case& c : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        // The big-endian file: Python's "utf-16-be" has no mark, so it is added.
        if (QLatin1String(c.name) == QLatin1String("utf16be.txt"))
            python({QStringLiteral("write"), path, QStringLiteral("utf-16-be"),
                QStringLiteral("\uFEFF") + c.text});
        else
            python({QStringLiteral("write"), path, QLatin1String(c.codec), c.text});
        // Python's ascii() of the whole file as its codec reads it; the edited file is compared
        // against this.
        const QString written = python({QStringLiteral("read"), path, QLatin1String(c.codec), QString()});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray original = file.readAll();
        file.close();
        // The modification time is set two days back so that any write during the no-edit save
        // shows as a newer time, even if the bytes come out the same. setFileTime needs an open
        // file, hence the ReadWrite open.
        const QDateTime past = QDateTime::currentDateTime().addDays(-2);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
        file.close();

        // Open and Save with no edit: the file is not written.
        const ProgramRun unchanged = run(QStringLiteral(EDIT_TEXT), {path, QStringLiteral("save")});
        ASSERT_EQ(unchanged.exitCode, 0) << c.name << unchanged.errors.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), original) << c.name;
        EXPECT_EQ(QFileInfo(path).lastModified(), past) << c.name << " was written";
        file.close();

        // Typed at the start and saved: written back in the same form, the
        // original text intact behind what was typed.
        const ProgramRun edited = run(QStringLiteral(EDIT_TEXT),
            {path, QStringLiteral("select=0,0"), QStringLiteral("type=") + c.typed, QStringLiteral("save")});
        ASSERT_EQ(edited.exitCode, 0) << c.name << edited.errors.toStdString();
        const QString typed = python({QStringLiteral("escape"), path, QString(), c.typed});
        // Both strings are quoted ascii() output, so dropping typed's closing quote and written's
        // opening quote joins them into one quoted text. Worked: '\xe9>' and 'Big end \xe9\n' make
        // '\xe9>Big end \xe9\n'.
        const QString expected = typed.chopped(1) + written.mid(1);
        EXPECT_EQ(python({QStringLiteral("read"), path, QLatin1String(c.codec), QString()}), expected)
            << c.name;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        file.close();
        // Only the mark is compared byte for byte; the rest of the file differs by the typed text.
        EXPECT_EQ(saved.left(c.markLength), original.left(c.markLength)) << c.name << " lost its mark";
    }
}

// Line endings as Windows, old Mac and Unix programs write them, and mixed:
// after one edit the file has one line ending per line, the one it held most
// (a new file: "\n"), in its own encoding.
TEST(TextEditorPeerTest, LineEndingsComeBackAsTheFileHadThem)
{
    const QString folder = testsupport::tempFolder();
    struct Case
    {
        const char* name;
        const char* codec;
        QString text; // written by Python
        QString edited; // as Python reads it back after "X" is typed at 8
    };
    // Position 8 is just past "line one" and "café one", so the X lands before each first line
    // ending. In the mixed file two of three endings are CRLF, so the LF one comes back as CRLF.
    const std::vector<Case> cases = {
        {"crlf.txt", "utf-8", QStringLiteral("line one\r\nline two\r\n"),
            QStringLiteral("line oneX\r\nline two\r\n")},
        {"cr.txt", "utf-8", QStringLiteral("line one\rline two\r"), QStringLiteral("line oneX\rline two\r")},
        {"lf.txt", "utf-8", QStringLiteral("line one\nline two\n"), QStringLiteral("line oneX\nline two\n")},
        {"mixed.txt", "utf-8", QStringLiteral("line one\r\nline two\nline 3\r\n"),
            QStringLiteral("line oneX\r\nline two\r\nline 3\r\n")},
        // Notepad's "Unicode": UTF-16 little-endian with its mark, CRLF.
        {"notepad.txt", "utf-16", QStringLiteral("line one\r\nzwei \u00fc\r\n"),
            QStringLiteral("line oneX\r\nzwei \u00fc\r\n")},
        {"cp1252.txt", "cp1252", QStringLiteral("caf\u00e9 one\r\nline two"),
            QStringLiteral("caf\u00e9 oneX\r\nline two")},
    };
    // Python's ascii() of a text.
    const auto ascii = [](const QString& text) {
        QString quoted;
        for (const QChar c : text) {
            // Handles only \r, \n and characters up to 0xFF, written as two lowercase hex digits
            // as Python does. That covers é and ü. Characters above 0xFF, backslashes and quotes,
            // which Python writes another way, do not occur in these cases.
            if (c == QLatin1Char('\r'))
                quoted += QStringLiteral("\\r");
            else if (c == QLatin1Char('\n'))
                quoted += QStringLiteral("\\n");
            else if (c.unicode() > 0x7E)
                quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                quoted += c;
        }
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    };
    for (const Case& c : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.name);
        python({QStringLiteral("write"), path, QLatin1String(c.codec), c.text});
        const ProgramRun edited = run(QStringLiteral(EDIT_TEXT),
            {path, QStringLiteral("select=8,0"), QStringLiteral("type=X"), QStringLiteral("save")});
        ASSERT_EQ(edited.exitCode, 0) << c.name << edited.errors.toStdString();
        EXPECT_EQ(python({QStringLiteral("read"), path, QLatin1String(c.codec), QString()}), ascii(c.edited))
            << c.name;
    }
    // A new document breaks its lines with "\n".
    const QString fresh = folder + QStringLiteral("/new.txt");
    // An empty file has no line ending to count, so the default "\n" is used.
    writeFile(fresh, QByteArray());
    const ProgramRun typed
        = run(QStringLiteral(EDIT_TEXT), {fresh, QStringLiteral("type=one\ntwo\n"), QStringLiteral("save")});
    ASSERT_EQ(typed.exitCode, 0) << typed.errors.toStdString();
    EXPECT_EQ(python({QStringLiteral("read"), fresh, QStringLiteral("utf-8"), QString()}),
        QStringLiteral("'one\\ntwo\\n'"));
}

// LibreOffice's HTML of each RTF file, converted in one run.
QStringList officeHtml(const QString& folder, const QStringList& rtfPaths)
{
    // If LibreOffice is missing, the failure is recorded but the run and reads still go on, and
    // each page comes back empty.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    EXPECT_FALSE(office.isEmpty()) << "LibreOffice (libreoffice-writer-nogui) is not installed";
    // All paths go to one LibreOffice run, and each result is read from out/ under its base name
    // with .html.
    const ProgramRun convert = run(office,
        QStringList {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(),
            QStringLiteral("--convert-to"), QStringLiteral("html"), QStringLiteral("--outdir"),
            folder + QStringLiteral("/out")}
            << rtfPaths);
    QStringList pages;
    // Pages come back in the order of rtfPaths; completeBaseName drops only the last suffix.
    for (const QString& path : rtfPaths) {
        QFile html(
            folder + QStringLiteral("/out/") + QFileInfo(path).completeBaseName() + QStringLiteral(".html"));
        EXPECT_TRUE(html.open(QIODevice::ReadOnly)) << convert.errors.toStdString();
        pages.append(QString::fromUtf8(html.readAll()));
    }
    return pages;
}

TEST(TextEditorPeerTest, RichTextInOtherCodePagesAndSizesSurvivesAnEdit)
{
    // RTF as a word processor of another locale writes it: the text in the
    // document's code page as \'xx bytes, the size left to RTF's 12-point
    // default. Python encodes the text.
    const char* script = R"(
import sys
page, text = sys.argv[2], sys.argv[3]
body = ''.join("\\'%02x" % b for b in text.encode('cp' + page))
rtf = '{\\rtf1\\ansi\\ansicpg%s\\deff0{\\fonttbl{\\f0\\fnil Liberation Sans;}}\\f0 %s and more\\par}' % (page, body)
open(sys.argv[1], 'wb').write(rtf.encode('ascii'))
)";
    const QString folder = testsupport::tempFolder();
    const std::pair<const char*, QString> cases[] = {
        {"1251", QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442")},
        {"936", QStringLiteral("\u4E2D\u6587\u6587\u6863")},
    };
    QStringList paths;
    // The script writes each byte of the text, in the page's code page, as \'xx. It declares the
    // page with \ansicpg and writes no \fs, so the size is RTF's default. The codec name is cp
    // plus the page, as in cp1251 and cp936.
    for (const auto& [page, text] : cases) {
        const QString path = folder + QStringLiteral("/cp") + QLatin1String(page) + QStringLiteral(".rtf");
        paths.append(path);
        const ProgramRun written = run(QStringLiteral("python3"),
            {QStringLiteral("-c"), QLatin1String(script), path, QLatin1String(page), text});
        ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();
        const ProgramRun edited = run(QStringLiteral(EDIT_TEXT),
            {path, QStringLiteral("select=0,0"), QStringLiteral("type=New "), QStringLiteral("save")});
        ASSERT_EQ(edited.exitCode, 0) << page << edited.errors.toStdString();

        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray rtf = saved.readAll();
        // \fs would carry a size in half points. Its absence shows the save left the size to RTF's
        // default instead of writing the view's.
        EXPECT_FALSE(rtf.contains("\\fs")) << page << ": the view's size was written\n" << rtf.constData();
    }
    const QStringList pages = officeHtml(folder, paths);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString& html = pages[i];
        // LibreOffice puts the text in runs of its own; what it reads is the
        // text without them.
        const QString shown = QString(html.section(QStringLiteral("<body"), 1))
                                  .remove(QRegularExpression(QStringLiteral("<[^>]*>")))
                                  .simplified();
        EXPECT_TRUE(shown.contains(QStringLiteral("New ") + cases[i].second + QStringLiteral(" and more")))
            << cases[i].first << "\n"
            << html.toStdString();
        // The text is at RTF's 12 points, not the view's 24.
        EXPECT_FALSE(html.contains(QStringLiteral("24pt"))) << cases[i].first << "\n" << html.toStdString();
    }
}

// Prints the rich text to an A4 PDF with the editor's tool and answers the
// renderer's page count for A4.
int printToPdf(const QString& rtfPath, const QString& pdfPath)
{
    // The PDF comes from the tool. The page count returned comes from a renderer set up here with
    // A4's printable area, and it is checked against the PDF.
    const ProgramRun print = run(QStringLiteral(EDIT_TEXT), {rtfPath, QStringLiteral("print=") + pdfPath});
    EXPECT_EQ(print.exitCode, 0) << print.errors.toStdString();
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(rtfPath));
    EXPECT_TRUE(document->open());
    RichTextRenderer renderer;
    renderer.setDocument(document);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // paintRectPoints is the page inside the printer's margins, measured in points.
    renderer.setPrintableRect(printer.pageLayout().paintRectPoints());
    return renderer.numberOfPages();
}

int pdfPages(const QString& pdfPath)
{
    const ProgramRun info = run(QStringLiteral("pdfinfo"), {pdfPath});
    // MultilineOption lets ^ match at the start of every line of pdfinfo's output; -1 means no
    // Pages line was found.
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
        // Each paragraph starts with its four-digit number, so paragraph 7 begins with L0007;
        // these are read back in order below.
        rtf += QStringLiteral("L%1 ").arg(line, 4, 10, QLatin1Char('0')).toLatin1() + filler + "\\par\n";
        if (line % 100 == 0)
            rtf += "\\fs24 ";
    }
    rtf += "}";
    writeFile(folder + QStringLiteral("/long.rtf"), rtf);
    const QString pdf = folder + QStringLiteral("/long.pdf");
    const int pages = printToPdf(folder + QStringLiteral("/long.rtf"), pdf);
    // The count must be well above one for page breaks to be tested, and pdfinfo must report the
    // same count the renderer gives.
    EXPECT_GT(pages, 60);
    EXPECT_EQ(pdfPages(pdf), pages);

    const ProgramRun text
        = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0) << text.errors.toStdString();
    QList<int> seen;
    // \b on both sides takes only whole four-digit tags, so no other text can be taken for one.
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("\\bL(\\d{4})\\b")).globalMatch(text.output);
    while (it.hasNext())
        seen.append(it.next().captured(1).toInt());
    ASSERT_EQ(seen.size(), 2000);
    // Stops at the first wrong number: a missing, repeated or swapped paragraph puts a different
    // number in that place.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(seen[i], i + 1) << "line " << i + 1 << " missing, repeated or out of order";
    // Every wrapped piece of text is there once: no line is cut between pages.
    EXPECT_EQ(text.output.count(QStringLiteral("veniam")), 2000);

    writeFile(folder + QStringLiteral("/one.rtf"), "{\\rtf1\\ansi One line.\\par}");
    // A one-paragraph document must give one page, both by the renderer and by pdfinfo.
    EXPECT_EQ(printToPdf(folder + QStringLiteral("/one.rtf"), folder + QStringLiteral("/one.pdf")), 1);
    EXPECT_EQ(pdfPages(folder + QStringLiteral("/one.pdf")), 1);
}

} // namespace

// A word processor's RTF (LibreOffice's of an HTML page) holding a bulleted
// and a numbered list, a hyperlink and a table: the markers read as their
// visible text, the link is kept, and the first Save warns of the table.
TEST(TextEditorPeerTest, WordProcessorRichTextKeepsListsAndLinksAndWarnsOfTables)
{
    const QString folder = testsupport::tempFolder();
    // The HTML holds a bulleted list, a numbered list, a link and a one-row table; LibreOffice
    // turns it into source.rtf in the same folder.
    writeFile(folder + QStringLiteral("/source.html"),
        "<html><body><p>Intro.</p><ul><li>First bullet</li><li>Second bullet</li></ul>"
        "<ol><li>One</li><li>Two</li></ol>"
        "<p>See <a href=\"https://example.org/page\">the site</a> now.</p>"
        "<table border=\"1\"><tr><td>A1</td><td>B1</td></tr></table><p>End.</p></body></html>");
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    ASSERT_FALSE(office.isEmpty()) << "LibreOffice (libreoffice-writer-nogui) is not installed";
    // --infilter makes LibreOffice read the HTML with its Writer HTML filter before writing RTF.
    const ProgramRun convert = run(office,
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(),
            QStringLiteral("--infilter=HTML (StarWriter)"), QStringLiteral("--convert-to"),
            QStringLiteral("rtf"), QStringLiteral("--outdir"), folder,
            folder + QStringLiteral("/source.html")});
    const QString path = folder + QStringLiteral("/source.rtf");
    ASSERT_TRUE(QFileInfo::exists(path)) << convert.errors.toStdString();

    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(document->open());
    ASSERT_TRUE(document->attributedText());
    const platform::AttributedString text = *document->attributedText();
    // The table is expected to count as a part not kept; the first Save below turns that into an
    // alert.
    EXPECT_TRUE(document->holdsPartsNotKept());
    // The list markers are part of the text: a bullet, or a number with a dot, followed by a tab.
    EXPECT_TRUE(text.string().contains(QStringLiteral("\u2022\tFirst bullet")))
        << text.string().toStdString();
    EXPECT_TRUE(text.string().contains(QStringLiteral("2.\tTwo"))) << text.string().toStdString();
    const qsizetype linkAt = text.string().indexOf(QStringLiteral("the site"));
    ASSERT_GE(linkAt, 0);
    // The link is looked up at the first character of its visible text.
    EXPECT_EQ(text.attributesAt(int(linkAt)).link, QStringLiteral("https://example.org/page"));
    // The document is closed before the tool opens the same file.
    document->close();

    // The first Save asks; Cancel leaves the file as it was.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    const QStringList edit
        = {path, QStringLiteral("select=0,0"), QStringLiteral("type=New "), QStringLiteral("save")};
    // Without an answer the save stops at the alert, exits 1 and prints the alert's title.
    const ProgramRun asked = run(QStringLiteral(EDIT_TEXT), edit);
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_EQ(asked.output.trimmed(), QStringLiteral("alert Parts Not Kept"));
    const ProgramRun cancelled
        = run(QStringLiteral(EDIT_TEXT), QStringList(edit) << QStringLiteral("answer=Cancel"));
    EXPECT_EQ(cancelled.exitCode, 0) << cancelled.errors.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
    file.close();
    // Only answer=Save writes the file; LibreOffice then reads the edited text back.
    const ProgramRun saved
        = run(QStringLiteral(EDIT_TEXT), QStringList(edit) << QStringLiteral("answer=Save"));
    ASSERT_EQ(saved.exitCode, 0) << saved.errors.toStdString();

    // LibreOffice reads the markers and the link back.
    const QString html = officeHtml(folder, {path}).value(0);
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.org/page\""))) << html.toStdString();
    const QString shown = QString(html.section(QStringLiteral("<body"), 1))
                              .remove(QRegularExpression(QStringLiteral("<[^>]*>")))
                              .simplified();
    EXPECT_TRUE(shown.contains(QStringLiteral("New Intro."))) << html.toStdString();
    // The bullet may come back either as the character or as the &bull; entity.
    EXPECT_TRUE(shown.contains(QStringLiteral("\u2022")) || html.contains(QStringLiteral("&bull;")))
        << html.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("the site"))) << html.toStdString();
}
