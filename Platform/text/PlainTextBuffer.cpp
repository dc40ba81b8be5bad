/*
 * Keeps a text as a piece table: the text it was made from stays in m_original, and every added
 * character is copied once into the end of a chunk that grows only by appending, so earlier pieces
 * and edit records stay valid. replace first appends the new text to the chunks, then
 * replacePieces rebuilds the piece list with the range's pieces taken out and the new ones put in
 * their place. After each change to m_pieces, recount rebuilds the per-piece prefix sums that
 * pieceAt, lineStart and lineOf search by binary search. undo and redo replay an Edit's pieces, so
 * they need the buffer to be in the state right after, or right before, that edit.
 */
#include "PlainTextBuffer.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Added characters go into chunks of at least this many, so that typing
// extends one piece instead of adding one at each key.
constexpr qsizetype kChunkCapacity = 64 * 1024;

// Edits store pieces rather than lengths, so removedLength and insertedLength sum the pieces'
// lengths each time they are asked.
qsizetype lengthOf(const std::vector<PlainTextBuffer::Piece>& pieces)
{
    qsizetype length = 0;
    for (const PlainTextBuffer::Piece& piece : pieces)
        length += piece.length;
    return length;
}

// Appends `piece`, joined to the last one when it goes on right after it.
void pushJoined(std::vector<PlainTextBuffer::Piece>& pieces, const PlainTextBuffer::Piece& piece)
{
    // Dropping empty pieces lets callers pass zero-length parts without checking first, and keeps
    // zero-length pieces out of the list.
    if (piece.length <= 0)
        return;
    if (!pieces.empty()) {
        PlainTextBuffer::Piece& last = pieces.back();
        // Example: last {chunk 0, start 10, length 5} and piece {0, 15, 3} become {0, 10, 8};
        // their break counts add, since the two spans do not overlap.
        if (last.chunk == piece.chunk && last.start + last.length == piece.start) {
            last.length += piece.length;
            last.breaks += piece.breaks;
            return;
        }
    }
    pieces.push_back(piece);
}

} // namespace

qsizetype PlainTextBuffer::Edit::removedLength() const
{
    return lengthOf(removed);
}

qsizetype PlainTextBuffer::Edit::insertedLength() const
{
    return lengthOf(inserted);
}

// The whole capacity is allocated once and data is set only here, so characters never move as size
// grows.
PlainTextBuffer::Chunk::Chunk(qsizetype capacity)
    : data(new QChar[capacity])
    , capacity(capacity)
{
}

// Gives an empty breaks list so that m_originalBreaks is never null, which breaksIn and lineStart
// dereference.
PlainTextBuffer::PlainTextBuffer()
    : m_originalBreaks(std::make_shared<std::vector<qsizetype>>())
{
}

PlainTextBuffer::PlainTextBuffer(const QString& text)
    : m_original(text)
{
    auto breaks = std::make_shared<std::vector<qsizetype>>();
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    // The positions go in ascending order, which the lower_bound searches in breaksIn and
    // lineStart rely on.
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == u'\n')
            breaks->push_back(i);
    }
    breaks->shrink_to_fit();
    m_originalBreaks = std::move(breaks);
    // An empty text gets no piece, so the list holds no zero-length piece.
    if (size > 0)
        m_pieces.push_back(Piece {-1, 0, size, qsizetype(m_originalBreaks->size())});
    recount();
}

const QChar* PlainTextBuffer::chars(const Piece& piece) const
{
    if (piece.chunk < 0)
        return m_original.constData() + piece.start;
    return m_chunks[size_t(piece.chunk)]->data.get() + piece.start;
}

// For the original text, counts the breaks in [start, start+length) with two binary searches.
// Example: breaks {3, 9, 20}, start 5, length 10: lower_bound(15) is index 2, lower_bound(5) is
// index 1, giving 1. Added characters are counted by a scan.
qsizetype PlainTextBuffer::breaksIn(int chunk, qsizetype start, qsizetype length) const
{
    if (chunk < 0) {
        const std::vector<qsizetype>& breaks = *m_originalBreaks;
        return std::lower_bound(breaks.begin(), breaks.end(), start + length)
            - std::lower_bound(breaks.begin(), breaks.end(), start);
    }
    const QChar* data = m_chunks[size_t(chunk)]->data.get() + start;
    return std::count(data, data + length, QLatin1Char('\n'));
}

// Example: pieces of lengths 5, 3, 4 give m_startOf {0, 5, 8} and m_length 12. Every change to
// m_pieces must be followed by this call, or the searches read stale sums.
void PlainTextBuffer::recount()
{
    m_startOf.resize(m_pieces.size());
    m_breaksBefore.resize(m_pieces.size());
    qsizetype length = 0;
    qsizetype breaks = 0;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        m_startOf[i] = length;
        m_breaksBefore[i] = breaks;
        length += m_pieces[i].length;
        breaks += m_pieces[i].breaks;
    }
    m_length = length;
    m_breaks = breaks;
}

qsizetype PlainTextBuffer::pieceAt(qsizetype position, qsizetype* pieceStart) const
{
    if (m_pieces.empty()) {
        *pieceStart = 0;
        return -1;
    }
    // The first piece starting after position, less one, is the piece holding it. Example: starts
    // {0, 5, 8} and position 5 give index 1 with start 5. Position m_length falls in the last
    // piece.
    auto it = std::upper_bound(m_startOf.begin(), m_startOf.end(), position);
    // Only a negative position finds no start at or below it; it is clamped to piece 0.
    const qsizetype index = qMax<qsizetype>(0, (it - m_startOf.begin()) - 1);
    *pieceStart = m_startOf[size_t(index)];
    return index;
}

qsizetype PlainTextBuffer::lineStart(qsizetype line) const
{
    if (line <= 0)
        return 0;
    if (line > m_breaks)
        return m_length;
    // The piece holding the line's break before it: the last one with fewer breaks before it.
    auto it = std::upper_bound(m_breaksBefore.begin(), m_breaksBefore.end(), line - 1);
    const size_t index = size_t((it - m_breaksBefore.begin()) - 1);
    const Piece& piece = m_pieces[index];
    const qsizetype nth = line - m_breaksBefore[index]; // from 1
    qsizetype offset = 0;
    if (piece.chunk < 0) {
        const std::vector<qsizetype>& breaks = *m_originalBreaks;
        const auto first = std::lower_bound(breaks.begin(), breaks.end(), piece.start);
        // Takes the first break at or after the piece's start, then steps nth-1 breaks further.
        offset = *(first + (nth - 1)) - piece.start;
    } else {
        const QChar* data = chars(piece);
        qsizetype seen = 0;
        for (offset = 0; offset < piece.length; ++offset) {
            if (data[offset] == QLatin1Char('\n') && ++seen == nth)
                break;
        }
    }
    // The line begins one character past its break.
    return m_startOf[index] + offset + 1;
}

qsizetype PlainTextBuffer::lineLength(qsizetype line) const
{
    // A line before the last one ends at the break just before the next line's start; the last
    // line runs to the end of the text.
    const qsizetype end = line < m_breaks ? lineStart(line + 1) - 1 : m_length;
    return end - lineStart(line);
}

qsizetype PlainTextBuffer::lineOf(qsizetype position) const
{
    position = qBound<qsizetype>(0, position, m_length);
    qsizetype start = 0;
    const qsizetype index = pieceAt(position, &start);
    if (index < 0)
        return 0;
    const Piece& piece = m_pieces[size_t(index)];
    // Adds the breaks before the piece to those between the piece's start and position. An empty
    // buffer answers 0.
    return m_breaksBefore[size_t(index)] + breaksIn(piece.chunk, piece.start, position - start);
}

QChar PlainTextBuffer::at(qsizetype position) const
{
    // Out-of-range positions answer a null QChar instead of reading.
    if (position < 0 || position >= m_length)
        return QChar();
    qsizetype start = 0;
    const qsizetype index = pieceAt(position, &start);
    return chars(m_pieces[size_t(index)])[position - start];
}

QString PlainTextBuffer::text(qsizetype from, qsizetype length) const
{
    from = qBound<qsizetype>(0, from, m_length);
    length = qBound<qsizetype>(0, length, m_length - from);
    if (length == 0)
        return QString();
    qsizetype start = 0;
    qsizetype index = pieceAt(from, &start);
    // A range lying wholly inside one piece of the original text is cut from m_original without
    // walking the pieces.
    if (m_pieces[size_t(index)].chunk < 0 && from - start + length <= m_pieces[size_t(index)].length)
        return m_original.sliced(m_pieces[size_t(index)].start + from - start, length);
    QString result;
    result.reserve(length);
    // Only the first piece is entered at an offset; after it, start advances by that piece's
    // length, so from equals the next piece's start.
    while (length > 0) {
        const Piece& piece = m_pieces[size_t(index)];
        const qsizetype offset = from - start;
        const qsizetype take = qMin(length, piece.length - offset);
        result.append(chars(piece) + offset, take);
        length -= take;
        from += take;
        start += piece.length;
        ++index;
    }
    return result;
}

QString PlainTextBuffer::toString() const
{
    if (m_pieces.size() == 1 && m_pieces[0].chunk < 0 && m_pieces[0].length == m_original.size())
        return m_original;
    return text(0, m_length);
}

std::vector<PlainTextBuffer::Piece> PlainTextBuffer::append(const QString& text)
{
    std::vector<Piece> pieces;
    qsizetype done = 0;
    // Fills what is left of the last chunk, then starts a new one. Example: a 65536-character
    // chunk holding 65530 and 10 added characters give 6 there and 4 in a new chunk, so two
    // pieces. Empty text gives no pieces.
    while (done < text.size()) {
        if (m_chunks.empty() || m_chunks.back()->size == m_chunks.back()->capacity)
            m_chunks.push_back(std::make_shared<Chunk>(qMax(kChunkCapacity, text.size() - done)));
        Chunk& chunk = *m_chunks.back();
        const qsizetype take = qMin(text.size() - done, chunk.capacity - chunk.size);
        std::memcpy(static_cast<void*>(chunk.data.get() + chunk.size), text.constData() + done,
            size_t(take) * sizeof(QChar));
        const int index = int(m_chunks.size()) - 1;
        pushJoined(pieces, Piece {index, chunk.size, take, breaksIn(index, chunk.size, take)});
        // size grows only after the piece is made, so the piece starts where this text was copied.
        chunk.size += take;
        done += take;
    }
    return pieces;
}

// Walks the pieces once, keeping those before and after the range, splitting any piece that meets
// it, and collecting the parts inside as `removed`. Example: one piece of length 10, from 3,
// length 4: keep [0,3), remove [3,7), put `with`, keep [7,10).
std::vector<PlainTextBuffer::Piece> PlainTextBuffer::replacePieces(
    qsizetype from, qsizetype length, const std::vector<Piece>& with)
{
    from = qBound<qsizetype>(0, from, m_length);
    // to lies between from and the end, so a range that runs past the end stops there.
    const qsizetype to = qBound<qsizetype>(from, from + length, m_length);
    std::vector<Piece> pieces;
    std::vector<Piece> removed;
    pieces.reserve(m_pieces.size() + with.size() + 2);
    const auto part = [this](const Piece& piece, qsizetype offset, qsizetype count) {
        return Piece {
            piece.chunk, piece.start + offset, count, breaksIn(piece.chunk, piece.start + offset, count)};
    };
    bool placed = false;
    // Puts `with` in at most once: at the first piece after the range, right before a split
    // piece's tail, or at the end.
    const auto place = [&] {
        if (placed)
            return;
        for (const Piece& piece : with)
            pushJoined(pieces, piece);
        placed = true;
    };
    qsizetype position = 0;
    for (const Piece& piece : m_pieces) {
        const qsizetype end = position + piece.length;
        if (end <= from) {
            pushJoined(pieces, piece);
        } else if (position >= to) {
            place();
            pushJoined(pieces, piece);
        } else {
            // The piece meets the range: what lies before it stays, its part inside goes.
            if (position < from)
                pushJoined(pieces, part(piece, 0, from - position));
            const qsizetype cutFrom = qMax(from, position);
            const qsizetype cutTo = qMin(to, end);
            if (cutTo > cutFrom)
                pushJoined(removed, part(piece, cutFrom - position, cutTo - cutFrom));
            if (end > to) {
                place();
                pushJoined(pieces, part(piece, to - position, end - to));
            }
        }
        position = end;
    }
    // Reached when the range touches the end of the text or there are no pieces at all.
    place();
    m_pieces = std::move(pieces);
    recount();
    return removed;
}

PlainTextBuffer::Edit PlainTextBuffer::replace(qsizetype from, qsizetype length, const QString& text)
{
    from = qBound<qsizetype>(0, from, m_length);
    Edit edit;
    edit.position = from;
    // Appending first gives the pieces that replacePieces then puts in place of the range.
    edit.inserted = append(text);
    edit.removed = replacePieces(from, length, edit.inserted);
    return edit;
}

void PlainTextBuffer::undo(const Edit& edit)
{
    // The inserted span sits at the edit's position with its inserted length; the removed pieces
    // go back in its place.
    replacePieces(edit.position, edit.insertedLength(), edit.removed);
}

void PlainTextBuffer::redo(const Edit& edit)
{
    replacePieces(edit.position, edit.removedLength(), edit.inserted);
}

bool PlainTextBuffer::join(Edit& into, const Edit& next)
{
    // Joins only pure insertions at the end of into's inserted text. Example: into at 10 inserting
    // 3 characters and next at 13 removing nothing join; anything next removes keeps them apart.
    // into.removed stays unchanged.
    if (!next.removed.empty() || next.position != into.position + into.insertedLength())
        return false;
    for (const Piece& piece : next.inserted)
        pushJoined(into.inserted, piece);
    return true;
}

} // namespace platform
