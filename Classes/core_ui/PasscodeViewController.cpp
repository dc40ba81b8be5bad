/*
 * Hosts the keypad on a dark background and decides what a full entry means. For an unlock it
 * compares the entry with the passcode read from Configuration; for setting one it asks twice and
 * stores it only when both entries match. The keypad reports through the two selectors wired in
 * loadView, and the screen is dismissed on success or when the user cancels.
 */
#include "PasscodeViewController.h"

#include <QLabel>

#include "PasscodeView.h"
#include "core/Configuration.h"
#include "core/Localization.h"
#include "foundation/Log.h"
#include "ui/AlertView.h"
#include "ui/View.h"

PasscodeViewController::PasscodeViewController(QObject* parent)
    : platform::ViewController(parent)
{
}

void PasscodeViewController::setType(int type)
{
    m_type = type;
    // Before loadView there is no keypad; loadView applies the stored type itself. Only setting a
    // passcode offers Cancel.
    if (m_passcodeView)
        m_passcodeView->setShowCancelButton(m_type == SetPasscode);
}

void PasscodeViewController::loadView()
{
    auto* background = new platform::View;
    background->setBackgroundColor(QColor(44, 55, 59));
    background->resize(PasscodeView::kWidth, PasscodeView::kHeight);
    setView(background);

    auto* keypad = new PasscodeView(background);
    // Centred: the 320 x 480 background gives offsets of 0, and flexible margins keep the keypad
    // centred as the background resizes.
    keypad->setGeometry(background->width() / 2 - 160, background->height() / 2 - 240, PasscodeView::kWidth,
        PasscodeView::kHeight);
    platform::setAutoresizingMask(keypad, platform::FlexibleMargins);
    keypad->setDelegate(this);
    keypad->setPasscodeSubmittedSelector([this](PasscodeView* view) { passcodeSubmitted(view); });
    keypad->setOkClickedSelector([this](PasscodeView*) { okClicked(); });
    m_passcodeView = keypad;
    setType(m_type);
}

void PasscodeViewController::viewDidAppear(bool)
{
    // Gives the keypad the keyboard focus so typed digits and Escape reach it.
    if (m_passcodeView)
        m_passcodeView->setFocus();
}

void PasscodeViewController::okClicked()
{
    dismissViewController(true);
}

void PasscodeViewController::passcodeSubmitted(PasscodeView* view)
{
    // The keypad calls this once four digits are entered.
    const QString entry = view->passcode();
    if (m_type == Unlock)
        checkUnlock(view, entry);
    else
        checkNewPasscode(view, entry);
}

void PasscodeViewController::checkUnlock(PasscodeView* view, const QString& entry)
{
    const platform::KeychainRead stored = Configuration::current().readPasscode();
    // An empty stored value never matches, so no passcode unlocks when none is stored.
    if (stored.ok() && !stored.value.isEmpty() && entry == stored.value) {
        dismissViewController(true);
        return;
    }
    // A passcode that cannot be read never unlocks; the title says why.
    const QString message = stored.status == platform::KeychainStatus::Error
        ? Localization::localizedString(QStringLiteral("The passcode cannot be read from the keychain."))
        : Localization::localizedString(QStringLiteral("Invalid Passcode. Try again"));
    view->titleLabel()->setText(message);
    view->setPasscode(QString());
    view->shake();
}

void PasscodeViewController::checkNewPasscode(PasscodeView* view, const QString& entry)
{
    // An empty m_firstEntry marks the first of the two entries.
    if (m_firstEntry.isEmpty()) {
        m_firstEntry = entry;
        view->titleLabel()->setText(QStringLiteral("Re-enter Passcode"));
        view->setPasscode(QString());
        return;
    }
    if (entry != m_firstEntry) {
        view->titleLabel()->setText(
            Localization::localizedString(QStringLiteral("Passcodes didn't match. Try again")));
        view->setPasscode(QString());
        // A mismatch starts over from the first entry, not only the second.
        m_firstEntry.clear();
        view->shake();
        return;
    }
    platform::Error error;
    if (!Configuration::current().setPasscode(entry, &error)) {
        // Not stored: say so and start over rather than claim it is set.
        qCWarning(lcCore) << "cannot store the passcode:" << error.description;
        m_firstEntry.clear();
        view->setPasscode(QString());
        view->titleLabel()->setText(Localization::localizedString(QStringLiteral("Enter Passcode")));
        auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Error")),
            error.description, nullptr, Localization::localizedString(QStringLiteral("Ok")));
        alert->show();
        return;
    }
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Passcode Set")),
        QString(), nullptr, Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
    dismissViewController(true);
}
