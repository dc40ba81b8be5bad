/*
 * Shows and edits text in one of two surfaces stacked in the frame: a QTextEdit when text
 * attributes may be edited, otherwise a PlainTextView, and most methods forward to whichever is
 * current. Each surface is a TextSurface that sends its focus, key, input-method and clipboard
 * traffic back to the view, which asks the delegate before editing begins, posts the keyboard
 * notifications and marks user edits. Key events go through a handshake: the view hands keys to
 * the surface directly, and a key the surface leaves unaccepted comes back through
 * surfacePassedUp, so the view's event() can send it on to the parents. The signals of the hidden
 * surface are dropped, and the delegate hears only of changes made while m_userEdit or without
 * m_settingSelection.
 */
#include "TextView.h"

#include <utility>

#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QThread>
#include <QUrl>

#include "PlainTextView.h"
#include "foundation/NotificationCenter.h"
#include "text/AttributedString.h"

namespace platform {

// Names posted through NotificationCenter by setFirstResponder; the last is the key of the
// rectangle given with both show notifications.
const QString TextView::keyboardWillShowNotification = QStringLiteral("KeyboardWillShow");
const QString TextView::keyboardDidShowNotification = QStringLiteral("KeyboardDidShow");
const QString TextView::keyboardWillHideNotification = QStringLiteral("KeyboardWillHide");
const QString TextView::keyboardFrameBeginUserInfoKey = QStringLiteral("KeyboardFrameBegin");

namespace {

// Answers every resource a document asks for that it does not hold with
// nothing, so that no picture or style sheet is ever read from a file.
void refuseOutsideResources(QTextDocument* document)
{
    // An empty byte array stands in for any image or style sheet the document does not already
    // hold as a resource.
    document->setResourceProvider([](const QUrl&) { return QVariant::fromValue(QByteArray()); });
}

// The events that count as keyboard input: those are the only ones the view routes to the surface
// and those a surface may pass back up.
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
    // Lets the view reach what the surfaces keep protected: Base::event and setViewportMargins.
    virtual ~SurfaceAccess() = default;
    // Handles an event sent to the view as if sent to the surface, without
    // passing it on to the parents when left.
    virtual void deliver(QEvent* event) = 0;
    // Sets the viewport margins, the space kept free around the text.
    virtual void setInsets(const QMargins& insets) = 0;
};

} // namespace

// A QTextEdit or PlainTextView whose editing and focus the view rules.
template <class Base> class TextSurface : public Base, public SurfaceAccess
{
public:
    // The view is the surface's parent, so the surface is deleted with it.
    explicit TextSurface(TextView* owner)
        : Base(owner)
        , m_owner(owner)
    {
        this->setFrameShape(QFrame::NoFrame);
        // Editing starts by a click or when asked, not as the window comes up.
        this->setFocusPolicy(Qt::ClickFocus);
    }

    // Calls Base::event and not this class's event(), so a key the surface leaves is not passed up
    // again.
    void deliver(QEvent* event) override { Base::event(event); }
    void setInsets(const QMargins& insets) override { this->setViewportMargins(insets); }

protected:
    // Base::event runs keyPressEvent and the rest; a key still unaccepted afterwards, such as an
    // Escape ignored by surfaceKeyPress, goes back to the view.
    bool event(QEvent* event) override
    {
        const bool handled = Base::event(event);
        if (isKeyEvent(event) && !event->isAccepted())
            m_owner->surfacePassedUp(event);
        return handled;
    }
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        // The view, not the surface, decides what may be pasted or dropped, by the current mode.
        return m_owner->surfaceCanInsert(source);
    }
    void insertFromMimeData(const QMimeData* source) override { m_owner->surfaceInsert(source); }
    QMimeData* createMimeDataFromSelection() const override
    {
        // The surface builds the mime data, and the view may then replace its text.
        return m_owner->surfaceMimeData(Base::createMimeDataFromSelection());
    }
    void focusInEvent(QFocusEvent* event) override
    {
        Base::focusInEvent(event);
        // Runs after the base handler, so the view may take the focus back again through
        // clearFocus.
        m_owner->surfaceFocusIn(this);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        Base::focusOutEvent(event);
        m_owner->surfaceFocusOut(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // The base handler runs only if the view calls `base`; Escape never reaches it.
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
using PlainSurface = TextSurface<PlainTextView>;

SurfaceAccess* access(QAbstractScrollArea* surface)
{
    return dynamic_cast<SurfaceAccess*>(surface);
}
} // namespace

TextView::TextView(QWidget* parent)
    : QFrame(parent)
{
    // Both surfaces are built at once and kept; switching modes only changes which one the stack
    // shows, so each keeps its own text.
    m_rich = new RichSurface(this);
    m_plain = new PlainSurface(this);
    // Only the rich surface renders HTML images, so only its document gets the refusing resource
    // provider.
    refuseOutsideResources(m_rich->document());
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_rich);
    m_stack->addWidget(m_plain);
    m_stack->setCurrentWidget(m_rich);
    // Focus given to the view goes on to the shown surface; setAllowsEditingTextAttributes moves
    // the proxy along when the surface changes.
    setFocusProxy(m_rich);
    setFocusPolicy(Qt::ClickFocus);

    // The shown surface speaks for the view. Changes made from code (loading
    // a document, applying an attribute) are not the user's typing, and only
    // the user's moves are told, as they come.
    const auto shown = [this](QObject* sender) { return sender == surface(); };
    // Called for both surface types; the remove_pointer_t type gives each connect the signals of
    // the concrete surface.
    const auto wire = [this, shown](auto* surface) {
        connect(
            surface, &std::remove_pointer_t<decltype(surface)>::textChanged, this, [this, shown, surface] {
                if (!shown(surface))
                    return;
                emit textChanged();
                // Only an edit made inside surfaceKeyPress, surfaceInputMethod or surfaceInsert
                // reaches the delegate; text set from code emits textChanged only.
                if (m_userEdit && m_delegate)
                    m_delegate->textViewDidChange(this);
            });
        const auto selection = [this, shown, surface] {
            if (!shown(surface))
                return;
            // setSelectedRange raises m_settingSelection so its own selection change is not
            // reported; selectRange does not, so the delegate hears of that one.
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

void TextView::setPlainText(PlainTextBuffer text)
{
    // Goes to the plain surface in either mode; it is not shown while attributes are editable.
    m_plain->setBuffer(std::move(text));
}

void TextView::setAllowsEditingTextAttributes(bool allows)
{
    m_allowsEditingTextAttributes = allows;
    // The rich surface accepts rich text only while attributes may be edited.
    m_rich->setAcceptRichText(allows);
    QAbstractScrollArea* wanted = allows ? static_cast<QAbstractScrollArea*>(m_rich) : m_plain;
    if (wanted == m_stack->currentWidget())
        return;
    // Read before the switch: hiding the focused surface takes the focus from it.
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
    // Null in plain mode; the rich paths below call it only after checking the mode.
    return m_allowsEditingTextAttributes ? m_rich->document() : nullptr;
}

int TextView::length() const
{
    // characterCount includes the closing paragraph separator, so an empty document, with a count
    // of 1, has length 0.
    return m_allowsEditingTextAttributes ? qMax(0, m_rich->document()->characterCount() - 1)
                                         : m_plain->length();
}

int TextView::lineCount() const
{
    return m_allowsEditingTextAttributes ? m_rich->document()->blockCount()
                                         : int(m_plain->buffer().lineCount());
}

bool TextView::isModified() const
{
    return m_allowsEditingTextAttributes ? m_rich->document()->isModified() : m_plain->isModified();
}

void TextView::setModified(bool modified)
{
    if (m_allowsEditingTextAttributes)
        m_rich->document()->setModified(modified);
    else
        m_plain->setModified(modified);
}

void TextView::clearUndoRedoStacks()
{
    if (m_allowsEditingTextAttributes)
        m_rich->document()->clearUndoRedoStacks();
    else
        m_plain->clearUndoRedoStacks();
}

const PlainTextBuffer& TextView::plainText() const
{
    return m_plain->buffer();
}

void TextView::setDocument(QTextDocument* document)
{
    m_rich->setDocument(document);
}

QTextCursor TextView::textCursor() const
{
    // Plain mode has no QTextCursor: a null cursor comes back, and setTextCursor uses only its
    // anchor and position.
    return m_allowsEditingTextAttributes ? m_rich->textCursor() : QTextCursor();
}

void TextView::setTextCursor(const QTextCursor& cursor)
{
    if (m_allowsEditingTextAttributes)
        m_rich->setTextCursor(cursor);
    else
        m_plain->setSelection(cursor.anchor(), cursor.position());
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
    // Both surfaces are set, so a mode switch keeps the read-only state.
    m_rich->setReadOnly(readOnly);
    m_plain->setReadOnly(readOnly);
}

QTextCharFormat TextView::currentCharFormat() const
{
    return m_allowsEditingTextAttributes ? m_rich->currentCharFormat() : QTextCharFormat();
}

void TextView::setCurrentCharFormat(const QTextCharFormat& format)
{
    // Plain text has no attributes.
    if (m_allowsEditingTextAttributes)
        m_rich->setCurrentCharFormat(format);
}

void TextView::mergeCurrentCharFormat(const QTextCharFormat& format)
{
    if (m_allowsEditingTextAttributes)
        m_rich->mergeCurrentCharFormat(format);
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
    // In plain mode the cursor given is not used: the plain surface's own cursor rectangle comes
    // back.
    return m_allowsEditingTextAttributes ? m_rich->cursorRect(cursor) : m_plain->cursorRect();
}

QRect TextView::cursorRect() const
{
    return m_allowsEditingTextAttributes ? m_rich->cursorRect() : m_plain->cursorRect();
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
    // Both surfaces get the insets, so switching modes keeps them; access cannot fail here because
    // both surface types derive from SurfaceAccess.
    access(m_rich)->setInsets(insets);
    access(m_plain)->setInsets(insets);
}

bool TextView::event(QEvent* event)
{
    // Only key events take the handshake; everything else is the frame's.
    if (!isKeyEvent(event))
        return QFrame::event(event);
    // A key the surface left goes on to the view's parents; one sent to the
    // view itself (as a test or tool sends it) is the surface's.
    if (event == std::exchange(m_passedUp, nullptr))
        return QFrame::event(event);
    // Keys are marked handled for the frame even when the surface leaves them; a key left
    // unaccepted comes back through surfacePassedUp.
    deliverToSurface(event);
    return true;
}

void TextView::deliverToSurface(QEvent* event)
{
    access(surface())->deliver(event);
    // Cleared after delivery, so a stale pointer from this key cannot match a later event.
    m_passedUp = nullptr;
}

void TextView::setInputAccessoryView(QWidget* view)
{
    // Only the accessory being replaced is hidden; setting the same view again leaves it alone.
    if (m_inputAccessoryView && m_inputAccessoryView != view)
        m_inputAccessoryView->hide();
    m_inputAccessoryView = view;
    // The accessory shows only while the view is first responder.
    if (view)
        view->setVisible(m_firstResponder);
    placeAccessory();
}

bool TextView::becomeFirstResponder()
{
    // The delegate may refuse; then neither the focus nor the first-responder state changes.
    if (m_delegate && !m_delegate->textViewShouldBeginEditing(this))
        return false;
    // Set before setFocus, so surfaceFocusIn sees the view already editing and does not ask the
    // delegate a second time.
    setFirstResponder(true);
    surface()->setFocus(Qt::OtherFocusReason);
    return true;
}

void TextView::resignFirstResponder()
{
    // Comes first: the focus-out that clearFocus causes then finds the state unchanged and posts
    // nothing more.
    setFirstResponder(false);
    if (surface()->hasFocus())
        surface()->clearFocus();
}

void TextView::setFirstResponder(bool firstResponder)
{
    // Repeated calls post nothing, so the show and hide notifications alternate.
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
    // The accessory is placed before its height is read for the notification.
    placeAccessory();
    const int height = m_inputAccessoryView ? m_inputAccessoryView->height() : 0;
    // The rectangle reports the view's width and the accessory's height, 0 when there is none; it
    // is posted as it is before the accessory shows.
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
    // An accessory with no parent widget is left where it is.
    if (!accessory || !accessory->parentWidget())
        return;
    const QWidget* host = accessory->parentWidget();
    // Spans the host's full width along its bottom edge; for an 800 by 600 host and a 44-high
    // accessory the geometry is (0, 556, 800, 44).
    accessory->setGeometry(0, host->height() - accessory->height(), host->width(), accessory->height());
}

void TextView::surfaceFocusIn(QWidget* surface)
{
    // A click that focuses the surface while not yet editing is put to the delegate, and a refusal
    // takes the focus away again.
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
        // Not editing: the unaccepted Escape goes up through TextSurface::event to the screen.
        if (!m_firstResponder) {
            event->ignore(); // the screen's own Escape
            return;
        }
        // Editing: the first Escape only ends editing.
        resignFirstResponder();
        // The screen keeps the keyboard, so a second Escape reaches it.
        if (QWidget* screen = parentWidget())
            screen->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Brackets the base handler so that textChanged, which it emits synchronously, is seen as the
    // user's edit.
    m_userEdit = true;
    // The selection start before the key, from which endContinuedBlocksAfter looks for the blocks
    // the key made.
    const int from = selectedRangeLocation();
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
    // In rich mode the cursor is read from the surface itself, since this is also called while the
    // edit runs.
    return m_allowsEditingTextAttributes ? m_rich->textCursor().selectionStart() : m_plain->selectionStart();
}

int TextView::selectedRangeLength() const
{
    if (!m_allowsEditingTextAttributes)
        return m_plain->selectionEnd() - m_plain->selectionStart();
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TextView::setSelectedRange(int location, int length)
{
    if (!m_allowsEditingTextAttributes) {
        const int end = m_plain->length();
        m_settingSelection = true;
        // Both ends are clamped to the text: location 5, length 10 in a text of 8 selects 5 to 8;
        // a negative length selects backwards.
        m_plain->setSelection(qBound(0, location, end), qBound(0, location + length, end));
        m_settingSelection = false;
        return;
    }
    QTextCursor cursor(document());
    // The closing paragraph separator cannot be selected, so the last position is characterCount
    // less 1.
    const int end = qMax(0, document()->characterCount() - 1);
    cursor.setPosition(qBound(0, location, end));
    cursor.setPosition(qBound(0, location + length, end), QTextCursor::KeepAnchor);
    m_settingSelection = true;
    setTextCursor(cursor);
    m_settingSelection = false;
}

void TextView::selectRange(int location, int length)
{
    // Uses the current mode's length, which for rich text matches the bound setSelectedRange
    // computes.
    const int end = this->length();
    if (!m_allowsEditingTextAttributes) {
        m_plain->setSelection(qBound(0, location, end), qBound(0, location + length, end));
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(qBound(0, location, end));
    cursor.setPosition(qBound(0, location + length, end), QTextCursor::KeepAnchor);
    m_rich->setTextCursor(cursor);
}

void TextView::scrollRangeToVisible(int location, int length)
{
    if (!m_allowsEditingTextAttributes) {
        const int end = m_plain->length();
        m_plain->ensureVisible(qBound(0, location, end), qBound(0, location + length, end));
        return;
    }
    QTextDocument* document = this->document();
    const int end = qMax(0, document->characterCount() - 1);
    location = qBound(0, location, end);
    const int last = qBound(0, location + length, end);
    QScrollBar* bar = verticalScrollBar();
    QTextCursor cursor(document);
    cursor.setPosition(location);
    QRect rect = cursorRect(cursor);
    cursor.setPosition(last);
    // The rectangle from the range's first to last cursor position; only vertical scrolling
    // follows from it.
    rect = rect.united(cursorRect(cursor));
    // cursorRect is in viewport coordinates.
    const QRect visible = viewport()->rect();
    // Scrolls by as much as the range sticks out: a top at -20 against a visible top of 0 lowers
    // the scroll value by 20; a range taller than the viewport is aligned by its top.
    if (rect.top() < visible.top())
        bar->setValue(bar->value() + rect.top() - visible.top());
    else if (rect.bottom() > visible.bottom())
        bar->setValue(bar->value() + rect.bottom() - visible.bottom());
}

bool TextView::surfaceCanInsert(const QMimeData* source) const
{
    // Plain mode takes text only, so pasted images or HTML are refused before insertion.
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
    // Marks the paste as the user's edit, like a key press, so the delegate hears of it.
    m_userEdit = true;
    const int from = selectedRangeLocation();
    if (!m_allowsEditingTextAttributes) {
        if (source->hasText())
            insertPlain(source->text());
    } else if (source->hasImage()) {
        // An image wins over HTML and text when the data holds several.
        insertImage(qvariant_cast<QImage>(source->imageData()));
    } else if (source->hasHtml()) {
        // The HTML is parsed into a separate document, with the same refusing resource provider,
        // so it can be cleaned before it reaches the view's text.
        QTextDocument pasted;
        refuseOutsideResources(&pasted);
        pasted.setHtml(source->html());
        // Pictures named in the HTML would have to be fetched: drop them,
        // last first so that the earlier positions stay right.
        QList<std::pair<int, int>> images;
        for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                // Image fragments are collected with prepend, so the list runs from the last image
                // to the first.
                if (it.fragment().isValid() && it.fragment().charFormat().isImageFormat())
                    images.prepend({it.fragment().position(), it.fragment().length()});
            }
        }
        for (const auto& [position, length] : std::as_const(images)) {
            QTextCursor cursor(&pasted);
            cursor.setPosition(position);
            cursor.setPosition(position + length, QTextCursor::KeepAnchor);
            // Removing from the end first leaves the earlier positions in the list still correct.
            cursor.removeSelectedText();
        }
        // Inserted at the surface's current cursor, replacing any selection as insertFragment
        // does.
        m_rich->textCursor().insertFragment(QTextDocumentFragment(&pasted));
    } else if (source->hasText()) {
        insertPlain(source->text());
    }
    // Runs after the insertion, when the cursor sits at its end, so the blocks the paste started
    // are the ones checked.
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
    // Rich mode replaces the copied text with AttributedString's plain text of the selection; the
    // other formats the surface made are kept.
    if (data && cursor.hasSelection())
        data->setText(
            AttributedString::plainTextOf(*document(), cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

QString TextView::text() const
{
    // The rich text's plain form comes from AttributedString, not from QTextEdit::toPlainText.
    if (m_allowsEditingTextAttributes)
        return AttributedString::plainTextOf(*document());
    return m_plain->toPlainText();
}

void TextView::endContinuedBlocksAfter(int from)
{
    if (!m_allowsEditingTextAttributes)
        return;
    // The blocks that begin between `from` and the insertion point are the edit's.
    const int to = textCursor().position();
    if (to <= from)
        return;
    // Starts at the block after the one holding `from`, so the paragraph the edit began in keeps
    // its property; a block starting exactly at the cursor is included: with `from` at 10 and
    // Enter moving the cursor to 11, the new block at 11 is cleared.
    for (QTextBlock block = document()->findBlock(from).next(); block.isValid() && block.position() <= to;
         block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (!format.hasProperty(AttributedString::continuesParagraphProperty))
            continue;
        format.clearProperty(AttributedString::continuesParagraphProperty);
        QTextCursor cursor(block);
        // Joined to the edit's own undo step, so one undo takes back both the typing and the
        // format change.
        cursor.joinPreviousEditBlock();
        cursor.setBlockFormat(format);
        cursor.endEditBlock();
    }
}

void TextView::insertImage(const QImage& image)
{
    // A null image, such as one the mime data could not convert, inserts nothing.
    if (image.isNull())
        return;
    // The counter gives each pasted image a new resource name, so a later paste does not replace
    // the picture of an earlier one.
    const QString name = QStringLiteral("pasted-image:%1").arg(++m_pastedImages);
    // The image is stored in the document itself, so it is shown without the resource provider
    // being asked for it.
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    // The image is shown at its own pixel size.
    format.setWidth(image.width());
    format.setHeight(image.height());
    m_rich->textCursor().insertImage(format);
}

} // namespace platform
