#pragma once

#include <functional>

#include <QFrame>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextCursor>

#include "DelegatePointer.h"
#include "text/PlainTextBuffer.h"

class QAbstractScrollArea;
class QMimeData;
class QScrollBar;
class QStackedLayout;
class QTextDocument;
class QTextEdit;
class QThread;

namespace platform {

class PlainTextView;
class TextView;

class TextViewDelegate
{
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView* textView) { return true; }
    // The user changed the text.
    virtual void textViewDidChange(TextView* textView) { }
    virtual void textViewDidChangeSelection(TextView* textView) { }
};

// The editing surface of the text editors, with the desktop's stand-in for a
// keyboard: while the view is first responder (has keyboard focus, kept
// across the popups it opens) its input accessory view is shown along the
// bottom of the accessory's parent, and the keyboard notifications below are
// posted in the default notification centre with the view as sender. There is
// no on-screen keyboard: the keyboard's frame is the accessory's.
//
// Two surfaces stand behind the one view. While it allows the editing of
// text attributes the text is rich and laid out whole (a QTextEdit, whose
// document() it is). Without them the text is plain and goes into a surface
// that lays out only the lines on screen and scrolls by lines (a
// PlainTextView over a PlainTextBuffer; document() is null), so a text of
// any length opens, scrolls and takes keys at once.
//
// Pasted or dropped rich text keeps its attributes, but pictures come only
// from the clipboard's image data: pictures named by a path or address in
// pasted HTML are dropped, and no resource of the document is ever read from
// a file. Without attribute editing only plain text is pasted.
//
// A long paragraph of rich text may be shown as several blocks
// (AttributedString's continued blocks): the user's edits keep their own line
// breaks, and copying leaves the breaks between such blocks out.
class TextView : public QFrame
{
    Q_OBJECT
public:
    static const QString keyboardWillShowNotification; // "KeyboardWillShow"
    static const QString keyboardDidShowNotification; // "KeyboardDidShow"
    static const QString keyboardWillHideNotification; // "KeyboardWillHide"
    // userInfo key of the keyboard's frame as it starts (a QRect, window coordinates).
    static const QString keyboardFrameBeginUserInfoKey; // "KeyboardFrameBegin"

    explicit TextView(QWidget* parent = nullptr);

    // Shows a plain text (made on any thread: PlainTextBuffer(text) finds its
    // lines); undo starts empty, the text unmodified, the insertion point at 0.
    void setPlainText(PlainTextBuffer text);

    TextViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(TextViewDelegate* delegate) { m_delegate = delegate; }
    bool allowsEditingTextAttributes() const { return m_allowsEditingTextAttributes; }
    // Also chooses the surface: rich with attributes, plain without.
    void setAllowsEditingTextAttributes(bool allows);

    QWidget* inputAccessoryView() const { return m_inputAccessoryView; }
    void setInputAccessoryView(QWidget* view);

    bool isFirstResponder() const { return m_firstResponder; }
    bool becomeFirstResponder();
    void resignFirstResponder();

    // The selection as start and length (length 0: the insertion point);
    // setting it from code tells the delegate nothing.
    int selectedRangeLocation() const;
    int selectedRangeLength() const;
    void setSelectedRange(int location, int length);
    // As the user selects: the delegate hears of it.
    void selectRange(int location, int length);
    // Room kept free around the text (under bars that cover the view).
    void setContentInsets(const QMargins& insets);
    // Scrolls so that the characters of the range are visible.
    void scrollRangeToVisible(int location, int length);
    // The text, lines parted by "\n" (without the breaks between the blocks
    // of a long rich paragraph).
    QString text() const;

    // The characters of the text (a rich text's breaks count as one).
    int length() const;
    bool isEmpty() const { return length() == 0; }
    // Lines (plain) or paragraphs (rich).
    int lineCount() const;
    // Edited since loaded or since setModified(false).
    bool isModified() const;
    void setModified(bool modified);
    void clearUndoRedoStacks();
    // The plain text, shared (cheap to copy, readable on any thread).
    const PlainTextBuffer& plainText() const;

    // The surface shown and what it holds, as QTextEdit has them (a plain
    // text has no document nor QTextCursor).
    QAbstractScrollArea* surface() const;
    QTextDocument* document() const;
    // The view's rich documents are the caller's.
    void setDocument(QTextDocument* document);
    QTextCursor textCursor() const;
    void setTextCursor(const QTextCursor& cursor);
    QString toPlainText() const;
    bool isReadOnly() const;
    void setReadOnly(bool readOnly);
    QTextCharFormat currentCharFormat() const;
    void setCurrentCharFormat(const QTextCharFormat& format);
    void mergeCurrentCharFormat(const QTextCharFormat& format);
    QScrollBar* verticalScrollBar() const;
    QWidget* viewport() const;
    // In the viewport's coordinates.
    QRect cursorRect(const QTextCursor& cursor) const;
    // The insertion point's, in the viewport's coordinates.
    QRect cursorRect() const;
    void ensureCursorVisible();
    void moveCursor(
        QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    void paste();
    void undo();
    void redo();

signals:
    void textChanged();
    void cursorPositionChanged();
    void selectionChanged();

protected:
    bool event(QEvent* event) override;

private:
    template <class Base> friend class TextSurface;

    // The surfaces' events, with their own handling as `base`.
    bool surfaceCanInsert(const QMimeData* source) const;
    void surfaceInsert(const QMimeData* source);
    QMimeData* surfaceMimeData(QMimeData* data) const;
    void surfaceFocusIn(QWidget* surface);
    void surfaceFocusOut(QFocusEvent* event);
    void surfaceKeyPress(QKeyEvent* event, const std::function<void()>& base);
    void surfaceInputMethod(const std::function<void()>& base);
    void surfacePassedUp(QEvent* event) { m_passedUp = event; }
    void deliverToSurface(QEvent* event);

    void setFirstResponder(bool firstResponder);
    void placeAccessory();
    void insertImage(const QImage& image);
    void insertPlain(const QString& text);
    // Blocks the user's edit made after `from` begin paragraphs of their own.
    void endContinuedBlocksAfter(int from);

    QTextEdit* m_rich = nullptr;
    PlainTextView* m_plain = nullptr;
    QStackedLayout* m_stack = nullptr;
    DelegatePointer<TextViewDelegate> m_delegate;
    QPointer<QWidget> m_inputAccessoryView;
    bool m_allowsEditingTextAttributes = true;
    bool m_firstResponder = false;
    bool m_userEdit = false;
    bool m_settingSelection = false;
    int m_pastedImages = 0;
    // A key event the surface left to its parents, on its way up through this view.
    QEvent* m_passedUp = nullptr;
};

} // namespace platform
