/*
 * Tests how Localization picks a string from .lproj tables written into a temporary folder, and
 * how StringsTable parses the text of one table. A lookup tries the preferred language's table,
 * then the English table, and finally returns the key itself. A translation equal to the sentinel
 * text is skipped as if it were absent.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include "core/Localization.h"
#include "foundation/StringsTable.h"
#include "support/TestEnvironment.h"

namespace {
// Writes data to <root>/<language>.lproj/Localizable.strings after creating the folders; a failed
// open ends only this helper, not the calling test.
void writeTable(const QString& root, const QString& language, const QByteArray& data)
{
    const QString folder = root + QLatin1Char('/') + language + QStringLiteral(".lproj");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/Localizable.strings"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray utf16WithBom(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    // Puts the two-byte little-endian byte-order mark first, so the parser has to detect UTF-16
    // from it.
    return QByteArray("\xFF\xFE", 2) + QByteArray(encoder.encode(text));
}
} // namespace

TEST(Localization, FourLookups)
{
    const QString root = testsupport::tempFolder();
    writeTable(root, QStringLiteral("English"),
        "\"Save As\" = \"Save As\";\n\"OnlyEnglish\" = \"English text\";\n\"Sentinel\" = \"English "
        "sentinel\";\n");
    // The German table is UTF-16 with a byte-order mark, as such tables often are.
    writeTable(root, QStringLiteral("de"),
        utf16WithBom(QStringLiteral("/* German */\n\"Save As\" = \"Sichern unter\";\n"
                                    "\"Sentinel\" = \"!#€NOTFOUND%&/\";\n")));

    // The preferred language de-DE is served by the de.lproj table written above.
    const Localization german(root, {QStringLiteral("de-DE")});
    EXPECT_EQ(german.localizedStringForKey(QStringLiteral("Save As")), QStringLiteral("Sichern unter"));
    EXPECT_EQ(german.localizedStringForKey(QStringLiteral("OnlyEnglish")), QStringLiteral("English text"));
    EXPECT_EQ(german.localizedStringForKey(QStringLiteral("Sentinel")), QStringLiteral("English sentinel"))
        << "a translation equal to the sentinel counts as missing";
    EXPECT_EQ(german.localizedStringForKey(QStringLiteral("NoSuchKey")), QStringLiteral("NoSuchKey"));

    // A root that does not exist holds no English table, so there is no fallback and the key comes
    // back unchanged.
    const Localization withoutEnglish(
        testsupport::tempFolder() + QStringLiteral("/none"), {QStringLiteral("de")});
    EXPECT_FALSE(withoutEnglish.hasFallbackBundle());
    EXPECT_EQ(withoutEnglish.localizedStringForKey(QStringLiteral("Save As")), QStringLiteral("Save As"));
}

TEST(Localization, BundledEnglishTableIsReadable)
{
    const auto table
        = platform::StringsTable::load(QStringLiteral(":/Resources/English.lproj/Localizable.strings"));
    ASSERT_TRUE(table);
    // A count above 100 guards against a parse that stops after a few entries.
    EXPECT_GT(table->size(), 100);
    EXPECT_EQ(table->text(QStringLiteral("Invalid Filename")), QStringLiteral("Invalid Filename"));
    EXPECT_EQ(Localization::localizedString(QStringLiteral("Upload Complete.")),
        QStringLiteral("Upload Complete."));
}

TEST(StringsTable, Format)
{
    // Each case holds raw table bytes, whether parse should succeed, and one key with its expected
    // text. The failing cases lack a semicolon, end inside a string or leave a comment open.
    struct Case
    {
        QByteArray data;
        bool ok;
        QString key;
        QString value;
    } cases[] = {
        {"\"a\" = \"b\";", true, "a", "b"},
        {"// c\n\"a\"=\"x\\\"y\\\\z\\n\";", true, "a", "x\"y\\z\n"},
        {"\"u\" = \"\\U00e9\\u20AC\";", true, "u", QStringLiteral("é€")},
        {"\xEF\xBB\xBF\"bom\" = \"ok\";", true, "bom", "ok"},
        {"key = value;", true, "key", "value"},
        {"\"a\" = \"b\"", false, "", ""},
        {"\"a\" = \"unterminated;", false, "", ""},
        {"/* open comment", false, "", ""},
        {"\"a\" = \"\xC3\x28\";", false, "", ""},
    };
    for (const Case& test : cases) {
        const auto table = platform::StringsTable::parse(test.data);
        EXPECT_EQ(table.has_value(), test.ok) << test.data.constData();
        // The text is compared only when the case expects success and parsing did succeed.
        if (table && test.ok)
            EXPECT_EQ(table->text(test.key), test.value) << test.data.constData();
    }
}
