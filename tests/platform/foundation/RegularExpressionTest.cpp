/*
 * Tests for platform::RegularExpression: leftmost-longest matching, how allMatches moves through a
 * text, positions counted in QString units, case folding only on request, searching past a NUL,
 * independence from the C locale, invalid patterns, and one object used by several threads at
 * once. Each test builds an expression, runs firstMatch, allMatches or matches, and compares the
 * text, start and length it gets with fixed values.
 */
#include <atomic>
#include <clocale>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/RegularExpression.h"

using platform::RegularExpression;

namespace {

// Gathers the matched text of each match in order, so a list of matches can be compared with a
// plain string list.
QStringList texts(const QList<RegularExpression::Match>& matches)
{
    QStringList result;
    for (const auto& match : matches)
        result << match.text;
    return result;
}

} // namespace

// Each case expects the longest match among those that start leftmost: in "x 12.50 y" both
// alternatives start at 2, the first gives "12" and the second "12.50", and the longer one must
// win.
TEST(RegularExpression, MatchesLeftmostLongest)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        const char* match;
    };
    const Case cases[] = {
        // A backtracking engine would stop at the first alternative.
        {"a|ab", "xabc", "ab"},
        {"(a|ab)(c|bcd)", "abcd", "abcd"},
        {"[0-9]+|[0-9]+\\.[0-9]+", "x 12.50 y", "12.50"},
        {"(sum|summary)", "summary", "summary"},
        {"b+", "aabbbcb", "bbb"},
    };
    for (const Case& c : cases) {
        RegularExpression regex(QString::fromUtf8(c.pattern));
        // ASSERT ends the test on a pattern that does not compile, naming it, so no later case
        // runs against an invalid expression.
        ASSERT_TRUE(regex.isValid()) << c.pattern;
        EXPECT_EQ(regex.firstMatch(QString::fromUtf8(c.text)).text, QString::fromUtf8(c.match)) << c.pattern;
    }
}

TEST(RegularExpression, SuccessiveMatchesDoNotStartALine)
{
    RegularExpression anchored(QStringLiteral("^a"));
    // "^" holds only at the start of the text, not wherever a later search resumes: in "aaa" only
    // the match at 0 counts, so there is one match, not three.
    EXPECT_EQ(anchored.allMatches(u"aaa").size(), 1);

    // The field pattern of a CSV line: runs without comma or quote, or a
    // quoted text with doubled quotes and at most one blank after it.
    RegularExpression field(QStringLiteral("([^,\"]+)|(\"([^\"]|\"\")*\"[ ]?)"));
    // Trace: "a " runs up to the comma; at the quote only the quoted alternative can start, and it
    // takes "\"x, y\"" plus the one blank after it; the next comma is skipped; then "z".
    EXPECT_EQ(texts(field.allMatches(u"a ,\"x, y\" ,z")), (QStringList {"a ", "\"x, y\" ", "z"}));
    // The doubled quotes inside are taken by the "\"\"" branch, so the field runs to the last
    // quote instead of ending at the first inner one.
    EXPECT_EQ(texts(field.allMatches(u"\"say \"\"hi\"\"\",b")), (QStringList {"\"say \"\"hi\"\"\"", "b"}));
}

TEST(RegularExpression, EmptyMatchesAdvance)
{
    // On "axxb", x* matches empty at 0 (before 'a'), "xx" at 1, empty at 3 (before 'b') and empty
    // at 4 (the end): four matches, each search moving on past an empty match.
    RegularExpression regex(QStringLiteral("x*"));
    const auto matches = regex.allMatches(u"axxb");
    ASSERT_EQ(matches.size(), 4);
    EXPECT_EQ(matches[0].start, 0);
    EXPECT_EQ(matches[0].length, 0);
    EXPECT_EQ(matches[1].text, QStringLiteral("xx"));
    EXPECT_EQ(matches[2].start, 3);
    EXPECT_EQ(matches[3].start, 4);
}

TEST(RegularExpression, PositionsAreQStringPositions)
{
    RegularExpression regex(QStringLiteral("b+"));
    // "ä" is one UTF-16 unit and the emoji two, so the first "b" sits at 3; then "bb" (length 2),
    // ',' at 5, '€' at 6 and the last "b" at 7.
    const QString text = QString::fromUtf8("\xc3\xa4\xf0\x9f\x98\x80"
                                           "bb,\xe2\x82\xac"
                                           "b");
    const auto matches = regex.allMatches(text);
    ASSERT_EQ(matches.size(), 2);
    EXPECT_EQ(matches[0].start, 3); // after a two-unit emoji
    EXPECT_EQ(matches[0].length, 2);
    EXPECT_EQ(matches[1].start, 7);
    EXPECT_EQ(matches[1].text, QStringLiteral("b"));

    // In "ä ab12" the match starts at 2; the optional "$" group takes no part, so its start is -1,
    // and group() is handed the same text that was searched.
    RegularExpression groups(QStringLiteral("(\\$)?([a-z]+)([0-9]+)"));
    const auto match = groups.firstMatch(QString::fromUtf8("\xc3\xa4 ab12"));
    EXPECT_EQ(match.start, 2);
    EXPECT_EQ(match.groupStarts[1], -1);
    EXPECT_EQ(match.group(2, QString::fromUtf8("\xc3\xa4 ab12")), QStringLiteral("ab"));
    EXPECT_EQ(match.group(3, QString::fromUtf8("\xc3\xa4 ab12")), QStringLiteral("12"));
}

TEST(RegularExpression, CaseInsensitiveOnlyWhenAsked)
{
    RegularExpression plain(QStringLiteral("^sum$"));
    // Without the CaseInsensitive flag "SUM" does not match "^sum$"; with it both "SUM" and "Sum"
    // do.
    RegularExpression folded(QStringLiteral("^sum$"), RegularExpression::CaseInsensitive);
    EXPECT_FALSE(plain.matches(u"SUM"));
    EXPECT_TRUE(folded.matches(u"SUM"));
    EXPECT_TRUE(folded.matches(u"Sum"));
}

TEST(RegularExpression, WholeTextIsSearchedPastNul)
{
    RegularExpression regex(QStringLiteral("b"));
    // The NUL sits at 1 and "b" at 2; a match at 2 shows the search does not end at the first NUL.
    const QString text = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_EQ(regex.firstMatch(text).start, 2);
}

TEST(RegularExpression, IgnoresTheProcessLocale)
{
    // In a UTF-8 locale "." would take the two bytes of "é" as one character.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // If C.UTF-8 is not available, the test stops here before anything has changed.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    RegularExpression regex(QStringLiteral("^.$"));
    // The check expects no match for "é", so "." must not take its two UTF-8 bytes as one
    // character even with C.UTF-8 set; the one-byte "e" does match.
    const bool matched = regex.matches(QString::fromUtf8("\xc3\xa9"));
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_FALSE(matched);
    EXPECT_TRUE(regex.matches(u"e"));
}

TEST(RegularExpression, InvalidPatternMatchesNothing)
{
    // An unbalanced group fails to compile: isValid is false, the error string is set, and matches
    // and allMatches find nothing.
    RegularExpression regex(QStringLiteral("(a"));
    EXPECT_FALSE(regex.isValid());
    EXPECT_FALSE(regex.errorString().isEmpty());
    EXPECT_FALSE(regex.matches(u"a"));
    EXPECT_TRUE(regex.allMatches(u"aaa").isEmpty());
}

TEST(RegularExpression, SharedAcrossThreads)
{
    // Four threads share one expression; thread t searches i*4+t, so the threads cover 0 to 7999
    // with no number shared. Wrong results are counted in an atomic, since several threads bump
    // it.
    RegularExpression regex(QStringLiteral("[0-9]+"));
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&regex, &wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                const QString text = QStringLiteral("x%1y").arg(i * 4 + t);
                if (regex.firstMatch(text).text != QString::number(i * 4 + t))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
