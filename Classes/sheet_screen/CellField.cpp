/*
 * Keeps a long cell value in the line edit one window of UTF-8 bytes at a time. m_before and
 * m_after count the whole's bytes outside the shown part, and m_total counts the whole. The whole
 * is read from the source cell through piece() until fold() copies the cell's value into m_edited
 * and splices the shown text into it. showPart and moveAlong shift the window. partKey and the
 * mouse, input-method and menu handlers keep m_toStart and m_toEnd, which mark a selection
 * reaching past the part, in step with the line edit's own selection.
 */
#include "CellField.h"

#include <algorithm>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include "core/Localization.h"

namespace {

// True when the key event matches any one of the given standard keys.
bool matchesAny(QKeyEvent* event, std::initializer_list<QKeySequence::StandardKey> keys)
{
    return std::any_of(
        keys.begin(), keys.end(), [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

} // namespace

QSize CellField::sizeHint() const
{
    QSize size = QLineEdit::sizeHint();
    // Only the width is raised; the height stays the line edit's own.
    size.setWidth(QWIDGETSIZE_MAX);
    return size;
}

void CellField::showCell(Source source)
{
    m_source = std::move(source);
    m_edited.clear();
    m_hasEdited = false;
    m_toStart = m_toEnd = false;
    // The source may give no cell, and the value then reads as empty with m_total 0.
    const Cell* cell = m_source ? m_source() : nullptr;
    m_total = cell ? cell->valueSize() : 0;
    // Example: with PartBytes 8192, a 16384-byte value is shown whole; a 16385-byte one shows its
    // last 8192 bytes, the cursor at the end.
    if (m_total <= 2 * PartBytes) {
        m_before = m_after = 0;
        setShownText(cell ? cell->value() : QString());
        return;
    }
    showPart(m_total - PartBytes, m_total, m_total, m_total);
}

void CellField::showText(const QString& text)
{
    m_edited.clear();
    m_hasEdited = false;
    m_toStart = m_toEnd = false;
    m_before = m_after = 0;
    // Nothing lies before or after the text, so the field is not partial.
    m_total = size_t(text.size());
    setShownText(text);
}

std::optional<std::string> CellField::edit()
{
    // A value held whole is compared with the cell's bytes, the sizes first as the cheap check;
    // with no cell, no change is reported.
    if (!isPartial() && !m_hasEdited) {
        // A value held whole: changed when it differs from the cell's.
        const Cell* cell = m_source ? m_source() : nullptr;
        std::string typed = text().toStdString();
        if (!cell || (cell->valueSize() == typed.size() && cell->valueUtf8() == typed))
            return std::nullopt;
        return typed;
    }
    // No earlier fold and an untouched part: nothing differs from the cell.
    if (!m_hasEdited && text() == m_shown)
        return std::nullopt;
    // The shown part is folded in first, so the returned string is the whole value.
    fold(false, false);
    return m_edited;
}

void CellField::stored()
{
    // A value held whole keeps the line edit's text and its undo; otherwise showCell drops
    // m_edited and rereads the stored cell.
    if (isPartial() || m_hasEdited)
        showCell(m_source);
}

QString CellField::wholeText() const
{
    if (!isPartial() && !m_hasEdited)
        return text();
    return QString::fromStdString(wholeUtf8());
}

bool CellField::beginsWith(QChar c) const
{
    // With bytes before the part, the first character is read from the whole's first 4 bytes, the
    // most one UTF-8 character takes.
    return (m_before > 0 ? piece(0, 4).text : text()).startsWith(c);
}

std::string CellField::wholeUtf8() const
{
    std::string whole;
    // wholeUtf8 makes the same splice as fold, but on a copy, leaving the field's state as it is.
    if (m_hasEdited) {
        whole = m_edited;
    } else if (const Cell* cell = m_source ? m_source() : nullptr) {
        whole = cell->valueUtf8();
    }
    if (text() != m_shown) {
        // Example: a 20000-byte whole with m_before 11808 and m_after 0 has its bytes from 11808
        // on replaced by the field's text; the min calls keep both ends inside a shorter whole.
        const size_t from = std::min(m_before, whole.size());
        const size_t to = std::max(from, whole.size() - std::min(m_after, whole.size()));
        whole.replace(from, to - from, text().toStdString());
    }
    return whole;
}

void CellField::fold(bool dropStart, bool dropEnd)
{
    // Nothing to take in: no end to drop and the part unchanged.
    if (!dropStart && !dropEnd && text() == m_shown)
        return;
    // The first fold copies the cell's value; from then on reads and edits go to m_edited, not the
    // cell.
    if (!m_hasEdited) {
        const Cell* cell = m_source ? m_source() : nullptr;
        m_edited = cell ? cell->valueUtf8() : std::string();
        m_hasEdited = true;
    }
    // Dropping an end widens the replaced range to the whole's start or end, so the bytes past the
    // part that the selection covered go with it.
    const size_t from = dropStart ? 0 : std::min(m_before, m_edited.size());
    const size_t to
        = dropEnd ? m_edited.size() : std::max(from, m_edited.size() - std::min(m_after, m_edited.size()));
    m_edited.replace(from, to - from, text().toStdString());
    // The field's text now starts at byte `from`, and at most the bytes that remain after it count
    // as lying beyond.
    m_before = from;
    m_after = dropEnd ? 0 : std::min(m_after, m_edited.size() - from);
    m_total = m_edited.size();
    // m_shown now equals the field, so later folds see no change until the text changes again.
    m_shown = text();
}

Cell::Piece CellField::piece(size_t from, size_t to) const
{
    if (m_hasEdited)
        return Cell::pieceOf(m_edited, from, to);
    const Cell* cell = m_source ? m_source() : nullptr;
    return cell ? cell->valuePiece(from, to) : Cell::Piece();
}

size_t CellField::byteAt(int position) const
{
    // Example: with m_before 100 and field text "aé…", position 2 maps to byte 100 + 3 = 103,
    // since é takes two bytes.
    return m_before + size_t(QStringView(text()).left(position).toUtf8().size());
}

void CellField::showPart(size_t from, size_t to, size_t cursor, size_t anchor)
{
    // piece() moves both ends back to character starts, so m_before and m_after come from the ends
    // actually read.
    const Cell::Piece part = piece(from, to);
    m_before = part.from;
    m_after = m_total - part.to;
    setShownText(part.text);
    // A byte maps to a QString index by measuring the part's text up to it, clamped into the part.
    auto position = [&](size_t byte) {
        return int(piece(part.from, std::clamp(byte, part.from, part.to)).text.size());
    };
    const int at = position(cursor);
    const int start = position(anchor);
    // A negative length selects backwards, so the cursor lands at `at` and the anchor at `start`.
    if (start == at)
        setCursorPosition(at);
    else
        setSelection(start, at - start);
}

void CellField::moveAlong()
{
    const int cursor = cursorPosition();
    int anchor = cursor;
    // The anchor is whichever end of the selection the cursor is not on.
    if (hasSelectedText())
        anchor = cursor == selectionStart() ? selectionEnd() : selectionStart();
    // Folding first makes byteAt measure from the current text and m_before.
    fold(false, false);
    const size_t cursorByte = byteAt(cursor);
    const size_t anchorByte = byteAt(anchor);
    const size_t low = std::min(cursorByte, anchorByte);
    const size_t high = std::max(cursorByte, anchorByte);
    const size_t half = PartBytes / 2;
    // Example: cursor at byte 8192 of a 50000-byte value, no selection, shows bytes 4096 to 12288;
    // a wider selection makes the part longer than PartBytes.
    showPart(low > half ? low - half : 0, std::min(m_total, high + half), cursorByte, anchorByte);
}

void CellField::setShownText(const QString& text)
{
    m_shown = text;
    setText(text);
}

void CellField::selectWhole()
{
    selectAll();
    // A flag is set only where the part stops short of the whole's end.
    m_toStart = m_before > 0;
    m_toEnd = m_after > 0;
}

void CellField::copyWhole()
{
    // A selection within the part is copied by the line edit itself.
    if (!m_toStart && !m_toEnd) {
        copy();
        return;
    }
    fold(false, false);
    // Ends reaching past the part take the whole's start or end; the others map through byteAt
    // after the fold.
    const size_t from = m_toStart ? 0 : byteAt(selectionStart());
    const size_t to = m_toEnd ? m_total : byteAt(selectionEnd());
    QGuiApplication::clipboard()->setText(piece(from, to).text);
}

void CellField::cutWhole()
{
    copyWhole();
    // The range past the part is cut from the whole first; del then removes the selection that
    // remains in the field.
    dropSelectedBeyond();
    del();
}

void CellField::dropSelectedBeyond()
{
    if (!m_toStart && !m_toEnd)
        return;
    const int start = selectionStart();
    const int end = selectionEnd();
    const bool cursorAtStart = cursorPosition() == start;
    // The field's text is left as it is, so the selection positions read above still fit it.
    fold(m_toStart, m_toEnd);
    m_toStart = m_toEnd = false;
    // The line edit's own undo would bring back the part without what lay
    // past it: it starts anew from here.
    setShownText(text());
    // The cursor returns to the end of the selection it was on.
    if (cursorAtStart)
        setSelection(end, start - end);
    else
        setSelection(start, end - start);
}

bool CellField::partKey(QKeyEvent* event)
{
    // The flags are saved and cleared: each branch below sets them anew, and any key not answered
    // here ends the selection past the part.
    const bool toStart = m_toStart;
    const bool toEnd = m_toEnd;
    m_toStart = m_toEnd = false;
    const int cursor = cursorPosition();
    const int length = int(text().size());
    int anchor = cursor;
    if (hasSelectedText())
        anchor = cursor == selectionStart() ? selectionEnd() : selectionStart();
    // Where the selection's anchor lies in the whole value: at its start or
    // end when the selection reaches past the part on the anchor's side.
    const bool anchorAtStart = toStart && hasSelectedText() && anchor == selectionStart();
    const bool anchorAtEnd = toEnd && hasSelectedText() && anchor == selectionEnd();

    if (event->matches(QKeySequence::SelectAll)) {
        selectWhole();
        return true;
    }
    // When the part already starts the whole, the line edit handles Home itself.
    if (matchesAny(event, {QKeySequence::MoveToStartOfLine, QKeySequence::MoveToStartOfDocument})
        && m_before > 0) {
        fold(false, false);
        showPart(0, PartBytes, 0, 0);
        return true;
    }
    if (matchesAny(event, {QKeySequence::MoveToEndOfLine, QKeySequence::MoveToEndOfDocument})
        && m_after > 0) {
        fold(false, false);
        // Example: a 50000-byte value shows bytes 41808 to 50000 with the cursor at the end.
        showPart(m_total - std::min(m_total, PartBytes), m_total, m_total, m_total);
        return true;
    }
    if (matchesAny(event, {QKeySequence::SelectStartOfLine, QKeySequence::SelectStartOfDocument})) {
        if (anchorAtStart) {
            // From the value's start to its start: nothing is selected.
            fold(false, false);
            showPart(0, PartBytes, 0, 0);
            return true;
        }
        // Selects from the anchor back to the part's start; m_toStart then carries it on to the
        // whole's start if bytes lie before.
        setSelection(anchor, -anchor);
        m_toStart = m_before > 0;
        return true;
    }
    if (matchesAny(event, {QKeySequence::SelectEndOfLine, QKeySequence::SelectEndOfDocument})) {
        if (anchorAtEnd) {
            fold(false, false);
            showPart(m_total - std::min(m_total, PartBytes), m_total, m_total, m_total);
            return true;
        }
        // Selects from the anchor to the part's end; m_toEnd carries it on to the whole's end if
        // bytes lie after.
        setSelection(anchor, length - anchor);
        m_toEnd = m_after > 0;
        return true;
    }
    // A selection past the part is still on, so the flags come back for the commands below.
    if (toStart || toEnd) {
        m_toStart = toStart;
        m_toEnd = toEnd;
        if (event->matches(QKeySequence::Copy)) {
            copyWhole();
            return true;
        }
        if (event->matches(QKeySequence::Cut)) {
            cutWhole();
            return true;
        }
        // Keys that type over or delete the selection: printable text without Ctrl, Alt or Meta,
        // Backspace, Delete, Paste and word deletion.
        const bool edits = event->key() == Qt::Key_Backspace
            || matchesAny(event,
                {QKeySequence::Delete, QKeySequence::Paste, QKeySequence::DeleteStartOfWord,
                    QKeySequence::DeleteEndOfWord})
            || (!event->text().isEmpty() && event->text().at(0).isPrint()
                && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)));
        if (edits) {
            // The range past the part is dropped here; returning false lets the line edit make the
            // edit itself.
            dropSelectedBeyond();
            return false;
        }
        // The cursor moves from where it lies in the whole value, the part
        // brought to it first; with Shift the anchor stays, without it the
        // selection ends, as the line edit does it.
        const bool extends = matchesAny(event,
            {QKeySequence::SelectPreviousChar, QKeySequence::SelectPreviousWord, QKeySequence::SelectNextChar,
                QKeySequence::SelectNextWord});
        if (extends
            || matchesAny(event,
                {QKeySequence::MoveToPreviousChar, QKeySequence::MoveToPreviousWord,
                    QKeySequence::MoveToNextChar, QKeySequence::MoveToNextWord})) {
            // The cursor's side lies at the whole's end, so the last part is shown with the cursor
            // there before the line edit moves it; with Shift, the anchor at byte 0 clamps to the
            // part's start.
            if (toEnd && !anchorAtEnd && m_after > 0) {
                fold(false, false);
                showPart(m_total - std::min(m_total, PartBytes), m_total, m_total, extends ? 0 : m_total);
            } else if (toStart && !anchorAtStart && m_before > 0) {
                fold(false, false);
                showPart(0, PartBytes, 0, extends ? m_total : 0);
            }
            // The flags stay only while Shift keeps an anchor that lies past the part.
            m_toStart = extends && anchorAtStart;
            m_toEnd = extends && anchorAtEnd;
            return false;
        }
        // A modifier pressed alone keeps the selection; any other key ends it.
        const bool modifierOnly = event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control
            || event->key() == Qt::Key_Alt || event->key() == Qt::Key_Meta;
        if (!modifierOnly)
            m_toStart = m_toEnd = false;
        return false;
    }
    // Backspace and moves back at position 0, or moves and deletes forward at the part's end,
    // carry the window along the value.
    const bool backward = event->key() == Qt::Key_Backspace
        || matchesAny(event,
            {QKeySequence::MoveToPreviousChar, QKeySequence::MoveToPreviousWord,
                QKeySequence::SelectPreviousChar, QKeySequence::SelectPreviousWord,
                QKeySequence::DeleteStartOfWord});
    const bool forward = matchesAny(event,
        {QKeySequence::MoveToNextChar, QKeySequence::MoveToNextWord, QKeySequence::SelectNextChar,
            QKeySequence::SelectNextWord, QKeySequence::Delete, QKeySequence::DeleteEndOfWord});
    // An unshifted key ends the selection inside the part, so the window does not move for it.
    const bool selecting = hasSelectedText()
        && !matchesAny(event,
            {QKeySequence::SelectPreviousChar, QKeySequence::SelectPreviousWord, QKeySequence::SelectNextChar,
                QKeySequence::SelectNextWord});
    // At an end of the part the key goes on into the rest of the value.
    if (!selecting
        && ((backward && cursor == 0 && m_before > 0) || (forward && cursor == length && m_after > 0)))
        moveAlong();
    return false;
}

void CellField::keyPressEvent(QKeyEvent* event)
{
    // Only a partial field gets the part handling; true means the key was fully answered.
    if (isPartial() && partKey(event)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CellField::mousePressEvent(QMouseEvent* event)
{
    // The right button opens the menu, for the selection as it is.
    if (event->button() != Qt::RightButton)
        m_toStart = m_toEnd = false;
    QLineEdit::mousePressEvent(event);
}

void CellField::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click selects a word in the part, so no selection reaches past it.
    m_toStart = m_toEnd = false;
    QLineEdit::mouseDoubleClickEvent(event);
}

void CellField::inputMethodEvent(QInputMethodEvent* event)
{
    // Committed input-method text replaces the selection as typing does, so the range past the
    // part is dropped first.
    if (!event->commitString().isEmpty())
        dropSelectedBeyond();
    QLineEdit::inputMethodEvent(event);
}

void CellField::contextMenuEvent(QContextMenuEvent* event)
{
    if (!isPartial()) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    // The line edit's own menu would select, cut, copy and delete within the
    // part: these commands act on the whole value, as their keys do.
    auto* menu = new QMenu(this);
    // The menu deletes itself once closed; popup() returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool selected = hasSelectedText();
    auto add = [&](const char* name, const char* title, QKeySequence::StandardKey key, bool enabled,
                   std::function<void()> command) {
        QAction* action = menu->addAction(Localization::localizedString(QString::fromLatin1(title)));
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(QKeySequence(key));
        action->setEnabled(enabled);
        // The connection is tied to the field, so a command never runs after the field is gone.
        connect(action, &QAction::triggered, this, std::move(command));
    };
    add("edit-undo", "Undo", QKeySequence::Undo, isUndoAvailable(), [this] { undo(); });
    add("edit-redo", "Redo", QKeySequence::Redo, isRedoAvailable(), [this] { redo(); });
    menu->addSeparator();
    add("edit-cut", "Cut", QKeySequence::Cut, selected, [this] { cutWhole(); });
    add("edit-copy", "Copy", QKeySequence::Copy, selected, [this] { copyWhole(); });
    // Paste is enabled by the clipboard's text at the moment the menu opens.
    add("edit-paste", "Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(), [this] {
        dropSelectedBeyond();
        paste();
    });
    add("edit-delete", "Delete", QKeySequence::Delete, selected, [this] {
        dropSelectedBeyond();
        del();
    });
    menu->addSeparator();
    add("select-all", "Select All", QKeySequence::SelectAll, true, [this] { selectWhole(); });
    menu->popup(event->globalPos());
}
