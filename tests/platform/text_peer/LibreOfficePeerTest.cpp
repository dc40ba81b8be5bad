/*
 * Checks that RTF written by RTFWriter keeps its formatting when another program reads it. The
 * text is built line by line, with one attribute set per line. LibreOffice converts it to HTML in
 * headless mode. Each line's paragraph in that HTML is then matched against regular expressions
 * for the tags and styles expected. A missing soffice or a failed conversion gives an empty HTML
 * string, which stops the test before the paragraph checks.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include "support/TestEnvironment.h"
#include "text/RTFWriter.h"

using namespace platform;

namespace {

// Converts RTF to HTML with LibreOffice headless, in a profile of its own.
QString convertToHtml(const QByteArray& rtf)
{
    const QString folder = testsupport::tempFolder();
    const QString input = folder + QStringLiteral("/Story.rtf");
    QFile file(input);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rtf);
    file.close();
    // findExecutable searches PATH; an empty result makes the start below fail, so the HTML file
    // never appears.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    EXPECT_FALSE(office.isEmpty()) << "LibreOffice (libreoffice-writer-nogui) is not installed";
    QProcess process;
    // The -env:UserInstallation option takes a file URL, hence QUrl::fromLocalFile. The profile
    // inside the temporary folder keeps this run apart from any profile already in use.
    process.start(office,
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(),
            QStringLiteral("--convert-to"), QStringLiteral("html"), QStringLiteral("--outdir"),
            folder + QStringLiteral("/out"), input});
    // Allows up to two minutes for the conversion.
    EXPECT_TRUE(process.waitForFinished(120000));
    // The converter names its output after the input, so Story.rtf becomes Story.html in the out
    // folder.
    QFile html(folder + QStringLiteral("/out/Story.html"));
    EXPECT_TRUE(html.open(QIODevice::ReadOnly)) << process.readAllStandardError().toStdString();
    // If the open failed, readAll yields nothing and the caller sees an empty string.
    return QString::fromUtf8(html.readAll());
}

} // namespace

TEST(LibreOfficePeerTest, KeepsTheAttributesOfOurRTF)
{
    // Each entry of required is a regular expression; [^>]* lets other attributes of the same tag
    // come before the text.
    struct Line
    {
        QString text;
        TextAttributes attributes;
        QStringList required; // what the HTML paragraph of the text must show
    };
    // Default attributes with only the fields the callback sets changed.
    auto attributes = [](const std::function<void(TextAttributes&)>& set) {
        TextAttributes a;
        set(a);
        return a;
    };
    const std::vector<Line> lines = {
        {"BoldWord", attributes([](TextAttributes& a) { a.bold = true; }), {"<b>BoldWord</b>"}},
        {"ItalicWord", attributes([](TextAttributes& a) { a.italic = true; }), {"<i>ItalicWord</i>"}},
        {"UnderWord", attributes([](TextAttributes& a) { a.underline = true; }), {"<u>UnderWord</u>"}},
        {"RedWord", attributes([](TextAttributes& a) { a.foregroundColor = QColor(200, 10, 20); }),
            {"<font color=\"#c80a14\"[^>]*>RedWord"}},
        {"BigWord", attributes([](TextAttributes& a) { a.fontSize = 28; }), {"font-size: 28pt[^>]*>BigWord"}},
        {"MarkWord", attributes([](TextAttributes& a) { a.backgroundColor = QColor(255, 255, 0); }),
            {"background: #ffff00[^>]*>MarkWord"}},
        {"CenterWord", attributes([](TextAttributes& a) { a.alignment = TextAlignment::Center; }),
            {"<p align=\"center\"[^>]*>\\s*CenterWord"}},
        {"RightWord", attributes([](TextAttributes& a) { a.alignment = TextAlignment::Right; }),
            {"<p align=\"right\"[^>]*>\\s*RightWord"}},
        {"All {in} one \\ café \U0001F600", attributes([](TextAttributes& a) {
             // This line sets every attribute at once and adds braces, a backslash, an accented
             // letter and an emoji, characters that RTF has to escape.
             a.bold = a.italic = a.underline = true;
             a.fontSize = 20;
             a.foregroundColor = QColor(0, 0, 255);
             a.backgroundColor = QColor(0, 255, 0);
             a.alignment = TextAlignment::Justified;
         }),
            {"<p align=\"justify\"", "#0000ff", "font-size: 20pt", "background: #00ff00", "<b>", "<i>",
                "<u>"}},
    };
    AttributedString text;
    for (const Line& line : lines) {
        // The newline takes the attributes of the previous line's last character, so each break
        // carries the formatting of the paragraph it ends; no break comes before the first line.
        if (!text.isEmpty())
            text.append(QStringLiteral("\n"), text.attributesAt(text.length() - 1));
        text.append(line.text, line.attributes);
    }
    const QString html = convertToHtml(RTFWriter::write(text));
    ASSERT_FALSE(html.isEmpty());
    // One paragraph a line, each checked on its own.
    const QStringList paragraphs = html.split(QStringLiteral("</p>"));
    for (const Line& line : lines) {
        bool found = false;
        for (const QString& paragraph : paragraphs) {
            // simplified() collapses line breaks and runs of whitespace the converter may put
            // inside the text, so the plain text can still be found.
            if (!paragraph.simplified().contains(line.text))
                continue;
            found = true;
            // Every paragraph that contains the text is checked, not only the first one.
            for (const QString& required : line.required) {
                const QRegularExpression pattern(required, QRegularExpression::DotMatchesEverythingOption);
                EXPECT_TRUE(pattern.match(paragraph).hasMatch()) << required.toStdString() << " in\n"
                                                                 << paragraph.toStdString();
            }
        }
        // Fails when no paragraph held the line's text at all, and prints the whole HTML for
        // inspection.
        EXPECT_TRUE(found) << line.text.toStdString() << " missing in\n" << html.toStdString();
    }
}
