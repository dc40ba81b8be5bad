#include "TextView.h"

#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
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

} // namespace

TextView::TextView(QWidget* parent)
    : QTextEdit(parent)
{
    refuseOutsideResources(document());
    // Editing starts by a click or when asked, not as the window comes up.
    setFocusPolicy(Qt::ClickFocus);
    // Changes made from code (loading a document, applying an attribute) are
    // not the user's typing.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (m_userEdit && m_delegate)
            m_delegate->textViewDidChange(this);
    });
    // Only the user's moves are told, as they come.
    auto selectionChanged = [this] {
        if (m_delegate && !m_settingSelection)
            m_delegate->textViewDidChangeSelection(this);
    };
    connect(this, &QTextEdit::cursorPositionChanged, this, selectionChanged);
    connect(this, &QTextEdit::selectionChanged, this, selectionChanged);
}

void TextView::setAllowsEditingTextAttributes(bool allows)
{
    m_allowsEditingTextAttributes = allows;
    setAcceptRichText(allows);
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
    setFocus(Qt::OtherFocusReason);
    return true;
}

void TextView::resignFirstResponder()
{
    setFirstResponder(false);
    if (hasFocus())
        clearFocus();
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

void TextView::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    if (!m_firstResponder && m_delegate && !m_delegate->textViewShouldBeginEditing(this)) {
        clearFocus();
        return;
    }
    setFirstResponder(true);
}

void TextView::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // A popup opened from the editor (a menu, the font sheet) keeps it editing.
    if (event->reason() != Qt::PopupFocusReason)
        setFirstResponder(false);
}

void TextView::keyPressEvent(QKeyEvent* event)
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
    QTextEdit::keyPressEvent(event);
    endContinuedBlocksAfter(from);
    m_userEdit = false;
}

void TextView::inputMethodEvent(QInputMethodEvent* event)
{
    m_userEdit = true;
    QTextEdit::inputMethodEvent(event);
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
    QTextCursor cursor(document());
    const int end = qMax(0, document()->characterCount() - 1);
    cursor.setPosition(qBound(0, location, end));
    QRect rect = cursorRect(cursor);
    cursor.setPosition(qBound(0, location + length, end));
    rect = rect.united(cursorRect(cursor));
    // cursorRect is in viewport coordinates.
    const QRect visible = viewport()->rect();
    QScrollBar* bar = verticalScrollBar();
    if (rect.top() < visible.top())
        bar->setValue(bar->value() + rect.top() - visible.top());
    else if (rect.bottom() > visible.bottom())
        bar->setValue(bar->value() + rect.bottom() - visible.bottom());
}

bool TextView::canInsertFromMimeData(const QMimeData* source) const
{
    if (!m_allowsEditingTextAttributes)
        return source->hasText();
    return source->hasImage() || source->hasHtml() || source->hasText();
}

void TextView::insertFromMimeData(const QMimeData* source)
{
    m_userEdit = true;
    const int from = textCursor().selectionStart();
    if (!m_allowsEditingTextAttributes) {
        if (source->hasText())
            insertPlainText(source->text());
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
        textCursor().insertFragment(QTextDocumentFragment(&pasted));
    } else if (source->hasText()) {
        insertPlainText(source->text());
    }
    endContinuedBlocksAfter(from);
    m_userEdit = false;
    ensureCursorVisible();
}

QMimeData* TextView::createMimeDataFromSelection() const
{
    QMimeData* data = QTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    if (data && cursor.hasSelection())
        data->setText(
            AttributedString::plainTextOf(*document(), cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

QString TextView::text() const
{
    return AttributedString::plainTextOf(*document());
}

void TextView::endContinuedBlocksAfter(int from)
{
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
    textCursor().insertImage(format);
}

} // namespace platform
