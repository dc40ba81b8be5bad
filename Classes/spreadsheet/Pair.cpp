/*
 * Converts cell positions to point edges and A1 text, and reads positions back from A1 and R1C1
 * texts.
 */
#include "Pair.h"

#include <algorithm>
#include <climits>

#include "foundation/RegularExpression.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/ReferenceScanner.h"
#include "spreadsheet/Spreadsheet.h"

Pair::Pair(int x, int y)
    : m_x(x)
    , m_y(y)
{
}

unsigned int Pair::hash() const
{
    // Positions with rows 0 to 999 never share a hash; larger rows can share one with the next
    // column.
    return static_cast<unsigned int>(m_y) + 1000u * static_cast<unsigned int>(m_x);
}

int Pair::getCoordinateX(const Spreadsheet& sheet) const
{
    if (m_x < 0)
        return 0;
    // The left edge comes from the sheet's column definitions, so column widths count.
    return sheet.columnDefinition(m_x).absoluteX();
}

int Pair::getCoordinateFarX(const Spreadsheet& sheet) const
{
    if (m_x < 0)
        return 0;
    const ColumnDefinition column = sheet.columnDefinition(m_x);
    return column.absoluteX() + column.width();
}

int Pair::getCoordinateY() const
{
    // With the default row height of 30, row 3 spans 90 to 120.
    return m_y < 0 ? 0 : m_y * grid::defaultRowHeight;
}

int Pair::getCoordinateFarY() const
{
    return m_y < 0 ? 0 : (m_y + 1) * grid::defaultRowHeight;
}

QString Pair::referenceValue() const
{
    QString text;
    if (m_isXAbsolute)
        text += u'$';
    text += ReferenceScanner::lettersFromColumn(m_x);
    if (m_isYAbsolute)
        text += u'$';
    // Widened so that the +1 cannot overflow at INT_MAX.
    text += QString::number(static_cast<long long>(m_y) + 1);
    return text;
}

namespace {

// The signed number inside the first match of the pattern, or 0.
int relativeOffset(const platform::RegularExpression& pattern, const QString& text)
{
    const auto match = pattern.firstMatch(text);
    if (match.start < 0)
        return 0;
    // Strip the letter and the brackets: "R[-12]" -> "-12".
    return match.text.mid(2, match.length - 3).toInt();
}

} // namespace

Pair Pair::pairFromRelativeReference(const QString& reference) const
{
    static const platform::RegularExpression rowPattern(QStringLiteral("R\\[-?[0-9]+\\]"));
    static const platform::RegularExpression columnPattern(QStringLiteral("C\\[-?[0-9]+\\]"));
    auto offset = [](int from, int by) {
        // The sum is clamped to the int range rather than overflowing.
        return int(std::clamp<long long>(static_cast<long long>(from) + by, INT_MIN, INT_MAX));
    };
    // Example: from (3, 4), "R[-1]C[2]" gives (5, 3).
    return Pair(offset(m_x, relativeOffset(columnPattern, reference)),
        offset(m_y, relativeOffset(rowPattern, reference)));
}

Pair Pair::pairFromReference(const QString& reference)
{
    Pair pair;
    const qsizetype firstMark = reference.indexOf(u'$');
    if (firstMark >= 0) {
        // A single "$" at the front marks the column; anywhere else it marks the row.
        if (firstMark == reference.lastIndexOf(u'$')) {
            if (reference.startsWith(u'$'))
                pair.setIsXAbsolute(true);
            else
                pair.setIsYAbsolute(true);
        } else {
            pair.setIsXAbsolute(true);
            pair.setIsYAbsolute(true);
        }
    }
    QString text = reference;
    text.remove(u'$');
    text = text.toUpper();
    qsizetype rowStart = 0;
    if (!text.isEmpty()) {
        // A second character below 'A' (a digit) means the column is one letter.
        if (text.size() < 2 || text[1] < u'A') {
            pair.setX(text[0].unicode() - u'A');
            rowStart = 1;
        } else {
            // Two letters: "AB" gives (66 - 64) * 26 - 26... rather (1) * 26 + 1 = 27.
            pair.setX((text[0].unicode() - 64) * 26 + (text[1].unicode() - u'A'));
            rowStart = 2;
        }
    }
    bool ok = false;
    const int row = text.mid(rowStart).toInt(&ok);
    // "10" gives y 9; no number gives y -1.
    pair.setY((ok ? row : 0) - 1);
    return pair;
}
