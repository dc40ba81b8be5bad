#pragma once

#include <QPointer>
#include <QStringList>

#include "ButtonChoice.h"
#include "DelegatePointer.h"

class QDialog;

namespace platform {

class AlertView;

class AlertViewDelegate
{
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) = 0;
    virtual void alertViewDidDismissWithButtonIndex(AlertView* alertView, int buttonIndex) { }
};

// A small window-modal message with buttons, shown without blocking the
// caller. With a cancel title the cancel button has index 0 and the others
// follow from 1; without one they count from 0. The delegate hears the click;
// the alert then goes away and deletes itself.
class AlertView : public ButtonChoice
{
    Q_OBJECT
public:
    AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
        const QString& cancelButtonTitle, const QStringList& otherButtonTitles = {},
        QObject* parent = nullptr);
    ~AlertView() override;

    QString message() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }
    AlertViewDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(AlertViewDelegate* delegate) { m_delegate = delegate; }
    int firstOtherButtonIndex() const;
    // The button that destroys something (a delete, an overwrite): Return
    // never chooses it; the cancel button is then the default.
    int destructiveButtonIndex() const { return m_destructiveButtonIndex; }
    void setDestructiveButtonIndex(int index) { m_destructiveButtonIndex = index; }

    void show();

    // The alerts on screen now (for tests and automation).
    static QList<AlertView*> visibleAlerts();

protected:
    void display() override;
    void hideDisplay() override;
    void notifyClicked(int index) override;
    void notifyDismissed(int index) override;

private:
    // Shows the built dialog and gives it the keys.
    void presentDialog();

    // Alerts built while another was on screen, in the order they came.
    static QList<QPointer<AlertView>> s_waiting;

    QString m_message;
    DelegatePointer<AlertViewDelegate> m_delegate;
    int m_destructiveButtonIndex = -1;
    QPointer<QDialog> m_dialog;
};

} // namespace platform
