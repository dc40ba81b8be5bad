#pragma once

#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QHash>
#include <QPointF>
#include <QTextCursor>
#include <QTextLayout>

#include "text/PlainTextBuffer.h"

class QMimeData;

namespace platform {

// An editor of plain text of any length: it lays out and paints only the
// lines on screen, so opening, scrolling, typing and selecting all cost the
// same in a text of ten lines or of ten million. The text lives in one
// PlainTextBuffer; edits are kept for undo as the buffer's records, not as
// copies. Lines are wrapped at the view's width; the vertical scroll bar
// counts lines of the text (not rows on screen), and a line longer than
// kPartLength characters is laid out in parts, only those on screen.
//
// Positions count UTF-16 code units, as QString does; "\n" ends a line.
class PlainTextView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit PlainTextView(QWidget* parent = nullptr);
    ~PlainTextView() override;

    // Shows `buffer` from its start, the insertion point at 0, nothing to
    // undo, unmodified.
    void setBuffer(PlainTextBuffer buffer);
    const PlainTextBuffer& buffer() const { return m_buffer; }
    QString toPlainText() const { return m_buffer.toString(); }
    int length() const { return int(m_buffer.length()); }

    int position() const { return m_position; }
    int anchor() const { return m_anchor; }
    int selectionStart() const { return qMin(m_position, m_anchor); }
    int selectionEnd() const { return qMax(m_position, m_anchor); }
    bool hasSelection() const { return m_position != m_anchor; }
    QString selectedText() const;
    // Selects from `anchor` to `position` (each kept inside the text).
    void setSelection(int anchor, int position);
    void moveCursor(
        QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    void selectAll();

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    // Modified: an edit made or undone since the last setModified(false).
    bool isModified() const;
    void setModified(bool modified);
    bool isUndoAvailable() const { return !m_undo.empty(); }
    bool isRedoAvailable() const { return !m_redo.empty(); }
    void clearUndoRedoStacks();

    // As the user's typing: replaces the selection.
    void insertPlainText(const QString& text);
    void undo();
    void redo();
    void copy() const;
    void cut();
    void paste();

    // The insertion point's rectangle in the viewport (outside it when off screen).
    QRect cursorRect() const;
    void ensureCursorVisible();
    // Scrolls so that the range's first and last character are on screen.
    void ensureVisible(int from, int to);

signals:
    void textChanged();
    void cursorPositionChanged();
    void selectionChanged();

protected:
    // What a paste or drop takes, and what a copy gives (override to filter).
    virtual bool canInsertFromMimeData(const QMimeData* source) const;
    virtual void insertFromMimeData(const QMimeData* source);
    virtual QMimeData* createMimeDataFromSelection() const;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A row on screen: a line of the text, its part, and the row of the part.
    struct Row
    {
        qsizetype line = 0;
        int part = 0;
        int row = 0;
    };
    struct Part
    {
        qsizetype offset = 0; // from the line's start
        qsizetype length = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    struct Line
    {
        qsizetype start = 0;
        qsizetype length = 0;
        std::vector<Part> parts;
    };
    struct Step
    {
        PlainTextBuffer::Edit edit;
        int positionBefore = 0;
        int anchorBefore = 0;
        bool typing = false;
    };
    // What a press and the drag after it select by: characters, or after a
    // double or triple click whole words or lines.
    enum class Unit { Character, Word, Line };

    Line& line(qsizetype number) const;
    // The part of the line holding `offset` (from the line's start; its end: the last part).
    static int partOf(const Line& shown, qsizetype offset);
    // Where the text being composed sits in the part's layout (-1: not there).
    int preeditIn(qsizetype number, int part) const;
    // An offset of the text in a part, in its layout (after the text being composed), and back.
    int toLayout(qsizetype number, int part, int offset) const;
    int fromLayout(qsizetype number, int part, int offset) const;
    QTextLayout* layout(qsizetype number, int part) const;
    int wrapWidth() const;
    void forgetLayouts();
    bool nextRow(Row& row) const;
    bool previousRow(Row& row) const;
    // The row showing `position` (a line's end: its last part's).
    Row rowOf(int position) const;
    // The row's y on screen, when it is within `limit` rows below the top.
    std::optional<int> rowY(const Row& row, int limit) const;
    int rowHeight(const Row& row) const;
    int positionAt(const QPoint& point) const;
    // The text's position at x in the row.
    int positionInRow(const Row& row, qreal x) const;
    qreal xOf(int position) const;
    // The insertion point's row and x: within the text being composed, at its own cursor.
    Row cursorRow() const;
    qreal cursorX() const;
    // The lines around the insertion point as input methods read them: its
    // line (only some thousands of characters of a long one).
    std::pair<int, int> surroundingText() const;
    void scrollToRow(const Row& top);
    void updateScrollRange();
    int visibleRows() const;

    // The user's edit: replaces the selection with `text`.
    // A commit of an input method joins the step that took the selection out as it began composing.
    void edit(int from, int to, const QString& text, bool typing, bool joinsComposing = false);
    void apply(const PlainTextBuffer::Edit& edit, bool undo);
    void afterChange();
    void moveTo(int position, bool select);
    void setCursorTo(int position, int anchor, bool keepX);
    int wordStart(int position) const;
    int wordEnd(int position) const;
    // The word characters on both sides of `position` (none: it twice).
    std::pair<int, int> wordAround(int position) const;
    int verticalMove(int position, int rows) const;
    bool handleShortcut(QKeyEvent* event);
    // Page up and down, moving or selecting.
    bool handlePageKey(QKeyEvent* event);
    // The keys that change the text: new line, deletes.
    bool handleEditingKey(QKeyEvent* event);
    // The text being composed, shown at the insertion point, is given up:
    // the input method is asked to commit it first, or told to drop it.
    void commitPreedit();
    void dropPreedit();
    void setPreedit(
        const QString& text, int cursor, bool cursorShown, const QList<QTextLayout::FormatRange>& formats);
    // Extends the selection of the press by its unit to `position`.
    void extendByUnit(int position, qreal x);

    PlainTextBuffer m_buffer;
    int m_position = 0;
    int m_anchor = 0;
    // The x the insertion point keeps while moving up and down.
    qreal m_wantedX = -1;
    bool m_readOnly = false;
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    // The undo depth at the last unmodified state (-1: none).
    qsizetype m_cleanDepth = 0;
    bool m_typingGoesOn = false;
    Row m_top;
    bool m_settingScroll = false;
    mutable QHash<qsizetype, std::shared_ptr<Line>> m_lines;
    QBasicTimer m_blink;
    bool m_cursorShown = false;
    bool m_selecting = false;
    Unit m_unit = Unit::Character;
    // The word or line the double or triple click selected.
    int m_unitFrom = 0;
    int m_unitTo = 0;
    // Runs for a double click's interval after one: a press then selects the line.
    QBasicTimer m_tripleClick;
    QPointF m_tripleClickPoint;
    // The text an input method is composing at the insertion point: not
    // in the buffer until committed.
    QString m_preedit;
    int m_preeditCursor = 0;
    bool m_preeditCursorShown = true;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    // The selection was taken out as the composing began: the commit joins that step.
    bool m_composingStep = false;
};

} // namespace platform
