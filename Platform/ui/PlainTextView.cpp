/*
 * Edits a PlainTextBuffer in a scroll area. Each buffer line is split into parts of about 4096
 * characters; each part is laid out on demand by its own QTextLayout and kept until an edit,
 * resize, font change or a full cache drops it. A place on screen is a Row of line, part and
 * wrapped row; m_top is the first row shown, while the scroll bar counts buffer lines only. Edits
 * go through edit(), which records undoable steps and joins continued typing into one. Text being
 * composed by an input method lives only in the layout of the insertion point's part, and
 * toLayout() and fromLayout() map offsets around it.
 */
#include "PlainTextView.h"

#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

namespace platform {

namespace {

// Room around the text, as Qt's text views keep.
constexpr int kPlainTextMargin = 4;
// A line longer than this is laid out in parts of about this length (after
// a space among the part's last kPartSearch characters, when there is one):
// laying out a line of megabytes at once would hold the window for seconds.
constexpr qsizetype kPartLength = 4096;
constexpr qsizetype kPartSearch = 256;
// Lines laid out are kept until there are this many.
constexpr qsizetype kLinesLaidOutKept = 4000;
// Input methods read the insertion point's line, or this many characters on
// each side of it in a longer line.
constexpr int kSurroundingReach = 2048;
// And this many characters before or after it, across lines, when they ask for those.
constexpr int kTextAroundCursor = 1024;

// Starts the insertion point's blinking, where the platform blinks it.
void startCursorBlinking(QBasicTimer& timer, QObject* receiver)
{
    // cursorFlashTime is one full on-and-off cycle, so the timer toggles at half of it: 1000 ms
    // gives a toggle every 500 ms. Zero or less means no blinking, and the timer stops.
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0)
        timer.start(flash / 2, receiver);
    else
        timer.stop();
}

bool isPlainWordCharacter(QChar c)
{
    // Letters, digits and underscore make up a word; every other character, spaces and punctuation
    // included, separates words.
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

PlainTextView::PlainTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // Rows wrap at the viewport's width, so there is never anything to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    // The scroll bar counts buffer lines, so one step moves one line.
    verticalScrollBar()->setSingleStep(1);
    // The range and page step are set for the empty buffer now.
    updateScrollRange();
}

PlainTextView::~PlainTextView() = default;

void PlainTextView::setBuffer(PlainTextBuffer buffer)
{
    // Read before the reset, because the reset leaves anchor and position both at 0, which is no
    // selection.
    const bool hadSelection = hasSelection();
    // The text being composed sits at the old insertion point, so it is dropped before the buffer
    // changes.
    dropPreedit();
    m_buffer = std::move(buffer);
    m_undo.clear();
    m_redo.clear();
    // Depth 0, with no undo steps, reads as unmodified.
    m_cleanDepth = 0;
    m_typingGoesOn = false;
    m_position = 0;
    m_anchor = 0;
    // -1 means no column is wanted yet for up and down moves.
    m_wantedX = -1;
    forgetLayouts();
    m_top = Row();
    updateScrollRange();
    // The flag keeps scrollContentsBy() from resetting m_top while the bar moves.
    m_settingScroll = true;
    verticalScrollBar()->setValue(0);
    m_settingScroll = false;
    viewport()->update();
    emit textChanged();
    emit cursorPositionChanged();
    if (hadSelection)
        emit selectionChanged();
}

// Layout

int PlainTextView::wrapWidth() const
{
    // At least 1, so a viewport narrower than its margins still gives a positive line width.
    return qMax(1, viewport()->width() - 2 * kPlainTextMargin);
}

void PlainTextView::forgetLayouts()
{
    m_lines.clear();
}

PlainTextView::Line& PlainTextView::line(qsizetype number) const
{
    auto it = m_lines.find(number);
    if (it != m_lines.end())
        return **it;
    // Once the cache holds kLinesLaidOutKept lines, it is dropped whole, not line by line.
    if (m_lines.size() >= kLinesLaidOutKept)
        m_lines.clear();
    auto made = std::make_shared<Line>();
    made->start = m_buffer.lineStart(number);
    made->length = m_buffer.lineLength(number);
    // Splits the line into parts. Example: take a 10000-character line whose last space before
    // offset 4096, searched back over up to 255 characters, is at offset 4090 (i = 6). Its first
    // part is 4096 - 6 + 1 = 4091 characters and ends just after that space; the next part starts
    // at 4091. An empty line gets a single part of length 0, so every line has at least one part.
    for (qsizetype offset = 0;;) {
        qsizetype length = made->length - offset;
        if (length > kPartLength) {
            length = kPartLength;
            const qsizetype end = made->start + offset + kPartLength;
            for (qsizetype i = 1; i < kPartSearch; ++i) {
                if (m_buffer.at(end - i).isSpace()) {
                    length = kPartLength - i + 1;
                    break;
                }
            }
            // When no space is found, the part would end between the two halves of a surrogate
            // pair, so it takes one more character to keep the pair whole.
            if (length == kPartLength && m_buffer.at(end - 1).isHighSurrogate())
                ++length;
        }
        Part part;
        part.offset = offset;
        part.length = length;
        made->parts.push_back(std::move(part));
        offset += length;
        if (offset >= made->length)
            break;
    }
    return **m_lines.insert(number, made);
}

QTextLayout* PlainTextView::layout(qsizetype number, int part) const
{
    Line& shown = line(number);
    Part& piece = shown.parts[size_t(part)];
    // Each part is laid out once, when first needed, and kept until its line leaves the cache.
    if (!piece.layout) {
        auto layout = std::make_unique<QTextLayout>(
            m_buffer.text(shown.start + piece.offset, piece.length), font(), viewport());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Tab stops fall every eight space widths of the current font.
        option.setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')) * 8);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        // Only the part holding the insertion point gets the composed text, inserted at the
        // insertion point's offset within that part.
        if (const int at = preeditIn(number, part); at >= 0) {
            // The text being composed, underlined, with the input method's own formats over it.
            layout->setPreeditArea(at, m_preedit);
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            QList<QTextLayout::FormatRange> formats {{at, int(m_preedit.size()), underlined}};
            for (QTextLayout::FormatRange range : m_preeditFormats) {
                // The input method's ranges count from the start of the composed text, so they are
                // moved by that text's place in the part.
                range.start += at;
                formats.append(range);
            }
            layout->setFormats(formats);
        }
        layout->beginLayout();
        // Rows stack from y = 0 within each part. The view places the parts itself, so these
        // coordinates are local to the part.
        qreal y = 0;
        const qreal width = wrapWidth();
        for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
            row.setLineWidth(width);
            row.setPosition(QPointF(0, y));
            y += row.height();
        }
        layout->endLayout();
        piece.layout = std::move(layout);
    }
    return piece.layout.get();
}

int PlainTextView::partOf(const Line& shown, qsizetype offset)
{
    // Returns the first part whose end lies past the offset. Example: with parts [0, 4091) and
    // [4091, 8000), offset 4090 gives part 0 and 4091 gives part 1. Offset 8000, the line's end,
    // falls through to the last part.
    for (int i = 0; i < int(shown.parts.size()); ++i) {
        if (offset < shown.parts[size_t(i)].offset + shown.parts[size_t(i)].length)
            return i;
    }
    return int(shown.parts.size()) - 1;
}

int PlainTextView::preeditIn(qsizetype number, int part) const
{
    // Gives -1 when nothing is being composed or when the insertion point is on another line.
    if (m_preedit.isEmpty() || m_buffer.lineOf(m_position) != number)
        return -1;
    const Line& shown = line(number);
    const qsizetype offset = m_position - shown.start;
    if (partOf(shown, offset) != part)
        return -1;
    // The insertion point's offset within the part, which is where the composed text starts.
    return int(offset - shown.parts[size_t(part)].offset);
}

int PlainTextView::toLayout(qsizetype number, int part, int offset) const
{
    const int at = preeditIn(number, part);
    // Buffer offsets after the composed text's place move right by its length; the offset at its
    // place stays before it. Example: with "ab" composed at 5, offset 7 becomes 9 and offset 5
    // stays 5.
    return at >= 0 && offset > at ? offset + int(m_preedit.size()) : offset;
}

int PlainTextView::fromLayout(qsizetype number, int part, int offset) const
{
    const int at = preeditIn(number, part);
    // Layout offsets inside the composed text map back to its place, and later offsets move left
    // by its length. Example: with "ab" composed at 5, layout offsets 6 and 7 give 5, and 9 gives
    // 7.
    if (at < 0 || offset <= at)
        return offset;
    return offset <= at + int(m_preedit.size()) ? at : offset - int(m_preedit.size());
}

bool PlainTextView::nextRow(Row& row) const
{
    // Moves to the next wrapped row, then to the next part's first row, then to the next line's
    // first row. Returns false on the document's last row. Each step may lay out the part it
    // reaches.
    if (row.row + 1 < layout(row.line, row.part)->lineCount()) {
        ++row.row;
        return true;
    }
    if (row.part + 1 < int(line(row.line).parts.size())) {
        ++row.part;
        row.row = 0;
        return true;
    }
    if (row.line + 1 < m_buffer.lineCount()) {
        row = Row {row.line + 1, 0, 0};
        return true;
    }
    return false;
}

bool PlainTextView::previousRow(Row& row) const
{
    // The mirror of nextRow(): stepping back into a part or a line lands on its last row.
    if (row.row > 0) {
        --row.row;
        return true;
    }
    if (row.part > 0) {
        --row.part;
        row.row = qMax(0, layout(row.line, row.part)->lineCount() - 1);
        return true;
    }
    if (row.line > 0) {
        const qsizetype previous = row.line - 1;
        const int part = int(line(previous).parts.size()) - 1;
        row = Row {previous, part, qMax(0, layout(previous, part)->lineCount() - 1)};
        return true;
    }
    return false;
}

PlainTextView::Row PlainTextView::rowOf(int position) const
{
    Row row;
    row.line = m_buffer.lineOf(position);
    const Line& shown = line(row.line);
    const qsizetype offset = position - shown.start;
    row.part = partOf(shown, offset);
    const QTextLayout* rows = layout(row.line, row.part);
    // The offset is taken into layout coordinates, so an offset that follows the composed text
    // lands on the row after that text.
    const int inPart = toLayout(row.line, row.part, int(offset - shown.parts[size_t(row.part)].offset));
    row.row = 0;
    // The row is the last one starting at or before the offset, so an offset exactly where a
    // wrapped row begins belongs to that later row.
    for (int i = 0; i < rows->lineCount(); ++i) {
        const QTextLine textLine = rows->lineAt(i);
        if (inPart >= textLine.textStart())
            row.row = i;
    }
    return row;
}

int PlainTextView::rowHeight(const Row& row) const
{
    const QTextLayout* rows = layout(row.line, row.part);
    // A part laid out with no rows still takes the height of one line.
    if (rows->lineCount() == 0)
        return QFontMetrics(font()).lineSpacing();
    return qCeil(rows->lineAt(row.row).height());
}

std::optional<int> PlainTextView::rowY(const Row& wanted, int limit) const
{
    // Walks forward from the top row, summing row heights, over at most limit + 1 rows. A row
    // above the view or farther down gives no value.
    Row row = m_top;
    int y = kPlainTextMargin;
    for (int i = 0; i <= limit; ++i) {
        if (row.line == wanted.line && row.part == wanted.part && row.row == wanted.row)
            return y;
        y += rowHeight(row);
        if (!nextRow(row))
            break;
    }
    return std::nullopt;
}

int PlainTextView::visibleRows() const
{
    // Counts whole rows of the font's line spacing, not the real row heights, and gives at least
    // 1. Example: a viewport 404 pixels high with 20-pixel lines holds (404 - 4) / 20 = 20 rows.
    return qMax(1, (viewport()->height() - kPlainTextMargin) / qMax(1, QFontMetrics(font()).lineSpacing()));
}

void PlainTextView::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    // The range counts lines, not wrapped rows. std::exchange saves the caller's flag so it can be
    // set back afterwards; while the flag is set, scrollContentsBy() leaves m_top alone when the
    // range change moves the bar.
    const bool setting = std::exchange(m_settingScroll, true);
    bar->setRange(0, int(qMax<qsizetype>(0, m_buffer.lineCount() - 1)));
    bar->setPageStep(visibleRows());
    m_settingScroll = setting;
    // A top line past the end, as after text is removed, moves to the start of the last line.
    if (m_top.line > bar->maximum())
        m_top = Row {bar->maximum(), 0, 0};
}

void PlainTextView::scrollToRow(const Row& top)
{
    // The bar can show only the line, so the part and row are kept in m_top, and the flag stops
    // scrollContentsBy() from overwriting them.
    m_top = top;
    m_settingScroll = true;
    verticalScrollBar()->setValue(int(top.line));
    m_settingScroll = false;
    viewport()->update();
    updateMicroFocus();
}

void PlainTextView::scrollContentsBy(int, int)
{
    // A scroll made on the bar lands on the first row of its line, since the bar knows nothing
    // finer.
    if (!m_settingScroll)
        m_top = Row {verticalScrollBar()->value(), 0, 0};
    viewport()->update();
    updateMicroFocus();
}

void PlainTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Wrapping depends on the width, so every layout is dropped. The top goes back to its line's
    // first row, because the old row numbers no longer hold.
    forgetLayouts();
    m_top = Row {m_top.line, 0, 0};
    updateScrollRange();
}

void PlainTextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // A new font changes every row's size, so the same resets as for a resize follow.
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        m_top = Row {m_top.line, 0, 0};
        updateScrollRange();
        viewport()->update();
    }
}

void PlainTextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect clip = event->rect();
    const int height = viewport()->height();
    // The selection in buffer positions; each part converts it into its own layout offsets below.
    const int from = selectionStart();
    const int to = selectionEnd();
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));
    // Each part on screen is drawn whole, placed so that the top row sits at the top.
    Row row = m_top;
    int y = kPlainTextMargin;
    const Row cursorAt = rowOf(m_position);
    // The cursor is drawn only with focus and in the shown phase of its blink. While text is
    // composed, it is drawn only if the input method wants it shown.
    const bool cursorShown = m_cursorShown && hasFocus() && (m_preedit.isEmpty() || m_preeditCursorShown);
    // Parts are drawn until the viewport's bottom or the document's end.
    while (y < height) {
        const Line& shown = line(row.line);
        const Part& part = shown.parts[size_t(row.part)];
        QTextLayout* rows = layout(row.line, row.part);
        // Each part is drawn whole, shifted up by its top row's y. Example: with the top row at
        // row 1 of a part whose rows are 20 pixels high, the origin goes to y = 4 - 20 = -16, so
        // row 0 falls above the viewport.
        const qreal top = rows->lineCount() > 0 ? rows->lineAt(row.row).y() : 0;
        const QPointF origin(kPlainTextMargin, y - top);
        const qsizetype partStart = shown.start + part.offset;
        QList<QTextLayout::FormatRange> selections;
        // Only a selection that overlaps the part is clipped to it and mapped past any composed
        // text.
        if (from < to && from < partStart + part.length + 1 && to > partStart) {
            const int start = toLayout(row.line, row.part, int(qMax<qsizetype>(from, partStart) - partStart));
            const int end
                = toLayout(row.line, row.part, int(qMin<qsizetype>(to, partStart + part.length) - partStart));
            if (end > start)
                selections.append({start, end - start, selected});
        }
        rows->draw(&painter, origin, selections, clip);
        // A selected line break shows as a space at the line's end.
        const bool lastPart = row.part + 1 == int(shown.parts.size());
        const qsizetype breakAt = shown.start + shown.length;
        // The buffer's end is left out, since the last line has no break to show.
        if (lastPart && from <= breakAt && to > breakAt && breakAt < m_buffer.length()
            && rows->lineCount() > 0) {
            const QTextLine last = rows->lineAt(rows->lineCount() - 1);
            const QRectF space(origin.x() + last.naturalTextWidth(), origin.y() + last.y(),
                QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')), last.height());
            painter.fillRect(space, palette().brush(QPalette::Highlight));
        }
        if (cursorShown && cursorAt.line == row.line && cursorAt.part == row.part)
            rows->drawCursor(&painter, origin, int(m_position - partStart) + m_preeditCursor, 1);
        // On to the first row of the next part.
        const int partRows = qMax(1, rows->lineCount());
        for (int i = row.row; i < partRows; ++i)
            y += rows->lineCount() > 0 ? qCeil(rows->lineAt(i).height()) : QFontMetrics(font()).lineSpacing();
        row.row = partRows - 1;
        if (!nextRow(row))
            break;
    }
}

// Positions

int PlainTextView::positionInRow(const Row& row, qreal x) const
{
    const Line& shown = line(row.line);
    const Part& part = shown.parts[size_t(row.part)];
    const QTextLayout* rows = layout(row.line, row.part);
    if (rows->lineCount() == 0)
        return int(shown.start + part.offset);
    const QTextLine textLine = rows->lineAt(row.row);
    // xToCursor gives the layout offset nearest to x within that row.
    int inPart = textLine.xToCursor(x);
    // A wrapped row ends before its last space: the next row starts there.
    if (row.row + 1 < rows->lineCount() && inPart >= textLine.textStart() + textLine.textLength())
        inPart = textLine.textStart() + textLine.textLength() - 1;
    // Example: for a row "hello " starting at 0 with another row after it, a click past its end
    // gives 6, the next row's start, which is pulled back to 5. fromLayout() then takes the offset
    // out of any composed text.
    return int(shown.start + part.offset + fromLayout(row.line, row.part, qMax(0, inPart)));
}

int PlainTextView::positionAt(const QPoint& point) const
{
    Row row = m_top;
    int y = kPlainTextMargin;
    // A point in the top margin takes the top row; a point below the last row takes the last row.
    if (point.y() >= kPlainTextMargin) {
        for (;;) {
            const int rowBottom = y + rowHeight(row);
            if (point.y() < rowBottom)
                break;
            Row next = row;
            if (!nextRow(next))
                break;
            row = next;
            y = rowBottom;
        }
    }
    return positionInRow(row, point.x() - kPlainTextMargin);
}

qreal PlainTextView::xOf(int position) const
{
    const Row row = rowOf(position);
    const Line& shown = line(row.line);
    const QTextLayout* rows = layout(row.line, row.part);
    if (rows->lineCount() == 0)
        return 0;
    return rows->lineAt(row.row).cursorToX(
        toLayout(row.line, row.part, int(position - shown.start - shown.parts[size_t(row.part)].offset)));
}

PlainTextView::Row PlainTextView::cursorRow() const
{
    Row row = rowOf(m_position);
    if (m_preedit.isEmpty())
        return row;
    // The text being composed may wrap: its cursor may sit on a later row.
    const Line& shown = line(row.line);
    const QTextLayout* rows = layout(row.line, row.part);
    // The cursor is the insertion point's offset in the part plus the cursor within the composed
    // text, counted in the layout where that text sits.
    const int at = int(m_position - shown.start - shown.parts[size_t(row.part)].offset) + m_preeditCursor;
    for (int i = row.row; i < rows->lineCount(); ++i) {
        if (at >= rows->lineAt(i).textStart())
            row.row = i;
    }
    return row;
}

qreal PlainTextView::cursorX() const
{
    if (m_preedit.isEmpty())
        return xOf(m_position);
    const Row row = cursorRow();
    const Line& shown = line(row.line);
    const QTextLayout* rows = layout(row.line, row.part);
    if (rows->lineCount() == 0)
        return 0;
    return rows->lineAt(row.row).cursorToX(
        int(m_position - shown.start - shown.parts[size_t(row.part)].offset) + m_preeditCursor);
}

QRect PlainTextView::cursorRect() const
{
    const Row row = cursorRow();
    const int width = 1;
    const int x = kPlainTextMargin + int(cursorX());
    // The search goes a little past the screen's full rows, so a cursor on a partly shown bottom
    // row still gets its real place.
    if (const std::optional<int> y = rowY(row, visibleRows() + 1))
        return QRect(x, *y, width, rowHeight(row));
    // Off screen: above the view or below it.
    const bool above = row.line < m_top.line
        || (row.line == m_top.line
            && (row.part < m_top.part || (row.part == m_top.part && row.row < m_top.row)));
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    // An off-screen cursor gets a rectangle outside the viewport: two lines above the top, or one
    // line below the bottom.
    return QRect(x, above ? -2 * lineHeight : viewport()->height() + lineHeight, width, lineHeight);
}

void PlainTextView::ensureCursorVisible()
{
    ensureVisible(m_position, m_position);
}

void PlainTextView::ensureVisible(int from, int to)
{
    const Row first = rowOf(from);
    const Row last = rowOf(to);
    const auto before = [](const Row& a, const Row& b) {
        return a.line != b.line ? a.line < b.line : a.part != b.part ? a.part < b.part : a.row < b.row;
    };
    // When the range starts above the top, the view scrolls so that its first row is on top.
    if (before(first, m_top)) {
        scrollToRow(first);
        return;
    }
    // Below the view: it goes up from the last row until the view is full.
    const int height = viewport()->height() - kPlainTextMargin;
    // Nothing to do when the last row's bottom already lies within the viewport.
    if (const std::optional<int> y = rowY(last, visibleRows() + 1);
        y && *y + rowHeight(last) <= height + kPlainTextMargin)
        return;
    Row top = last;
    int used = rowHeight(top);
    // Example: with 400 - 4 = 396 pixels and 20-pixel rows, rows above the last are added while
    // they fit. 19 rows use 380 pixels and a 20th would make 400, so the top ends 18 rows above
    // the last row.
    for (;;) {
        Row up = top;
        if (!previousRow(up) || before(up, first) || used + rowHeight(up) > height)
            break;
        used += rowHeight(up);
        top = up;
    }
    // A range taller than the view keeps its first row on top.
    scrollToRow(before(first, top) ? first : top);
}

// The cursor and selection

QString PlainTextView::selectedText() const
{
    return m_buffer.text(selectionStart(), selectionEnd() - selectionStart());
}

void PlainTextView::setCursorTo(int position, int anchor, bool keepX)
{
    // Both ends are clamped into 0..length().
    position = qBound(0, position, length());
    anchor = qBound(0, anchor, length());
    // Moving the insertion point drops the text being composed, which belongs to the old place.
    if (position != m_position)
        dropPreedit();
    const bool hadSelection = hasSelection();
    const bool moved = position != m_position || anchor != m_anchor;
    // selectionChanged is due only when there was or is a selection and one of its ends moved.
    // Example: with no selection, moving from 3 to 5 with the anchor following makes no selection,
    // so only cursorPositionChanged is emitted.
    const bool selectionMoved
        = (hadSelection || position != anchor) && (anchor != m_anchor || position != m_position);
    m_position = position;
    m_anchor = anchor;
    // keepX keeps the column that up and down moves aim for across shorter rows; every other move
    // forgets it.
    if (!keepX)
        m_wantedX = -1;
    m_typingGoesOn = false;
    // The cursor is shown at once after a move, and its blink restarts from there.
    m_cursorShown = true;
    if (hasFocus())
        startCursorBlinking(m_blink, this);
    viewport()->update();
    if (moved) {
        updateMicroFocus();
        emit cursorPositionChanged();
    }
    if (selectionMoved)
        emit selectionChanged();
}

void PlainTextView::setSelection(int anchor, int position)
{
    setCursorTo(position, anchor, false);
}

void PlainTextView::moveTo(int position, bool select)
{
    setCursorTo(position, select ? m_anchor : position, false);
    ensureCursorVisible();
}

void PlainTextView::selectAll()
{
    // The insertion point goes to the end, and the anchor to 0.
    setCursorTo(length(), 0, false);
}

int PlainTextView::wordStart(int position) const
{
    // Example: in "foo  bar" from 8, no separators are skipped and "bar" takes the position back
    // to 5. From 5, the two spaces go first, then "foo", giving 0.
    while (position > 0 && !isPlainWordCharacter(m_buffer.at(position - 1)))
        --position;
    while (position > 0 && isPlainWordCharacter(m_buffer.at(position - 1)))
        --position;
    return position;
}

std::pair<int, int> PlainTextView::wordAround(int position) const
{
    int start = position;
    int end = position;
    // start equals end when neither side of the position is a word character.
    while (start > 0 && isPlainWordCharacter(m_buffer.at(start - 1)))
        --start;
    while (end < length() && isPlainWordCharacter(m_buffer.at(end)))
        ++end;
    return {start, end};
}

int PlainTextView::wordEnd(int position) const
{
    const int end = length();
    // Example: in "foo  bar" from 3, the spaces are skipped and "bar" ends at 8.
    while (position < end && !isPlainWordCharacter(m_buffer.at(position)))
        ++position;
    while (position < end && isPlainWordCharacter(m_buffer.at(position)))
        ++position;
    return position;
}

int PlainTextView::verticalMove(int position, int rows) const
{
    Row row = rowOf(position);
    for (int i = 0; i < qAbs(rows); ++i) {
        // Running off the first or last row goes to the document's start or end. The column comes
        // from m_wantedX, which callers set before calling.
        if (!(rows > 0 ? nextRow(row) : previousRow(row)))
            return rows > 0 ? length() : 0;
    }
    return positionInRow(row, m_wantedX);
}

void PlainTextView::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    dropPreedit();
    const bool select = mode == QTextCursor::KeepAnchor;
    const int position = m_position;
    int to = position;
    bool vertical = false;
    switch (operation) {
    case QTextCursor::Start:
        to = 0;
        break;
    case QTextCursor::End:
        to = length();
        break;
    case QTextCursor::Left:
    case QTextCursor::PreviousCharacter:
        // Left without Shift on a selection collapses it to its start instead of moving. A low
        // surrogate before the position marks a pair, which is stepped over whole.
        if (!select && hasSelection())
            to = selectionStart();
        else
            to = position - (position > 1 && m_buffer.at(position - 1).isLowSurrogate() ? 2 : 1);
        break;
    case QTextCursor::Right:
    case QTextCursor::NextCharacter:
        if (!select && hasSelection())
            to = selectionEnd();
        else
            to = position + (m_buffer.at(position).isHighSurrogate() ? 2 : 1);
        break;
    case QTextCursor::PreviousWord:
    case QTextCursor::WordLeft:
        to = wordStart(position);
        break;
    case QTextCursor::NextWord:
    case QTextCursor::WordRight:
        to = wordEnd(position);
        break;
    case QTextCursor::StartOfLine: {
        // StartOfLine and EndOfLine work on wrapped rows; StartOfBlock and EndOfBlock work on
        // buffer lines.
        const Row row = rowOf(position);
        to = positionInRow(row, 0);
        break;
    }
    case QTextCursor::EndOfLine: {
        const Row row = rowOf(position);
        const Line& shown = line(row.line);
        const QTextLayout* rows = layout(row.line, row.part);
        if (rows->lineCount() == 0) {
            to = int(shown.start);
        } else {
            const QTextLine textLine = rows->lineAt(row.row);
            int end = textLine.textStart() + textLine.textLength();
            // Only the last row of the whole line has no wrap space to stop before.
            const bool lastRow = row.row + 1 == rows->lineCount() && row.part + 1 == int(shown.parts.size());
            if (!lastRow && end > textLine.textStart())
                --end; // before the space the row wraps at
            to = int(shown.start + shown.parts[size_t(row.part)].offset + end);
        }
        break;
    }
    case QTextCursor::StartOfBlock:
        to = int(m_buffer.lineStart(m_buffer.lineOf(position)));
        break;
    case QTextCursor::EndOfBlock: {
        const qsizetype number = m_buffer.lineOf(position);
        to = int(m_buffer.lineStart(number) + m_buffer.lineLength(number));
        break;
    }
    case QTextCursor::Up:
    case QTextCursor::PreviousRow:
    case QTextCursor::Down:
    case QTextCursor::NextRow:
    case QTextCursor::PreviousBlock:
    // PreviousBlock and NextBlock move by one row here, as Up and Down do.
    case QTextCursor::NextBlock: {
        vertical = true;
        // The column is taken at the first up or down move and kept by later ones through keepX,
        // so the cursor comes back to it after shorter rows.
        if (m_wantedX < 0)
            m_wantedX = xOf(position);
        const bool down = operation == QTextCursor::Down || operation == QTextCursor::NextRow
            || operation == QTextCursor::NextBlock;
        to = verticalMove(position, down ? 1 : -1);
        break;
    }
    default:
        // Other operations leave the cursor as it is.
        return;
    }
    // When selecting, the anchor stays; otherwise the anchor follows the new position.
    setCursorTo(to, select ? m_anchor : qBound(0, to, length()), vertical);
    ensureCursorVisible();
}

// Editing

bool PlainTextView::isModified() const
{
    // m_cleanDepth is the undo depth of the unmodified text. -1 matches no depth, so the text
    // reads as modified until setModified(false).
    return qsizetype(m_undo.size()) != m_cleanDepth;
}

void PlainTextView::setModified(bool modified)
{
    m_cleanDepth = modified ? -1 : qsizetype(m_undo.size());
}

void PlainTextView::clearUndoRedoStacks()
{
    const bool modified = isModified();
    m_undo.clear();
    m_redo.clear();
    m_typingGoesOn = false;
    m_composingStep = false;
    // The modified state survives the clear: 0 matches the now empty undo steps.
    m_cleanDepth = modified ? -1 : 0;
}

void PlainTextView::setReadOnly(bool readOnly)
{
    if (readOnly)
        dropPreedit();
    m_readOnly = readOnly;
    // Input methods are turned off while the view is read-only.
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

void PlainTextView::afterChange()
{
    // Any edit may move line starts, so every laid-out line is dropped. The top goes to its line's
    // first row, clamped to the last line.
    forgetLayouts();
    updateScrollRange();
    if (m_top.line >= m_buffer.lineCount())
        m_top = Row {m_buffer.lineCount() - 1, 0, 0};
    m_top.part = 0;
    m_top.row = 0;
    viewport()->update();
}

void PlainTextView::edit(int from, int to, const QString& text, bool typing, bool joinsComposing)
{
    if (m_readOnly)
        return;
    dropPreedit();
    from = qBound(0, from, length());
    // to is clamped to no less than from, so a reversed range becomes empty at from.
    to = qBound(from, to, length());
    if (from == to && text.isEmpty())
        return;
    Step step;
    step.positionBefore = m_position;
    step.anchorBefore = m_anchor;
    step.typing = typing;
    step.edit = m_buffer.replace(from, to - from, text);
    // The new edit joins the last undo step when typing continues a typing step, or when
    // joinsComposing asks for it. It never joins a step at the unmodified depth, so undo can still
    // reach the saved text. PlainTextBuffer::join decides whether the two edits can merge.
    const bool joined = !m_undo.empty() && qsizetype(m_undo.size()) != m_cleanDepth
        && ((typing && m_typingGoesOn && m_undo.back().typing) || joinsComposing)
        && PlainTextBuffer::join(m_undo.back().edit, step.edit);
    m_composingStep = false;
    if (!joined) {
        // Example: saved at depth 3, two undos leave depth 1. This edit drops the redo steps, so
        // depth 3 can no longer come back and the text stays modified.
        if (m_cleanDepth > qsizetype(m_undo.size()))
            m_cleanDepth = -1; // the unmodified state was in the redo steps dropped here
        m_undo.push_back(std::move(step));
    }
    m_redo.clear();
    afterChange();
    const int end = from + int(text.size());
    setCursorTo(end, end, false);
    // Set after setCursorTo(), which clears it, so the next typed text can join this step.
    m_typingGoesOn = typing;
    ensureCursorVisible();
    emit textChanged();
}

void PlainTextView::insertPlainText(const QString& text)
{
    QString plain = text;
    // "\r\n" is replaced first, so that pair becomes one break rather than two.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    edit(selectionStart(), selectionEnd(), plain, false);
}

void PlainTextView::undo()
{
    if (m_undo.empty() || m_readOnly)
        return;
    dropPreedit();
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    m_buffer.undo(step.edit);
    afterChange();
    // Undo restores both ends of the selection as they were before the step.
    setCursorTo(step.positionBefore, step.anchorBefore, false);
    m_redo.push_back(std::move(step));
    ensureCursorVisible();
    emit textChanged();
}

void PlainTextView::redo()
{
    if (m_redo.empty() || m_readOnly)
        return;
    dropPreedit();
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    m_buffer.redo(step.edit);
    afterChange();
    // Redo puts the cursor after the text that the step inserted.
    const int end = int(step.edit.position + step.edit.insertedLength());
    setCursorTo(end, end, false);
    m_undo.push_back(std::move(step));
    ensureCursorVisible();
    emit textChanged();
}

bool PlainTextView::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void PlainTextView::insertFromMimeData(const QMimeData* source)
{
    if (source->hasText())
        insertPlainText(source->text());
}

QMimeData* PlainTextView::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(selectedText());
    return data;
}

void PlainTextView::copy() const
{
    // The clipboard takes ownership of the mime data.
    if (hasSelection())
        QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
}

void PlainTextView::cut()
{
    if (!hasSelection() || m_readOnly)
        return;
    // The text is copied first, then removed through edit(), so the removal can be undone.
    copy();
    edit(selectionStart(), selectionEnd(), QString(), false);
}

void PlainTextView::paste()
{
    if (m_readOnly)
        return;
    const QMimeData* source = QGuiApplication::clipboard()->mimeData();
    if (source && canInsertFromMimeData(source))
        insertFromMimeData(source);
}

// Keys and input methods

namespace {
// The keys that move the cursor, or the selection's end, by a step.
struct Move
{
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation operation;
    QTextCursor::MoveMode mode;
};
// Each entry pairs a standard key with a cursor move. KeepAnchor entries extend the selection;
// MoveAnchor entries move the cursor alone.
const Move kMoves[] = {
    {QKeySequence::MoveToNextChar, QTextCursor::Right, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousChar, QTextCursor::Left, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextChar, QTextCursor::Right, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousChar, QTextCursor::Left, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToNextWord, QTextCursor::WordRight, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousWord, QTextCursor::WordLeft, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextWord, QTextCursor::WordRight, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousWord, QTextCursor::WordLeft, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToNextLine, QTextCursor::Down, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousLine, QTextCursor::Up, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextLine, QTextCursor::Down, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfDocument, QTextCursor::End, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End, QTextCursor::KeepAnchor},
};
} // namespace

bool PlainTextView::handleShortcut(QKeyEvent* event)
{
    // Cursor moves are tried first, then page keys, then the commands; editing keys are tried only
    // when the view is editable. Cut, paste, undo and redo check read-only for themselves.
    for (const Move& move : kMoves) {
        if (event->matches(move.key)) {
            moveCursor(move.operation, move.mode);
            return true;
        }
    }
    if (handlePageKey(event))
        return true;
    // The commands any text takes, read-only or not.
    static const std::pair<QKeySequence::StandardKey, void (*)(PlainTextView&)> commands[] = {
        {QKeySequence::SelectAll, [](PlainTextView& view) { view.selectAll(); }},
        {QKeySequence::Copy, [](PlainTextView& view) { view.copy(); }},
        {QKeySequence::Cut, [](PlainTextView& view) { view.cut(); }},
        {QKeySequence::Paste, [](PlainTextView& view) { view.paste(); }},
        {QKeySequence::Undo, [](PlainTextView& view) { view.undo(); }},
        {QKeySequence::Redo, [](PlainTextView& view) { view.redo(); }},
    };
    for (const auto& [key, command] : commands) {
        if (event->matches(key)) {
            command(*this);
            return true;
        }
    }
    return !m_readOnly && handleEditingKey(event);
}

bool PlainTextView::handlePageKey(QKeyEvent* event)
{
    const bool pageDown
        = event->matches(QKeySequence::MoveToNextPage) || event->matches(QKeySequence::SelectNextPage);
    const bool pageUp = event->matches(QKeySequence::MoveToPreviousPage)
        || event->matches(QKeySequence::SelectPreviousPage);
    if (!pageDown && !pageUp)
        return false;
    const bool select
        = event->matches(QKeySequence::SelectNextPage) || event->matches(QKeySequence::SelectPreviousPage);
    dropPreedit();
    if (m_wantedX < 0)
        m_wantedX = xOf(m_position);
    // A page moves one row less than the view holds, so one row of the old page stays in sight.
    // Example: 20 visible rows give a move of 19.
    const int rows = qMax(1, visibleRows() - 1);
    const int to = verticalMove(m_position, pageDown ? rows : -rows);
    // The view scrolls by the same count before the cursor moves; ensureCursorVisible() then
    // settles any difference.
    Row top = m_top;
    for (int i = 0; i < rows; ++i) {
        if (!(pageDown ? nextRow(top) : previousRow(top)))
            break;
    }
    scrollToRow(top);
    // keepX is true, so repeated page moves keep the column.
    setCursorTo(to, select ? m_anchor : to, true);
    ensureCursorVisible();
    return true;
}

bool PlainTextView::handleEditingKey(QKeyEvent* event)
{
    // Both the paragraph and the line separator keys insert a plain line break.
    if (event->matches(QKeySequence::InsertParagraphSeparator)
        || event->matches(QKeySequence::InsertLineSeparator)) {
        edit(selectionStart(), selectionEnd(), QStringLiteral("\n"), false);
        return true;
    }
    if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (hasSelection())
            edit(selectionStart(), selectionEnd(), QString(), false);
        else
            edit(wordStart(m_position), m_position, QString(), false);
        return true;
    }
    if (event->matches(QKeySequence::DeleteEndOfWord)) {
        if (hasSelection())
            edit(selectionStart(), selectionEnd(), QString(), false);
        else
            edit(m_position, wordEnd(m_position), QString(), false);
        return true;
    }
    // Backspace is taken with Shift but with no other modifier. A surrogate pair before the cursor
    // is removed as one.
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        if (hasSelection())
            edit(selectionStart(), selectionEnd(), QString(), false);
        else if (m_position > 0)
            edit(m_position - (m_position > 1 && m_buffer.at(m_position - 1).isLowSurrogate() ? 2 : 1),
                m_position, QString(), false);
        return true;
    }
    // When a surrogate pair starts at the cursor, Delete removes the whole pair.
    if (event->matches(QKeySequence::Delete)) {
        if (hasSelection())
            edit(selectionStart(), selectionEnd(), QString(), false);
        else if (m_position < length())
            edit(m_position, m_position + (m_buffer.at(m_position).isHighSurrogate() ? 2 : 1), QString(),
                false);
        return true;
    }
    return false;
}

namespace {
// Text a key types: printable, or a tab; never a key with Ctrl.
bool keyTypesText(const QKeyEvent* event)
{
    const QString text = event->text();
    // A key with Ctrl types nothing, even when the event carries text.
    if (text.isEmpty() || (event->modifiers() & Qt::ControlModifier))
        return false;
    const QChar c = text.at(0);
    // Surrogates pass, so characters outside the Basic Multilingual Plane can be typed.
    return c == QLatin1Char('\t') || c.isPrint() || c.isSurrogate();
}

bool isPlainTextKey(QKeyEvent* event)
{
    // These are the keys the view takes for itself. Accepting ShortcutOverride for them keeps
    // application shortcuts on the same keys from firing while the view has focus.
    static const QKeySequence::StandardKey keys[] = {QKeySequence::Copy, QKeySequence::Cut,
        QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll,
        QKeySequence::Delete, QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
        QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar, QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord, QKeySequence::MoveToNextLine, QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine, QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument, QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument, QKeySequence::MoveToNextPage, QKeySequence::MoveToPreviousPage,
        QKeySequence::InsertParagraphSeparator};
    for (const QKeySequence::StandardKey key : keys) {
        if (event->matches(key))
            return true;
    }
    // Backspace and keys that type text are taken as well.
    return event->key() == Qt::Key_Backspace || keyTypesText(event);
}
} // namespace

bool PlainTextView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isPlainTextKey(key)) {
            event->accept();
            return true;
        }
    }
    // Tab types a tab here, as in other editors, instead of moving the focus.
    if (event->type() == QEvent::KeyPress && !m_readOnly) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event() would turn Tab into a focus change before keyPressEvent(), so an
        // editable view sends it on here. Ctrl+Tab, Alt+Tab and any Tab in a read-only view still
        // reach the base class.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void PlainTextView::keyPressEvent(QKeyEvent* event)
{
    if (handleShortcut(event)) {
        event->accept();
        return;
    }
    if (keyTypesText(event)) {
        // A read-only view still accepts the key, so typed text goes no further.
        if (!m_readOnly)
            edit(selectionStart(), selectionEnd(), event->text(), true);
        event->accept();
        return;
    }
    // Unhandled keys go on to the parent.
    event->ignore();
}

void PlainTextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    // input is true when the event commits text, changes the composed text or replaces a range. An
    // event with none of these and no attributes is passed on.
    const bool input
        = !commit.isEmpty() || event->preeditString() != m_preedit || event->replacementLength() > 0;
    if (!input && event->attributes().isEmpty()) {
        event->ignore();
        return;
    }
    // The event brings the whole text being composed anew.
    setPreedit(QString(), 0, true, {});
    if (input) {
        const int from = selectionStart();
        const int to = selectionEnd();
        if (!commit.isEmpty() || event->replacementLength() > 0) {
            // The range replaced counts from the insertion point with the
            // selection taken out; in the text as it is, a range touching
            // the selection takes it in.
            const int taken = to - from;
            const int rest = length() - taken;
            const int start = qBound(0, from + event->replacementStart(), rest);
            const int end = qBound(start, start + event->replacementLength(), rest);
            const int first = start <= from ? start : start + taken;
            const int last = end < from ? end : end + taken;
            if (taken == 0 || (first <= from && last >= to)) {
                edit(first, last, commit, false, m_composingStep);
            } else {
                // Otherwise the selection is removed first, and the range, which is counted
                // without it, is then replaced in the shortened text.
                edit(from, to, QString(), false, m_composingStep);
                edit(start, end, commit, false);
            }
        } else if (to > from) {
            // Composing over a selection takes it out, as typing would.
            edit(from, to, QString(), false);
            // The next commit joins this removal, making one undo step.
            m_composingStep = true;
        }
    }
    // Without a Cursor attribute, the cursor sits after the composed text.
    int cursor = int(event->preeditString().size());
    bool cursorShown = true;
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        switch (attribute.type) {
        case QInputMethodEvent::Selection: {
            // A Selection attribute counts from the start of the text that surroundingText()
            // reports; its start is the anchor, and start + length is the position.
            const int base = surroundingText().first;
            setCursorTo(base + attribute.start + attribute.length, base + attribute.start, false);
            break;
        }
        case QInputMethodEvent::Cursor:
            // A Cursor attribute places the cursor within the composed text; length 0 hides it.
            cursor = attribute.start;
            cursorShown = attribute.length != 0;
            break;
        case QInputMethodEvent::TextFormat: {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                formats.append({attribute.start, attribute.length, format});
            break;
        }
        default:
            break;
        }
    }
    setPreedit(event->preeditString(), cursor, cursorShown, formats);
    if (m_preedit.isEmpty())
        m_composingStep = false;
    ensureCursorVisible();
    updateMicroFocus();
    event->accept();
}

void PlainTextView::setPreedit(
    const QString& text, int cursor, bool cursorShown, const QList<QTextLayout::FormatRange>& formats)
{
    if (text.isEmpty() && m_preedit.isEmpty())
        return;
    // The line with the insertion point is laid out again, with the text or without it.
    const qsizetype number = m_buffer.lineOf(m_position);
    m_lines.remove(number);
    m_preedit = text;
    // The cursor is clamped into the composed text, and is 0 when there is none.
    m_preeditCursor = text.isEmpty() ? 0 : qBound(0, cursor, int(text.size()));
    m_preeditCursorShown = cursorShown;
    m_preeditFormats = formats;
    if (m_top.line == number) {
        // The top line may have fewer rows with or without the composed text, so its row is
        // clamped to the last row there is.
        const int rows = qMax(1, layout(m_top.line, m_top.part)->lineCount());
        m_top.row = qMin(m_top.row, rows - 1);
    }
    viewport()->update();
}

void PlainTextView::dropPreedit()
{
    m_composingStep = false;
    if (m_preedit.isEmpty())
        return;
    setPreedit(QString(), 0, true, {});
    // The input method is reset so it forgets the composition dropped here.
    if (hasFocus())
        QGuiApplication::inputMethod()->reset();
}

void PlainTextView::commitPreedit()
{
    if (m_preedit.isEmpty())
        return;
    // The input method is asked to commit what it is composing; whatever is still shown afterwards
    // is dropped.
    if (hasFocus())
        QGuiApplication::inputMethod()->commit();
    dropPreedit();
}

std::pair<int, int> PlainTextView::surroundingText() const
{
    const qsizetype number = m_buffer.lineOf(m_position);
    const qsizetype start = m_buffer.lineStart(number);
    const qsizetype end = start + m_buffer.lineLength(number);
    // Example: an insertion point at 5000 in a line of 10000 characters starting at 0 gives
    // 2952..7048. An end that falls on a low surrogate moves inward, so no pair is split.
    qsizetype from = qMax<qsizetype>(start, m_position - kSurroundingReach);
    qsizetype to = qMin<qsizetype>(end, m_position + kSurroundingReach);
    if (from > start && m_buffer.at(from).isLowSurrogate())
        ++from;
    if (to < end && m_buffer.at(to).isLowSurrogate())
        --to;
    return {int(from), int(to)};
}

QVariant PlainTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled() && !m_readOnly;
    case Qt::ImReadOnly:
        return m_readOnly;
    case Qt::ImCursorRectangle:
        // Rectangles are in widget coordinates, so viewport rectangles are moved by the viewport's
        // place in the frame.
        return QRectF(cursorRect().translated(viewport()->pos()));
    case Qt::ImAnchorRectangle: {
        if (!hasSelection())
            return QRectF(cursorRect().translated(viewport()->pos()));
        // The anchor's rectangle falls back to the cursor's when there is no selection or when the
        // anchor's row is off screen.
        const Row row = rowOf(m_anchor);
        const std::optional<int> y = rowY(row, visibleRows() + 1);
        if (!y)
            return QRectF(cursorRect().translated(viewport()->pos()));
        return QRectF(QRect(kPlainTextMargin + int(xOf(m_anchor)), *y, 1, rowHeight(row))
                          .translated(viewport()->pos()));
    }
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        // Positions count from the start of the surrounding text. The anchor is clamped into that
        // range, since it may lie on another line.
        return m_position - surroundingText().first;
    case Qt::ImAnchorPosition: {
        const auto [from, to] = surroundingText();
        return qBound(0, m_anchor - from, to - from);
    }
    case Qt::ImAbsolutePosition:
        return m_position;
    case Qt::ImSurroundingText: {
        const auto [from, to] = surroundingText();
        return m_buffer.text(from, to - from);
    }
    case Qt::ImCurrentSelection:
        // Capped at kSurroundingReach characters.
        return selectedText().left(kSurroundingReach);
    case Qt::ImTextBeforeCursor: {
        int from = qMax(0, m_position - kTextAroundCursor);
        // A low surrogate at the start is skipped, so the text does not begin with half a pair.
        if (from > 0 && m_buffer.at(from).isLowSurrogate())
            ++from;
        return m_buffer.text(from, m_position - from);
    }
    case Qt::ImTextAfterCursor: {
        int to = qMin(length(), m_position + kTextAroundCursor);
        if (to < length() && m_buffer.at(to).isLowSurrogate())
            --to;
        return m_buffer.text(m_position, to - m_position);
    }
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImHints:
        // Multi-line input is always added to the hints set on the widget.
        return int(inputMethodHints() | Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// The mouse

void PlainTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A click commits any text being composed before the cursor moves.
    commitPreedit();
    const int position = positionAt(event->position().toPoint());
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    m_selecting = true;
    // A click near the same point while the window started by a double click is still open counts
    // as the third click, unless Shift extends.
    if (m_tripleClick.isActive() && !extend
        && (event->position() - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        // A third click selects the line with its break.
        m_tripleClick.stop();
        const qsizetype number = m_buffer.lineOf(position);
        m_unit = Unit::Line;
        m_unitFrom = int(m_buffer.lineStart(number));
        // Example: a line starting at 10 with 5 characters selects 10..16, its break included. On
        // the last line, the end is clamped to the buffer's length.
        m_unitTo = int(qMin<qsizetype>(length(), m_unitFrom + m_buffer.lineLength(number) + 1));
        setCursorTo(m_unitTo, m_unitFrom, false);
        return;
    }
    m_unit = Unit::Character;
    // Shift keeps the old anchor and extends the selection to the click.
    setCursorTo(position, extend ? m_anchor : position, false);
}

void PlainTextView::mouseMoveEvent(QMouseEvent* event)
{
    // Only a drag started by a left press in this view selects.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    const int position = positionAt(point);
    if (m_unit == Unit::Character)
        setCursorTo(position, m_anchor, false);
    else
        extendByUnit(position, event->position().x() - kPlainTextMargin);
    // Dragging above or below the viewport brings the cursor into view, once per move event.
    if (point.y() < 0 || point.y() > viewport()->height())
        ensureCursorVisible();
}

void PlainTextView::extendByUnit(int position, qreal x)
{
    // Within the word or line first selected, that stays selected.
    if (position >= m_unitFrom && position <= m_unitTo) {
        setCursorTo(m_unitTo, m_unitFrom, false);
        return;
    }
    // A position before the unit anchors at the unit's end, and one after it anchors at its start,
    // so the first unit stays selected.
    const bool before = position < m_unitFrom;
    const int anchor = before ? m_unitTo : m_unitFrom;
    if (m_unit == Unit::Line) {
        const qsizetype number = m_buffer.lineOf(position);
        const qsizetype start = m_buffer.lineStart(number);
        setCursorTo(
            before ? int(start) : int(qMin<qsizetype>(length(), start + m_buffer.lineLength(number) + 1)),
            anchor, false);
        return;
    }
    // In a word, the selection ends at its start or end, whichever is nearer.
    const auto [start, end] = wordAround(position);
    int to = position;
    if (start < end) {
        const Row startRow = rowOf(start);
        const Row endRow = rowOf(end);
        const bool oneRow
            = startRow.line == endRow.line && startRow.part == endRow.part && startRow.row == endRow.row;
        // On one row, the nearer end is judged by x; for a word wrapped over rows, it is judged by
        // character count.
        to = oneRow ? (x - xOf(start) < xOf(end) - x ? start : end)
                    : (position - start < end - position ? start : end);
    }
    setCursorTo(to, anchor, false);
}

void PlainTextView::mouseReleaseEvent(QMouseEvent* event)
{
    m_selecting = false;
    // Where the platform has a selection clipboard, a finished left-button selection is copied to
    // it.
    if (event->button() == Qt::LeftButton && hasSelection()
        && QGuiApplication::clipboard()->supportsSelection()) {
        auto* data = new QMimeData;
        data->setText(selectedText());
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Selection);
    }
}

void PlainTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    commitPreedit();
    const int position = positionAt(event->position().toPoint());
    const auto [start, end] = wordAround(position);
    // A double click off any word leaves start equal to end, so nothing is selected and a drag
    // goes on by characters.
    setCursorTo(end, start, false);
    // A drag from here goes on by words; a third click selects the line.
    m_selecting = true;
    m_unit = start < end ? Unit::Word : Unit::Character;
    m_unitFrom = start;
    m_unitTo = end;
    m_tripleClickPoint = event->position();
    // The triple-click window lasts one double-click interval.
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
}

void PlainTextView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!m_readOnly && canInsertFromMimeData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PlainTextView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_readOnly || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    const int position = positionAt(event->position().toPoint());
    // The cursor follows the drag to mark where the text would go.
    setCursorTo(position, position, false);
    event->acceptProposedAction();
}

void PlainTextView::dropEvent(QDropEvent* event)
{
    if (m_readOnly || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    const int position = positionAt(event->position().toPoint());
    // With the selection collapsed to the drop point, the text goes in there as one undoable edit.
    setCursorTo(position, position, false);
    insertFromMimeData(event->mimeData());
    event->acceptProposedAction();
}

void PlainTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // Each entry shows its standard shortcut and is enabled only when its command would act.
    const auto add = [&](const QString& title, QKeySequence::StandardKey key, bool enabled, auto action) {
        QAction* item = menu.addAction(title, this, action);
        item->setShortcut(key);
        item->setEnabled(enabled);
    };
    const bool editable = !m_readOnly;
    add(tr("&Undo"), QKeySequence::Undo, editable && isUndoAvailable(), [this] { undo(); });
    add(tr("&Redo"), QKeySequence::Redo, editable && isRedoAvailable(), [this] { redo(); });
    menu.addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, editable && hasSelection(), [this] { cut(); });
    add(tr("&Copy"), QKeySequence::Copy, hasSelection(), [this] { copy(); });
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    add(tr("&Paste"), QKeySequence::Paste, editable && clipboard && canInsertFromMimeData(clipboard),
        [this] { paste(); });
    menu.addSeparator();
    // Select All needs some text.
    add(tr("Select All"), QKeySequence::SelectAll, length() > 0, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

// Focus and the insertion point's blinking

void PlainTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_cursorShown = true;
    // Gaining focus starts the blink with the cursor shown; losing focus stops it and hides the
    // cursor.
    startCursorBlinking(m_blink, this);
    viewport()->update();
}

void PlainTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    m_cursorShown = false;
    viewport()->update();
}

void PlainTextView::timerEvent(QTimerEvent* event)
{
    // The triple-click window has closed, so the next click starts anew.
    if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
        return;
    }
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_cursorShown = !m_cursorShown;
    // For a blink, only the cursor's rectangle, widened by 2 pixels on each side, is repainted.
    viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
}

} // namespace platform
