#pragma once

#include <QPointer>
#include <QTextEdit>

#include "DelegatePointer.h"

namespace platform {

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
// Pasted or dropped rich text keeps its attributes, but pictures come only
// from the clipboard's image data: pictures named by a path or address in
// pasted HTML are dropped, and no resource of the document is ever read from
// a file. Without attribute editing only plain text is pasted.
//
// A long paragraph may be shown as several blocks (AttributedString's
// continued blocks): the user's edits keep their own line breaks, and
// copying leaves the breaks between such blocks out.
class TextView : public QTextEdit
{
    Q_OBJECT
public:
    static const QString keyboardWillShowNotification; // "KeyboardWillShow"
    static const QString keyboardDidShowNotification; // "KeyboardDidShow"
    static const QString keyboardWillHideNotification; // "KeyboardWillHide"
    // userInfo key of the keyboard's frame as it starts (a QRect, window coordinates).
    static const QString keyboardFrameBeginUserInfoKey; // "KeyboardFrameBegin"

    explicit TextView(QWidget* parent = nullptr);

    TextViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(TextViewDelegate* delegate) { m_delegate = delegate; }
    bool allowsEditingTextAttributes() const { return m_allowsEditingTextAttributes; }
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
    // Room kept free around the text (under bars that cover the view).
    void setContentInsets(const QMargins& insets) { setViewportMargins(insets); }
    // Scrolls so that the characters of the range are visible.
    void scrollRangeToVisible(int location, int length);
    // The text, without the breaks between the blocks of a long paragraph.
    QString text() const;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void setFirstResponder(bool firstResponder);
    void placeAccessory();
    void insertImage(const QImage& image);
    // Blocks the user's edit made after `from` begin paragraphs of their own.
    void endContinuedBlocksAfter(int from);

    DelegatePointer<TextViewDelegate> m_delegate;
    QPointer<QWidget> m_inputAccessoryView;
    bool m_allowsEditingTextAttributes = true;
    bool m_firstResponder = false;
    bool m_userEdit = false;
    bool m_settingSelection = false;
    int m_pastedImages = 0;
};

} // namespace platform
