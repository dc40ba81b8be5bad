#pragma once

#include <functional>

#include <QList>
#include <QPointer>
#include <QString>

#include "ui/View.h"

class QAbstractButton;
class QLabel;
class QPushButton;

// The passcode keypad, 320 x 480 points: a title line, four entry circles,
// the ten digit keys and one key that reads "Delete" while digits are
// entered and "Cancel" otherwise. The digits can also be typed, and
// Backspace deletes.
class PasscodeView : public platform::View
{
    Q_OBJECT
public:
    using Selector = std::function<void(PasscodeView* view)>;
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 480;
    static constexpr int kLength = 4;

    explicit PasscodeView(QWidget* parent = nullptr);

    QString passcode() const { return m_passcode; }
    void setPasscode(const QString& passcode);
    bool showCancelButton() const { return m_showCancelButton; }
    void setShowCancelButton(bool show);

    QLabel* titleLabel() const { return m_titleLabel; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QList<QLabel*> circles() const { return m_circles; }
    QPushButton* digitButton(int digit) const { return m_digits.value(digit); }

    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    void setPasscodeSubmittedSelector(Selector selector)
    {
        m_passcodeSubmittedSelector = std::move(selector);
    }
    void setOkClickedSelector(Selector selector) { m_okClickedSelector = std::move(selector); }

    void numberButtonClicked(QAbstractButton* key);
    void okClicked();
    void shake();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void perform(const Selector& selector);

    QString m_passcode;
    bool m_showCancelButton = true;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QList<QLabel*> m_circles;
    QList<QPushButton*> m_digits; // by digit, 0 to 9
    QPointer<QObject> m_delegate;
    Selector m_passcodeSubmittedSelector;
    Selector m_okClickedSelector;
};
