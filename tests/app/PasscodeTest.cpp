// The passcode keypad and screen, driven key by key.
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "AppDelegateTestSupport.h"
#include "core/Configuration.h"
#include "core_ui/PasscodeView.h"
#include "core_ui/PasscodeViewController.h"
#include "foundation/Keychain.h"
#include "support/InMemoryKeychain.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

// Each test gets a fresh application state and a 400x600 key window whose root view controller
// presents the screens under test.
class Passcode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::Application::shared().reset();
        window = new platform::Window;
        window->resize(400, 600);
        root = new platform::ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Alerts left visible by a test are dismissed before the window goes, so none outlives the
        // fixture.
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        delete window;
        // Flushes objects queued with deleteLater before the application state is reset, so they
        // are not left for the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::Application::shared().reset();
    }
    // Presses keys: digits, and 'D' for the Delete/Cancel key.
    static void press(PasscodeView* keypad, const QString& keys)
    {
        // 'D' clicks the key that the cases show reading "Cancel" with nothing entered and
        // "Delete" after a digit.
        for (QChar key : keys) {
            if (key == QLatin1Char('D'))
                keypad->cancelButton()->click();
            else
                keypad->digitButton(key.digitValue())->click();
        }
    }

    platform::Window* window = nullptr;
    platform::ViewController* root = nullptr;
};

TEST_F(Passcode, KeySequences)
{
    // In the cases, type 0 is the flow that sets a passcode (enter, then re-enter) and type 1 the
    // flow that checks one against the stored value.
    struct Case
    {
        const char* name;
        int type;
        const char* stored;
        const char* keys;
        QString title;
        QString entry;
        QString keyText; // empty: the key is hidden
        bool dismissed;
        const char* storedAfter;
        QStringList alerts;
    };
    const QString enter = localized("Enter Passcode");
    const QString cancel = localized("Cancel");
    const QString remove = localized("Delete");
    // As an example, "mismatch, then a pair" enters 1234 and 5678, which differ, so the flow
    // starts over; 1111 twice then matches, so 1111 is stored, the screen is dismissed and
    // "Passcode Set" is shown.
    const QList<Case> cases = {
        {"three digits, then Delete three times (set)", 0, "", "123DDD", enter, "", cancel, false, "", {}},
        {"three digits, then Delete three times (unlock)", 1, "1234", "123DDD", enter, "", "", false, "1234",
            {}},
        {"a digit shows Delete", 1, "1234", "7", enter, "7", remove, false, "1234", {}},
        {"Cancel with nothing entered", 0, "9999", "D", enter, "", cancel, true, "9999", {}},
        {"first entry asks again", 0, "", "1234", "Re-enter Passcode", "", cancel, false, "", {}},
        {"mismatch starts over", 0, "", "12345678", localized("Passcodes didn't match. Try again"), "",
            cancel, false, "", {}},
        {"mismatch, then a pair", 0, "", "1234567811111111", "Re-enter Passcode", "", cancel, true, "1111",
            {localized("Passcode Set")}},
        {"same entry twice is set", 0, "", "24682468", "Re-enter Passcode", "", cancel, true, "2468",
            {localized("Passcode Set")}},
        {"unlock wrong", 1, "1234", "4321", localized("Invalid Passcode. Try again"), "", "", false, "1234",
            {}},
        {"unlock wrong then right", 1, "1234", "43211234", localized("Invalid Passcode. Try again"), "", "",
            true, "1234", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored passcode is set before the screen is built; an empty string leaves no
        // passcode stored.
        ASSERT_TRUE(Configuration::current().setPasscode(QString::fromLatin1(c.stored)));
        auto* screen = new PasscodeViewController;
        // The type has to be set before passcodeView() builds the view, since the view is built
        // for that type.
        screen->setType(c.type); // before the view exists
        ASSERT_TRUE(root->presentViewController(screen, false));
        PasscodeView* keypad = screen->passcodeView();
        press(keypad, QString::fromLatin1(c.keys));

        EXPECT_EQ(root->presentedViewController() == nullptr, c.dismissed);
        EXPECT_EQ(Configuration::current().passcode(), QString::fromLatin1(c.storedAfter));
        QStringList alerts;
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alerts.append(alert->title());
        EXPECT_EQ(alerts, c.alerts);
        // The keypad is only read while the screen is still presented; after a dismissal it is not
        // touched.
        if (!c.dismissed) {
            EXPECT_EQ(keypad->titleLabel()->text(), c.title);
            EXPECT_EQ(keypad->passcode(), c.entry);
            // A hidden key is how an empty entry looks in unlock mode, where there is nothing to
            // cancel.
            EXPECT_EQ(keypad->cancelButton()->isVisible(), !c.keyText.isEmpty());
            if (!c.keyText.isEmpty())
                EXPECT_EQ(keypad->cancelButton()->text(), c.keyText);
            root->dismissViewController(false);
        }
        // Alerts are cleared and deferred deletes flushed so that the next case starts with
        // nothing presented over the root.
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(Passcode, TheFourthDigitSubmitsAndNoFifthIsCollected)
{
    PasscodeView keypad;
    QObject delegate;
    int submitted = 0;
    keypad.setDelegate(&delegate);
    // The submit callback runs from inside the click on the fourth digit, so the entry it sees
    // already holds four characters.
    keypad.setPasscodeSubmittedSelector([&](PasscodeView* view) {
        ++submitted;
        EXPECT_EQ(view->passcode().size(), 4);
    });
    // The fifth digit arrives after the entry is full and is dropped, which leaves "1234" and a
    // single submission.
    for (QChar digit : QStringLiteral("12345"))
        keypad.digitButton(digit.digitValue())->click();
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(keypad.passcode(), QStringLiteral("1234"));
    // The circles show the entry.
    keypad.setPasscode("12");
    EXPECT_FALSE(keypad.circles().at(1)->pixmap().toImage() == keypad.circles().at(2)->pixmap().toImage());
}

TEST_F(Passcode, ShakeEndsWithTheCirclesAtHome)
{
    PasscodeView keypad;
    keypad.shake();
    // The circles are 34 points apart at y 44 and 14x14 in size; shake() must return with them
    // back at these spots.
    const int home[] = {100, 134, 168, 202};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(keypad.circles().at(i)->geometry(), QRect(home[i], 44, 14, 14));
}

// Every keychain write fails here, so after 5555 is entered twice and matches, the passcode cannot
// be kept: the screen stays up, the only alert is "Error" and the title goes back to the first
// prompt.
TEST_F(Passcode, FailedStoreIsNotReportedAsSet)
{
    auto keychain = std::make_shared<platform::InMemoryKeychain>();
    platform::Keychain::shared().setBackend(keychain);
    keychain->setFailWrites(true);
    auto* screen = new PasscodeViewController;
    root->presentViewController(screen, false);
    press(screen->passcodeView(), "55555555");
    EXPECT_EQ(root->presentedViewController(), screen);
    QStringList alerts;
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        alerts.append(alert->title());
    EXPECT_EQ(alerts, QStringList({localized("Error")}));
    EXPECT_EQ(screen->passcodeView()->titleLabel()->text(), localized("Enter Passcode"));
}

} // namespace
