#include "RelativeReferences.h"

#include <limits>

#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Pair.h"

namespace RelativeReferences {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'$';
}

// Reads "[n]" at `at`: a signed whole number in brackets. On success `at`
// moves past the closing bracket. A number too large for an int still reads
// (saturated): it names no cell of the sheet anyway.
bool readOffset(const QString& text, qsizetype& at, qint64& offset)
{
    qsizetype i = at;
    if (i >= text.size() || text[i] != u'[')
        return false;
    ++i;
    bool negative = false;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    const qsizetype digits = i;
    qint64 value = 0;
    while (i < text.size() && isDigit(text[i])) {
        value = std::min<qint64>(value * 10 + (text[i].unicode() - u'0'), std::numeric_limits<int>::max());
        ++i;
    }
    if (i == digits || i >= text.size() || text[i] != u']')
        return false;
    offset = negative ? -value : value;
    at = i + 1;
    return true;
}

// The reference starting at `at` (an "R"): its row and column offsets and
// its end. The three relative forms only; R and C both bare is absolute.
bool readReference(const QString& text, qsizetype at, qint64& rowOffset, qint64& columnOffset, qsizetype& end)
{
    qsizetype i = at + 1;
    rowOffset = 0;
    columnOffset = 0;
    const bool rowRelative = readOffset(text, i, rowOffset);
    if (i >= text.size() || text[i] != u'C')
        return false;
    ++i;
    const bool columnRelative = readOffset(text, i, columnOffset);
    if (!rowRelative && !columnRelative)
        return false;
    if (i < text.size() && isDigit(text[i]))
        return false;
    end = i;
    return true;
}

} // namespace

QString toA1(const QString& formula, const Pair& cell)
{
    QString result;
    result.reserve(formula.size());
    bool quoted = false;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < formula.size(); ++i) {
        const QChar c = formula[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted || c != u'R' || (i > 0 && isNameCharacter(formula[i - 1])))
            continue;
        qint64 rowOffset = 0;
        qint64 columnOffset = 0;
        qsizetype end = 0;
        if (!readReference(formula, i, rowOffset, columnOffset, end))
            continue;
        const qint64 row = qint64(cell.y()) + rowOffset;
        const qint64 column = qint64(cell.x()) + columnOffset;
        if (row < 0 || row >= std::numeric_limits<int>::max() || column < 0 || column >= grid::maxColumns) {
            i = end - 1;
            continue;
        }
        result += QStringView(formula).mid(copied, i - copied);
        result += Pair(int(column), int(row)).referenceValue();
        copied = end;
        i = end - 1;
    }
    result += QStringView(formula).mid(copied);
    return result;
}

} // namespace RelativeReferences
