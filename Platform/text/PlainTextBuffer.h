#pragma once

#include <memory>
#include <vector>

#include <QString>

namespace platform {

// A plain text as a piece table: the text it was made from, never copied
// nor changed, and the characters added since in chunks that only grow; the
// text is the sequence of pieces of both. Lines end at "\n". An edit is
// answered by a record of the pieces it took out and put in, so undoing it
// copies no text. Where the lines of the text made from begin is found once
// (on any thread, by the constructor); positions and lines are then found
// by binary search.
//
// One thread edits a buffer; a copy (cheap: it shares every character) may
// be read on another thread while the first goes on editing.
class PlainTextBuffer
{
public:
    struct Piece
    {
        // -1: the text made from; else the chunk of added characters.
        int chunk = -1;
        qsizetype start = 0;
        qsizetype length = 0;
        qsizetype breaks = 0;
    };
    // An edit at `position`: `removed` went out, `inserted` came in.
    struct Edit
    {
        qsizetype position = 0;
        std::vector<Piece> removed;
        std::vector<Piece> inserted;
        qsizetype removedLength() const;
        qsizetype insertedLength() const;
    };

    PlainTextBuffer();
    explicit PlainTextBuffer(const QString& text);

    qsizetype length() const { return m_length; }
    // Lines, the last one after the last "\n" (maybe empty): at least one.
    qsizetype lineCount() const { return m_breaks + 1; }
    qsizetype lineStart(qsizetype line) const;
    // Without its "\n".
    qsizetype lineLength(qsizetype line) const;
    qsizetype lineOf(qsizetype position) const;
    QChar at(qsizetype position) const;
    QString text(qsizetype from, qsizetype length) const;
    QString line(qsizetype line) const { return text(lineStart(line), lineLength(line)); }
    // The whole text; without edits, the text made from itself (shared).
    QString toString() const;

    // Replaces the range by `text`; answers the record of the edit.
    Edit replace(qsizetype from, qsizetype length, const QString& text);
    // Takes an edit back, or puts it in again (each right after the other).
    void undo(const Edit& edit);
    void redo(const Edit& edit);
    // Adds a later edit to `into` when it types on right after it; answers whether it did.
    static bool join(Edit& into, const Edit& next);

private:
    struct Chunk
    {
        explicit Chunk(qsizetype capacity);
        std::unique_ptr<QChar[]> data;
        qsizetype capacity = 0;
        qsizetype size = 0;
    };

    const QChar* chars(const Piece& piece) const;
    qsizetype breaksIn(int chunk, qsizetype start, qsizetype length) const;
    // The piece holding `position` (the last one at the end) and its first position.
    qsizetype pieceAt(qsizetype position, qsizetype* pieceStart) const;
    std::vector<Piece> append(const QString& text);
    std::vector<Piece> replacePieces(qsizetype from, qsizetype length, const std::vector<Piece>& with);
    void recount();

    QString m_original;
    // Positions of the "\n"s of the text made from.
    std::shared_ptr<const std::vector<qsizetype>> m_originalBreaks;
    std::vector<std::shared_ptr<Chunk>> m_chunks;
    std::vector<Piece> m_pieces;
    // Per piece: the characters and the breaks before it.
    std::vector<qsizetype> m_startOf;
    std::vector<qsizetype> m_breaksBefore;
    qsizetype m_length = 0;
    qsizetype m_breaks = 0;
};

} // namespace platform
