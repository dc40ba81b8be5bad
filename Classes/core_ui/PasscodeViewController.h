/*
 * Declares the passcode screen; its type selects setting or unlocking and may be changed after the
 * view has loaded.
 */
#pragma once

#include <QPointer>
#include <QString>

#include "core_ui/PasscodeView.h"
#include "ui/ViewController.h"

// The full-screen passcode screen: set a new passcode (entered twice) or
// unlock the application.
class PasscodeViewController : public platform::ViewController
{
    Q_OBJECT
public:
    enum Type { SetPasscode = 0, Unlock = 1 };

    explicit PasscodeViewController(QObject* parent = nullptr);

    int type() const { return m_type; }
    void setType(int type);
    PasscodeView* passcodeView() const { return m_passcodeView; }

    void okClicked();
    void passcodeSubmitted(PasscodeView* view);

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void checkUnlock(PasscodeView* view, const QString& entry);
    void checkNewPasscode(PasscodeView* view, const QString& entry);

    // Setting a passcode unless told otherwise.
    int m_type = SetPasscode;
    // The first of the two entries while setting; empty until one is made and again after a
    // mismatch.
    QString m_firstEntry;
    QPointer<PasscodeView> m_passcodeView;
};
