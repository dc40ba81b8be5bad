#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QLineEdit>

#include "spreadsheet/Cell.h"

// The formula bar's edit field. It asks for all the room the bar has, so the
// bar lays it out from the items on its left to its right edge.
//
// A line edit lays out the whole of its text, which for a cell of megabytes
// takes tens of seconds and gigabytes. A long value is therefore held a part at a
// time: the part around the cursor, read from the cell, which moves along
// when the cursor goes past one of its ends. Home and End go to the ends of
// the whole value; Select All and a selection to the start or the end (Shift
// with Home or End) reach past the part, and what is typed over such a
// selection, deleted, cut or copied is the whole of what it covers. Edits are
// kept in a copy of the whole value from the first move after one.
class CellField : public QLineEdit
{
public:
    // The cell whose value is shown, looked up anew on each reading (none
    // when there is no such cell).
    using Source = std::function<const Cell*()>;
    // A value longer than twice this, in UTF-8 bytes, is held a part at a
    // time; a part is at most about this long, and longer only as far as a
    // selection made piece by piece needs.
    static constexpr size_t PartBytes = 8192;

    QSize sizeHint() const override;

    // Shows the source cell's value, the cursor at its end.
    void showCell(Source source);
    // Shows `text` whole, as a value of its own (typing started on the grid,
    // a formula chosen).
    void showText(const QString& text);
    // The value as edited, in UTF-8, when it differs from the cell's.
    std::optional<std::string> edit();
    // The edit went into the cell: a value held a part at a time, or edited
    // past the part, is read from the cell again.
    void stored();
    // The value as edited, whole.
    QString wholeText() const;
    // Whether the value as edited begins with `c`.
    bool beginsWith(QChar c) const;
    // Whether only a part of the value is held.
    bool isPartial() const { return m_before > 0 || m_after > 0; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Answers a key that reaches past the part; false leaves it to the line edit.
    bool partKey(QKeyEvent* event);
    // Takes what the field shows into the whole, dropping the whole's start
    // or end as a selection reaching there asks.
    void fold(bool dropStart, bool dropEnd);
    // Applies a selection reaching past the part before it is typed over or deleted.
    void dropSelectedBeyond();
    // The whole's text from the byte `from` to `to` (both moved back to the
    // start of their character).
    Cell::Piece piece(size_t from, size_t to) const;
    std::string wholeUtf8() const;
    // Shows the piece of the whole from `from` to `to`, the cursor and the
    // selection's anchor at the bytes given.
    void showPart(size_t from, size_t to, size_t cursor, size_t anchor);
    // Shows the part around the cursor and the selection's anchor.
    void moveAlong();
    // The whole's byte at position `position` of the field's text.
    size_t byteAt(int position) const;
    void selectWhole();
    void copyWhole();
    void cutWhole();
    void setShownText(const QString& text);

    Source m_source;
    // The whole value with the edits made so far, once a part has moved or
    // a selection past it has been typed over; until then the cell's.
    std::string m_edited;
    bool m_hasEdited = false;
    size_t m_total = 0; // the whole's length in bytes
    size_t m_before = 0; // bytes of the whole before the part
    size_t m_after = 0; // bytes of the whole after the part
    QString m_shown; // the part as last shown
    // The selection reaches the whole's start or end, past the part.
    bool m_toStart = false;
    bool m_toEnd = false;
};
