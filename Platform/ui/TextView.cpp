#include "TextView.h"

#include <utility>

#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QThread>
#include <QUrl>

#include "foundation/NotificationCenter.h"
#include "text/AttributedString.h"

namespace platform {

const QString TextView::keyboardWillShowNotification = QStringLiteral("KeyboardWillShow");
const QString TextView::keyboardDidShowNotification = QStringLiteral("KeyboardDidShow");
const QString TextView::keyboardWillHideNotification = QStringLiteral("KeyboardWillHide");
const QString TextView::keyboardFrameBeginUserInfoKey = QStringLiteral("KeyboardFrameBegin");

namespace {

// Answers every resource a document asks for that it does not hold with
// nothing, so that no picture or style sheet is ever read from a file.
void refuseOutsideResources(QTextDocument* document)
{
    document->setResourceProvider([](const QUrl&) { return QVariant::fromValue(QByteArray()); });
}

// Marks a plain document that holds continued blocks (long lines cut for
// showing), whose breaks are not part of the text.
constexpr char kHasContinuedBlocks[] = "hasContinuedBlocks";
// The text a plain document was made from, handed to the view with it.
constexpr char kMadeFromText[] = "madeFromText";
// Where a line longer than a shown block is cut: after the last space among
// the block's final characters, else at the full length (never inside a
// surrogate pair).
constexpr int kCutSearch = 256;

int shownLineEnd(const QString& text, int position, int end)
{
    if (end - position <= AttributedString::longestShownBlock)
        return end;
    const int limit = position + AttributedString::longestShownBlock;
    for (int i = limit - 1; i >= limit - kCutSearch; --i) {
        if (text.at(i).isSpace())
            return i + 1;
    }
    return text.at(limit - 1).isHighSurrogate() ? limit + 1 : limit;
}

bool isKeyEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

// What the view asks of its surfaces beyond their public face.
class SurfaceAccess
{
public:
    virtual ~SurfaceAccess() = default;
    // Handles an event sent to the view as if sent to the surface, without
    // passing it on to the parents when left.
    virtual void deliver(QEvent* event) = 0;
    virtual void setInsets(const QMargins& insets) = 0;
};

} // namespace

// A QTextEdit or QPlainTextEdit whose editing and focus the view rules.
template <class Base> class TextSurface : public Base, public SurfaceAccess
{
public:
    explicit TextSurface(TextView* owner)
        : Base(owner)
        , m_owner(owner)
    {
        this->setFrameShape(QFrame::NoFrame);
        // Editing starts by a click or when asked, not as the window comes up.
        this->setFocusPolicy(Qt::ClickFocus);
    }

    void deliver(QEvent* event) override { Base::event(event); }
    void setInsets(const QMargins& insets) override { this->setViewportMargins(insets); }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = Base::event(event);
        if (isKeyEvent(event) && !event->isAccepted())
            m_owner->surfacePassedUp(event);
        return handled;
    }
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        return m_owner->surfaceCanInsert(source);
    }
    void insertFromMimeData(const QMimeData* source) override { m_owner->surfaceInsert(source); }
    QMimeData* createMimeDataFromSelection() const override
    {
        return m_owner->surfaceMimeData(Base::createMimeDataFromSelection());
    }
    void focusInEvent(QFocusEvent* event) override
    {
        Base::focusInEvent(event);
        m_owner->surfaceFocusIn(this);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        Base::focusOutEvent(event);
        m_owner->surfaceFocusOut(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        m_owner->surfaceKeyPress(event, [this, event] { Base::keyPressEvent(event); });
    }
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        m_owner->surfaceInputMethod([this, event] { Base::inputMethodEvent(event); });
    }

private:
    TextView* m_owner;
};

namespace {
using RichSurface = TextSurface<QTextEdit>;
using PlainSurface = TextSurface<QPlainTextEdit>;

SurfaceAccess* access(QAbstractScrollArea* surface)
{
    return dynamic_cast<SurfaceAccess*>(surface);
}
} // namespace

TextView::TextView(QWidget* parent)
    : QFrame(parent)
{
    m_rich = new RichSurface(this);
    m_plain = new PlainSurface(this);
    refuseOutsideResources(m_rich->document());
    refuseOutsideResources(m_plain->document());
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_rich);
    m_stack->addWidget(m_plain);
    m_stack->setCurrentWidget(m_rich);
    setFocusProxy(m_rich);
    setFocusPolicy(Qt::ClickFocus);

    // The shown surface speaks for the view. Changes made from code (loading
    // a document, applying an attribute) are not the user's typing, and only
    // the user's moves are told, as they come.
    const auto shown = [this](QObject* sender) { return sender == surface(); };
    const auto wire = [this, shown](auto* surface) {
        connect(
            surface, &std::remove_pointer_t<decltype(surface)>::textChanged, this, [this, shown, surface] {
                if (!shown(surface))
                    return;
                emit textChanged();
                if (m_userEdit && m_delegate)
                    m_delegate->textViewDidChange(this);
            });
        const auto selection = [this, shown, surface] {
            if (!shown(surface))
                return;
            if (m_delegate && !m_settingSelection)
                m_delegate->textViewDidChangeSelection(this);
        };
        connect(surface, &std::remove_pointer_t<decltype(surface)>::cursorPositionChanged, this,
            [this, shown, surface, selection] {
                if (shown(surface))
                    emit cursorPositionChanged();
                selection();
            });
        connect(surface, &std::remove_pointer_t<decltype(surface)>::selectionChanged, this,
            [this, shown, surface, selection] {
                if (shown(surface))
                    emit selectionChanged();
                selection();
            });
    };
    wire(m_rich);
    wire(m_plain);
}

QTextDocument* TextView::makePlainDocument(const QString& text, const QFont& font, QThread* thread)
{
    auto* document = new QTextDocument;
    refuseOutsideResources(document);
    document->setDefaultFont(font);
    // Laid out a line at a time, and only where shown.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    // Qt lays a block out whole at every change to it, so a line longer than
    // a shown block goes in as several, the later ones marked as continuing it.
    QString shown;
    QList<int> continued;
    int lines = 0;
    for (int start = 0; start <= text.size(); ++lines) {
        int end = int(text.indexOf(QLatin1Char('\n'), start));
        if (end < 0)
            end = int(text.size());
        if (end - start > AttributedString::longestShownBlock) {
            if (shown.isEmpty())
                shown = text.left(start);
            for (int from = start; from < end;) {
                const int to = shownLineEnd(text, from, end);
                if (from > start) {
                    shown += QChar::ParagraphSeparator;
                    continued.append(++lines);
                }
                shown += QStringView(text).sliced(from, to - from);
                from = to;
            }
            if (end < text.size())
                shown += QLatin1Char('\n');
        } else if (!continued.isEmpty()) {
            shown += QStringView(text).sliced(start, qMin(end + 1, int(text.size())) - start);
        }
        start = end + 1;
    }
    document->setUndoRedoEnabled(false);
    document->setPlainText(continued.isEmpty() ? text : shown);
    if (!continued.isEmpty()) {
        QTextBlockFormat continues;
        continues.setProperty(AttributedString::continuesParagraphProperty, true);
        for (const int number : std::as_const(continued))
            QTextCursor(document->findBlockByNumber(number)).mergeBlockFormat(continues);
        document->setProperty(kHasContinuedBlocks, true);
    } else {
        document->setProperty(kMadeFromText, text);
    }
    // Undo starts empty.
    document->setUndoRedoEnabled(true);
    // The view's first layout pass visits every block and makes its line
    // layout when missing, which for a long text holds the main thread for
    // seconds; made here, that pass only clears them.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.layout();
    document->setModified(false);
    if (thread && thread != document->thread())
        document->moveToThread(thread);
    return document;
}

void TextView::setAllowsEditingTextAttributes(bool allows)
{
    m_allowsEditingTextAttributes = allows;
    m_rich->setAcceptRichText(allows);
    QAbstractScrollArea* wanted = allows ? static_cast<QAbstractScrollArea*>(m_rich) : m_plain;
    if (wanted == m_stack->currentWidget())
        return;
    const bool focused = hasFocus();
    m_stack->setCurrentWidget(wanted);
    setFocusProxy(wanted);
    if (focused)
        wanted->setFocus(Qt::OtherFocusReason);
}

QAbstractScrollArea* TextView::surface() const
{
    return m_allowsEditingTextAttributes ? static_cast<QAbstractScrollArea*>(m_rich) : m_plain;
}

QTextDocument* TextView::document() const
{
    return m_allowsEditingTextAttributes ? m_rich->document() : m_plain->document();
}

void TextView::setDocument(QTextDocument* document)
{
    if (m_allowsEditingTextAttributes) {
        m_rich->setDocument(document);
        return;
    }
    // The plain surface takes its own layout only when the document has none yet.
    if (!qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout()))
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    m_plain->setDocument(document);
    mirrorPlainText(document);
}

void TextView::mirrorPlainText(QTextDocument* document)
{
    disconnect(m_mirroring);
    m_mirror.clear();
    m_mirrored = false;
    const QVariant madeFrom = document->property(kMadeFromText);
    document->setProperty(kMadeFromText, QVariant());
    // A document with continued blocks is read block by block instead.
    if (document->property(kHasContinuedBlocks).toBool())
        return;
    if (madeFrom.isValid()) {
        m_mirror = madeFrom.toString();
    } else {
        m_mirror = document->toRawText();
        m_mirror.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
    m_mirrored = m_mirror.size() == document->characterCount() - 1;
    // Each change replaces its range with what the document then holds there
    // (Qt may count the document's final break in a change; the lengths tell).
    m_mirroring = connect(
        document, &QTextDocument::contentsChange, this, [this, document](int position, int, int added) {
            if (!m_mirrored)
                return;
            const int length = document->characterCount() - 1;
            const int end = qMin(position + added, length);
            QString inserted;
            if (end > position) {
                QTextCursor range(document);
                range.setPosition(position);
                range.setPosition(end, QTextCursor::KeepAnchor);
                inserted = range.selectedText();
                inserted.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            }
            const qsizetype removed = m_mirror.size() + inserted.size() - length;
            if (position > m_mirror.size() || removed < 0 || position + removed > m_mirror.size()) {
                m_mirrored = false;
                m_mirror.clear();
                return;
            }
            m_mirror.replace(position, removed, inserted);
        });
}

QTextCursor TextView::textCursor() const
{
    return m_allowsEditingTextAttributes ? m_rich->textCursor() : m_plain->textCursor();
}

void TextView::setTextCursor(const QTextCursor& cursor)
{
    if (m_allowsEditingTextAttributes)
        m_rich->setTextCursor(cursor);
    else
        m_plain->setTextCursor(cursor);
}

QString TextView::toPlainText() const
{
    return m_allowsEditingTextAttributes ? m_rich->toPlainText() : m_plain->toPlainText();
}

bool TextView::isReadOnly() const
{
    return m_allowsEditingTextAttributes ? m_rich->isReadOnly() : m_plain->isReadOnly();
}

void TextView::setReadOnly(bool readOnly)
{
    m_rich->setReadOnly(readOnly);
    m_plain->setReadOnly(readOnly);
}

QTextCharFormat TextView::currentCharFormat() const
{
    return m_allowsEditingTextAttributes ? m_rich->currentCharFormat() : m_plain->currentCharFormat();
}

void TextView::setCurrentCharFormat(const QTextCharFormat& format)
{
    if (m_allowsEditingTextAttributes)
        m_rich->setCurrentCharFormat(format);
    else
        m_plain->setCurrentCharFormat(format);
}

void TextView::mergeCurrentCharFormat(const QTextCharFormat& format)
{
    if (m_allowsEditingTextAttributes)
        m_rich->mergeCurrentCharFormat(format);
    else
        m_plain->mergeCurrentCharFormat(format);
}

QScrollBar* TextView::verticalScrollBar() const
{
    return surface()->verticalScrollBar();
}

QWidget* TextView::viewport() const
{
    return surface()->viewport();
}

QRect TextView::cursorRect(const QTextCursor& cursor) const
{
    return m_allowsEditingTextAttributes ? m_rich->cursorRect(cursor) : m_plain->cursorRect(cursor);
}

void TextView::ensureCursorVisible()
{
    if (m_allowsEditingTextAttributes)
        m_rich->ensureCursorVisible();
    else
        m_plain->ensureCursorVisible();
}

void TextView::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    if (m_allowsEditingTextAttributes)
        m_rich->moveCursor(operation, mode);
    else
        m_plain->moveCursor(operation, mode);
}

void TextView::paste()
{
    if (m_allowsEditingTextAttributes)
        m_rich->paste();
    else
        m_plain->paste();
}

void TextView::undo()
{
    if (m_allowsEditingTextAttributes)
        m_rich->undo();
    else
        m_plain->undo();
}

void TextView::redo()
{
    if (m_allowsEditingTextAttributes)
        m_rich->redo();
    else
        m_plain->redo();
}

void TextView::setContentInsets(const QMargins& insets)
{
    access(m_rich)->setInsets(insets);
    access(m_plain)->setInsets(insets);
}

bool TextView::event(QEvent* event)
{
    if (!isKeyEvent(event))
        return QFrame::event(event);
    // A key the surface left goes on to the view's parents; one sent to the
    // view itself (as a test or tool sends it) is the surface's.
    if (event == std::exchange(m_passedUp, nullptr))
        return QFrame::event(event);
    deliverToSurface(event);
    return true;
}

void TextView::deliverToSurface(QEvent* event)
{
    access(surface())->deliver(event);
    m_passedUp = nullptr;
}

void TextView::setInputAccessoryView(QWidget* view)
{
    if (m_inputAccessoryView && m_inputAccessoryView != view)
        m_inputAccessoryView->hide();
    m_inputAccessoryView = view;
    if (view)
        view->setVisible(m_firstResponder);
    placeAccessory();
}

bool TextView::becomeFirstResponder()
{
    if (m_delegate && !m_delegate->textViewShouldBeginEditing(this))
        return false;
    setFirstResponder(true);
    surface()->setFocus(Qt::OtherFocusReason);
    return true;
}

void TextView::resignFirstResponder()
{
    setFirstResponder(false);
    if (surface()->hasFocus())
        surface()->clearFocus();
}

void TextView::setFirstResponder(bool firstResponder)
{
    if (m_firstResponder == firstResponder)
        return;
    m_firstResponder = firstResponder;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (!firstResponder) {
        if (m_inputAccessoryView)
            m_inputAccessoryView->hide();
        center.post(keyboardWillHideNotification, this);
        return;
    }
    placeAccessory();
    const int height = m_inputAccessoryView ? m_inputAccessoryView->height() : 0;
    const QVariantMap info {{keyboardFrameBeginUserInfoKey, QRect(0, 0, width(), height)}};
    center.post(keyboardWillShowNotification, this, info);
    if (m_inputAccessoryView) {
        m_inputAccessoryView->show();
        m_inputAccessoryView->raise();
    }
    center.post(keyboardDidShowNotification, this, info);
}

void TextView::placeAccessory()
{
    QWidget* accessory = m_inputAccessoryView;
    if (!accessory || !accessory->parentWidget())
        return;
    const QWidget* host = accessory->parentWidget();
    accessory->setGeometry(0, host->height() - accessory->height(), host->width(), accessory->height());
}

void TextView::surfaceFocusIn(QWidget* surface)
{
    if (!m_firstResponder && m_delegate && !m_delegate->textViewShouldBeginEditing(this)) {
        surface->clearFocus();
        return;
    }
    setFirstResponder(true);
}

void TextView::surfaceFocusOut(QFocusEvent* event)
{
    // A popup opened from the editor (a menu, the font sheet) keeps it editing.
    if (event->reason() != Qt::PopupFocusReason)
        setFirstResponder(false);
}

void TextView::surfaceKeyPress(QKeyEvent* event, const std::function<void()>& base)
{
    if (event->key() == Qt::Key_Escape) {
        if (!m_firstResponder) {
            event->ignore(); // the screen's own Escape
            return;
        }
        resignFirstResponder();
        // The screen keeps the keyboard, so a second Escape reaches it.
        if (QWidget* screen = parentWidget())
            screen->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_userEdit = true;
    const int from = textCursor().selectionStart();
    base();
    endContinuedBlocksAfter(from);
    m_userEdit = false;
}

void TextView::surfaceInputMethod(const std::function<void()>& base)
{
    m_userEdit = true;
    base();
    m_userEdit = false;
}

int TextView::selectedRangeLocation() const
{
    return textCursor().selectionStart();
}

int TextView::selectedRangeLength() const
{
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TextView::setSelectedRange(int location, int length)
{
    QTextCursor cursor(document());
    const int end = qMax(0, document()->characterCount() - 1);
    cursor.setPosition(qBound(0, location, end));
    cursor.setPosition(qBound(0, location + length, end), QTextCursor::KeepAnchor);
    m_settingSelection = true;
    setTextCursor(cursor);
    m_settingSelection = false;
}

void TextView::scrollRangeToVisible(int location, int length)
{
    QTextDocument* document = this->document();
    const int end = qMax(0, document->characterCount() - 1);
    location = qBound(0, location, end);
    const int last = qBound(0, location + length, end);
    QScrollBar* bar = verticalScrollBar();
    if (!m_allowsEditingTextAttributes) {
        // The plain surface scrolls by lines; blocks off screen are not laid
        // out, so their place is told by line numbers, not by pixels.
        const QTextBlock first = document->findBlock(location);
        const QTextBlock lastBlock = document->findBlock(last);
        const int lineHeight = qMax(1, fontMetrics().lineSpacing());
        const int lines = qMax(1, viewport()->height() / lineHeight);
        const int top = first.firstLineNumber();
        const int bottom = lastBlock.firstLineNumber() + qMax(1, lastBlock.lineCount()) - 1;
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom >= bar->value() + lines)
            bar->setValue(bottom - lines + 1);
        return;
    }
    QTextCursor cursor(document);
    cursor.setPosition(location);
    QRect rect = cursorRect(cursor);
    cursor.setPosition(last);
    rect = rect.united(cursorRect(cursor));
    // cursorRect is in viewport coordinates.
    const QRect visible = viewport()->rect();
    if (rect.top() < visible.top())
        bar->setValue(bar->value() + rect.top() - visible.top());
    else if (rect.bottom() > visible.bottom())
        bar->setValue(bar->value() + rect.bottom() - visible.bottom());
}

bool TextView::surfaceCanInsert(const QMimeData* source) const
{
    if (!m_allowsEditingTextAttributes)
        return source->hasText();
    return source->hasImage() || source->hasHtml() || source->hasText();
}

void TextView::insertPlain(const QString& text)
{
    if (m_allowsEditingTextAttributes)
        m_rich->insertPlainText(text);
    else
        m_plain->insertPlainText(text);
}

void TextView::surfaceInsert(const QMimeData* source)
{
    m_userEdit = true;
    const int from = textCursor().selectionStart();
    if (!m_allowsEditingTextAttributes) {
        if (source->hasText())
            insertPlain(source->text());
    } else if (source->hasImage()) {
        insertImage(qvariant_cast<QImage>(source->imageData()));
    } else if (source->hasHtml()) {
        QTextDocument pasted;
        refuseOutsideResources(&pasted);
        pasted.setHtml(source->html());
        // Pictures named in the HTML would have to be fetched: drop them,
        // last first so that the earlier positions stay right.
        QList<std::pair<int, int>> images;
        for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().isValid() && it.fragment().charFormat().isImageFormat())
                    images.prepend({it.fragment().position(), it.fragment().length()});
            }
        }
        for (const auto& [position, length] : std::as_const(images)) {
            QTextCursor cursor(&pasted);
            cursor.setPosition(position);
            cursor.setPosition(position + length, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        m_rich->textCursor().insertFragment(QTextDocumentFragment(&pasted));
    } else if (source->hasText()) {
        insertPlain(source->text());
    }
    endContinuedBlocksAfter(from);
    m_userEdit = false;
    ensureCursorVisible();
}

QMimeData* TextView::surfaceMimeData(QMimeData* data) const
{
    // Plain text is copied as the surface has it (and only when asked for).
    if (!m_allowsEditingTextAttributes)
        return data;
    const QTextCursor cursor = textCursor();
    if (data && cursor.hasSelection())
        data->setText(
            AttributedString::plainTextOf(*document(), cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

QString TextView::text() const
{
    if (m_allowsEditingTextAttributes)
        return AttributedString::plainTextOf(*document());
    if (document()->property(kHasContinuedBlocks).toBool()) {
        QString text;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            if (block != document()->begin()
                && !block.blockFormat().boolProperty(AttributedString::continuesParagraphProperty))
                text += QLatin1Char('\n');
            text += block.text();
        }
        return text;
    }
    // Kept as the user edits, so that a long text is not read whole at a save.
    if (m_mirrored && m_mirror.size() == document()->characterCount() - 1)
        return m_mirror;
    // A plain document's blocks are its lines; every other character is the text's own.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void TextView::endContinuedBlocksAfter(int from)
{
    if (!m_allowsEditingTextAttributes && !document()->property(kHasContinuedBlocks).toBool())
        return;
    // The blocks that begin between `from` and the insertion point are the edit's.
    const int to = textCursor().position();
    if (to <= from)
        return;
    for (QTextBlock block = document()->findBlock(from).next(); block.isValid() && block.position() <= to;
         block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (!format.hasProperty(AttributedString::continuesParagraphProperty))
            continue;
        format.clearProperty(AttributedString::continuesParagraphProperty);
        QTextCursor cursor(block);
        cursor.joinPreviousEditBlock();
        cursor.setBlockFormat(format);
        cursor.endEditBlock();
    }
}

void TextView::insertImage(const QImage& image)
{
    if (image.isNull())
        return;
    const QString name = QStringLiteral("pasted-image:%1").arg(++m_pastedImages);
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(image.width());
    format.setHeight(image.height());
    m_rich->textCursor().insertImage(format);
}

} // namespace platform
