#include <random>

#include <gtest/gtest.h>

#include "text/PlainTextBuffer.h"

using platform::PlainTextBuffer;

namespace {

// The buffer's text, lines and positions as a plain string has them.
void expectSameAs(const PlainTextBuffer& buffer, const QString& text)
{
    ASSERT_EQ(buffer.length(), text.size());
    ASSERT_TRUE(buffer.toString() == text);
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(buffer.lineCount(), lines.size());
    qsizetype start = 0;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        ASSERT_EQ(buffer.lineStart(line), start) << "line " << line;
        ASSERT_EQ(buffer.lineLength(line), lines[line].size()) << "line " << line;
        ASSERT_EQ(buffer.lineOf(start), line);
        ASSERT_EQ(buffer.lineOf(start + lines[line].size()), line);
        ASSERT_TRUE(buffer.line(line) == lines[line]);
        start += lines[line].size() + 1;
    }
}

} // namespace

// Edits of every kind at random places, on a text made from a string (its
// lines found once) and on an empty one: after each, the buffer reads as the
// same edits made to a string; undoing them all gives the first text back,
// and redoing them all the last.
TEST(PlainTextBuffer, EditsUndoAndRedoAsAStringWould)
{
    const QString made = QStringLiteral("first line\nsecond\n\nfourth, the last without a break");
    for (const QString& start : {made, QString()}) {
        SCOPED_TRACE(start.size());
        std::mt19937 random(7);
        PlainTextBuffer buffer(start);
        QString text = start;
        QStringList states {text};
        std::vector<PlainTextBuffer::Edit> edits;
        const QStringList inserts = {QString(), QStringLiteral("x"), QStringLiteral("\n"),
            QStringLiteral("two\nlines"), QStringLiteral("\n\n"), QStringLiteral("tail text")};
        for (int i = 0; i < 300; ++i) {
            const qsizetype from = qsizetype(random() % (text.size() + 1));
            const qsizetype length = qsizetype(random() % (qMin<qsizetype>(12, text.size() - from) + 1));
            const QString insert = inserts[int(random() % inserts.size())];
            PlainTextBuffer::Edit edit = buffer.replace(from, length, insert);
            text.replace(from, length, insert);
            // Typing on right after the last edit joins it, as keys do.
            if (!edits.empty() && i % 3 == 0 && length == 0 && PlainTextBuffer::join(edits.back(), edit))
                states.last() = text;
            else {
                edits.push_back(std::move(edit));
                states.append(text);
            }
            expectSameAs(buffer, text);
            if (HasFatalFailure())
                return;
        }
        for (qsizetype i = qsizetype(edits.size()) - 1; i >= 0; --i) {
            buffer.undo(edits[size_t(i)]);
            expectSameAs(buffer, states[i]);
            if (HasFatalFailure())
                return;
        }
        for (size_t i = 0; i < edits.size(); ++i)
            buffer.redo(edits[i]);
        expectSameAs(buffer, text);
    }
}

// A copy shares the characters and goes on unchanged while the first is
// edited, as the document's copy does while the user types on.
TEST(PlainTextBuffer, ACopyKeepsItsTextWhileTheOriginalIsEdited)
{
    PlainTextBuffer buffer(QStringLiteral("one\ntwo\n"));
    buffer.replace(8, 0, QStringLiteral("three"));
    const PlainTextBuffer copy = buffer;
    for (int i = 0; i < 2000; ++i)
        buffer.replace(buffer.length(), 0, QStringLiteral("more typing\n"));
    buffer.replace(0, 4, QString());
    EXPECT_EQ(copy.toString(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(copy.lineCount(), 3);
    EXPECT_EQ(buffer.lineCount(), 2002);
}
