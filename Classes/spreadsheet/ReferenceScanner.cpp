/*
 * Reads A1 references out of formula text. scan() walks the text, skips quoted parts and tries
 * referenceAt() at each "$" or letter. referenceAt() checks what precedes, then reads the "$"
 * marks, the column letters and the row digits. operands() pairs references joined by ":" into
 * ranges, and parse() accepts a text only when it is one reference.
 */
#include "ReferenceScanner.h"

#include "spreadsheet/AsciiCharacters.h"
#include "spreadsheet/GridConstants.h"

namespace {

// Rows are numbered up to nine digits, so every row index fits an int.
constexpr int MaximumRowDigits = 9;

} // namespace

int ReferenceScanner::columnFromLetters(QStringView letters)
{
    // Three or more letters never name a column.
    if (letters.isEmpty() || letters.size() > 2)
        return -1;
    int column = -1;
    for (QChar c : letters) {
        if (!ascii::isLetter(c))
            return -1;
        // Column starts at -1, giving letters with no zero digit: "AB" is (0 + 1) * 26 + 1 = 27.
        column = (column + 1) * 26 + (c.toUpper().unicode() - u'A');
    }
    // "IV" would be 255, which is not below maxColumns, so it is rejected.
    return column < grid::maxColumns ? column : -1;
}

QString ReferenceScanner::lettersFromColumn(int column)
{
    // A negative column gives "@".
    if (column < 0)
        return QStringLiteral("@");
    QString letters;
    // Column 27: n is 28, giving 'B'; then n is 1, giving 'A', so "AB".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

std::optional<ReferenceScanner::Reference> ReferenceScanner::referenceAt(QStringView text, qsizetype position)
{
    // Nothing glued to a word or number starts a reference, not even after a "$".
    for (qsizetype before = position - 1; before >= 0; --before) {
        // A letter or digit right before the start, or right before a single "$" there, rules the
        // reference out: in "A$B1" nothing starts at 'B'.
        if (text[before].isLetterOrNumber())
            return std::nullopt;
        if (text[before] != u'$' || before < position - 1)
            break;
    }
    qsizetype i = position;
    Pair pair;
    if (i < text.size() && text[i] == u'$') {
        pair.setIsXAbsolute(true);
        ++i;
    }
    const qsizetype lettersStart = i;
    // A third letter is taken on purpose so that "ABC1" is rejected rather than read as "AB".
    while (i < text.size() && ascii::isLetter(text[i]) && i - lettersStart < 3)
        ++i;
    const int column = columnFromLetters(text.mid(lettersStart, i - lettersStart));
    if (column < 0)
        return std::nullopt;
    pair.setX(column);
    if (i < text.size() && text[i] == u'$') {
        pair.setIsYAbsolute(true);
        ++i;
    }
    // The row must begin with 1 to 9, so "A0" and "A01" hold no reference.
    if (i >= text.size() || text[i] < u'1' || text[i] > u'9')
        return std::nullopt;
    int row = 0;
    const qsizetype digitsStart = i;
    while (i < text.size() && ascii::isDigit(text[i])) {
        // A tenth digit rejects the reference, so the row never overflows an int.
        if (i - digitsStart >= MaximumRowDigits)
            return std::nullopt;
        row = row * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    pair.setY(row - 1);
    return Reference {position, i - position, pair};
}

QList<ReferenceScanner::Reference> ReferenceScanner::scan(QStringView text)
{
    QList<Reference> references;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'"') {
            const qsizetype close = text.indexOf(u'"', i + 1);
            // An unclosed quotation mark skips the rest of the text.
            i = close < 0 ? text.size() : close + 1;
            continue;
        }
        if (c == u'$' || ascii::isLetter(c)) {
            if (const auto reference = referenceAt(text, i)) {
                references.append(*reference);
                // Scanning resumes past the reference, so its own letters never start another.
                i += reference->length;
                continue;
            }
        }
        ++i;
    }
    return references;
}

QList<ReferenceScanner::Operand> ReferenceScanner::operands(QStringView text)
{
    const auto pastBlanks = [&](qsizetype i) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        return i;
    };
    const QList<Reference> references = scan(text);
    QList<Operand> found;
    found.reserve(references.size());
    for (qsizetype i = 0; i < references.size(); ++i) {
        const Reference& first = references[i];
        // Example: in "A1 : B2" the colon follows the blanks, and B2 starts right after the next
        // blanks, so it is one range.
        const qsizetype colon = pastBlanks(first.start + first.length);
        if (i + 1 < references.size() && colon < text.size() && text[colon] == u':'
            && pastBlanks(colon + 1) == references[i + 1].start) {
            found.append({first, references[i + 1], true});
            // The second reference is used up by the range.
            ++i;
        } else {
            found.append({first, first, false});
        }
    }
    return found;
}

std::optional<Pair> ReferenceScanner::parse(QStringView text)
{
    const auto reference = referenceAt(text, 0);
    // Trailing text fails: "A1 " is not a reference.
    if (!reference || reference->length != text.size())
        return std::nullopt;
    return reference->pair;
}
