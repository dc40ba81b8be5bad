// Alerts and action sheets: indices, delegates, waiting for the window, the test hook.
#include <QApplication>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// Takes callbacks from both alerts and action sheets and records the chooser's title with the
// button index, so each test can see which choice answered and with what index.
struct Recorder : AlertViewDelegate, ActionSheetDelegate
{
    QList<QPair<QString, int>> clicks;
    void alertViewClickedButtonAtIndex(AlertView* alert, int index) override
    {
        clicks.append({alert->title(), index});
    }
    void actionSheetClickedButtonAtIndex(ActionSheet* sheet, int index) override
    {
        clicks.append({sheet->title(), index});
    }
};

class ChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::shared().reset(); }
    void TearDown() override
    {
        // Deleting the window, then delivering pending deferred deletions, ensures objects
        // scheduled with deleteLater are gone before the application is reset for the next test.
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Application::shared().reset();
        // Clears the idiom that ActionSheetIndicesAndCancelByClosing sets, so later tests get the
        // default again.
        Device::setIdiom(std::nullopt);
    }
    // A key, visible window is what lets a pending alert show, as
    // AlertAskedForBeforeTheWindowShowsOnceItIsUp checks.
    void showWindow()
    {
        window = new Window;
        window->resize(400, 300);
        window->makeKeyAndVisible();
    }
    Window* window = nullptr;
    Recorder recorder;
};

TEST_F(ChoiceTest, AlertButtonIndicesWithAndWithoutCancel)
{
    struct Case
    {
        QString cancel;
        QStringList others;
        int cancelIndex;
        int firstOther;
        QString pressed;
        int expected;
    };
    // The pressed text doubles as the alert title, so each recorded click pairs it with its index.
    // With a cancel button, cancel is 0 and the others start at 1. Without one, they start at 0.
    // For "Later", the second other button, 1 + 1 = 2.
    const QList<Case> cases = {
        {"No", {"Yes"}, 0, 1, "Yes", 1},
        {"No", {"Yes"}, 0, 1, "No", 0},
        {QString(), {"Ok"}, -1, 0, "Ok", 0},
        {"Local Only", {"Use iCloud", "Later"}, 0, 1, "Later", 2},
    };
    showWindow();
    for (const Case& c : cases) {
        auto* alert = new AlertView(c.pressed, QStringLiteral("message"), &recorder, c.cancel, c.others);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
        alert->show();
        ASSERT_EQ(AlertView::visibleAlerts(), QList<AlertView*>({alert}));
        // An unknown button title is refused and leaves the alert up, so the real press that
        // follows still works.
        EXPECT_FALSE(alert->pressButton(QStringLiteral("missing")));
        EXPECT_TRUE(alert->pressButton(c.pressed));
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        ASSERT_FALSE(recorder.clicks.isEmpty());
        // takeLast removes the record, so each case checks only its own click.
        EXPECT_EQ(recorder.clicks.takeLast(), qMakePair(c.pressed, c.expected));
    }
}

TEST_F(ChoiceTest, AlertAskedForBeforeTheWindowShowsOnceItIsUp)
{
    auto* alert = new AlertView(
        QStringLiteral("iCloud"), QStringLiteral("signed out"), &recorder, QStringLiteral("Ok"));
    // With no window shown yet, the alert waits as pending: it is not visible and cannot be
    // pressed.
    alert->show();
    EXPECT_TRUE(alert->isPending());
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_FALSE(alert->pressButton(QStringLiteral("Ok")));
    // Showing the window brings up the waiting alert, and its only button, the cancel button,
    // answers 0.
    showWindow();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_TRUE(AlertView::visibleAlerts().first()->pressButton(QStringLiteral("Ok")));
    EXPECT_EQ(recorder.clicks, (QList<QPair<QString, int>> {{"iCloud", 0}}));
}

TEST_F(ChoiceTest, AlertOutlivingItsDelegateDoesNotCallIt)
{
    // A delegate that is also a QObject, so its deletion can be noticed by the alert.
    struct QObjectDelegate : QObject, AlertViewDelegate
    {
        int calls = 0;
        void alertViewClickedButtonAtIndex(AlertView*, int) override { ++calls; }
    };
    showWindow();
    auto* delegate = new QObjectDelegate;
    auto* alert = new AlertView(QStringLiteral("t"), QString(), delegate, QStringLiteral("Ok"));
    alert->show();
    delete delegate;
    // The press still counts as handled even though the delegate that would hear it is gone.
    EXPECT_TRUE(alert->pressButton(QStringLiteral("Ok"))); // must not crash
}

TEST_F(ChoiceTest, EachButtonAnswersTheObjectThatAsked)
{
    showWindow();
    // Two choices with the same title are told apart by who asked, not by text.
    QList<QString> answers;
    auto* asker = new QObject;
    auto* first = new AlertView(
        QStringLiteral("Same"), QString(), nullptr, QStringLiteral("No"), {QStringLiteral("Yes")});
    first->setButtonAction(0, asker, [&] { answers.append(QStringLiteral("first: no")); });
    first->setButtonAction(1, asker, [&] { answers.append(QStringLiteral("first: yes")); });
    // With no destructive button, the other buttons come first, so "Yes" is index 0 and the cancel
    // button follows.
    auto* second = new ActionSheet(
        QStringLiteral("Same"), nullptr, QStringLiteral("Cancel"), QString(), {QStringLiteral("Yes")});
    second->setButtonAction(0, asker, [&] { answers.append(QStringLiteral("second: yes")); });
    first->show();
    second->showInView(window);
    // Answers come in the order of the presses, not the order in which the choices were shown.
    EXPECT_TRUE(second->pressButton(QStringLiteral("Yes")));
    EXPECT_TRUE(first->pressButton(QStringLiteral("Yes")));
    EXPECT_EQ(answers, (QList<QString> {QStringLiteral("second: yes"), QStringLiteral("first: yes")}));

    // An asker gone before the answer hears nothing; nor does a cleared choice.
    auto* gone = new AlertView(QStringLiteral("t"), QString(), &recorder, QStringLiteral("Ok"));
    gone->setButtonAction(0, asker, [&] { answers.append(QStringLiteral("late")); });
    gone->show();
    // Deleting the asker drops its action, so pressing "Ok" adds no "late" answer.
    delete asker;
    EXPECT_TRUE(gone->pressButton(QStringLiteral("Ok")));
    QObject keeper;
    auto* cleared = new AlertView(QStringLiteral("t"), QString(), nullptr, QStringLiteral("Ok"));
    cleared->setButtonAction(0, &keeper, [&] { answers.append(QStringLiteral("cleared")); });
    cleared->show();
    // Cleared actions are not run, though the press itself still succeeds.
    cleared->clearButtonActions();
    EXPECT_TRUE(cleared->pressButton(QStringLiteral("Ok")));
    // Only the two answers from the first part are present.
    EXPECT_EQ(answers.size(), 2);
    EXPECT_EQ(recorder.clicks.takeLast(), qMakePair(QStringLiteral("t"), 0)); // the delegate still hears
}

TEST_F(ChoiceTest, ActionSheetIndicesAndCancelByClosing)
{
    showWindow();
    // The pad idiom makes the sheet show as a popup, which the second part closes directly.
    Device::setIdiom(Device::Idiom::Pad);
    auto* sheet = new ActionSheet(QStringLiteral("Unzip"), &recorder, QStringLiteral("Cancel"),
        QStringLiteral("Delete"), {QStringLiteral("Unzip"), QStringLiteral("Open")});
    // Indices run destructive first, then the other buttons, then cancel last: Delete 0, Unzip 1,
    // Open 2, Cancel 3.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showInView(window);
    ASSERT_EQ(ActionSheet::visibleSheets(), QList<ActionSheet*>({sheet}));
    EXPECT_TRUE(sheet->pressButton(QStringLiteral("Open")));
    EXPECT_EQ(recorder.clicks.takeLast(), qMakePair(QStringLiteral("Unzip"), 2));

    // Closing the popup without a choice answers the cancel index.
    auto* other = new ActionSheet(
        QStringLiteral("Other"), &recorder, QStringLiteral("Cancel"), QString(), {QStringLiteral("One")});
    other->showInView(window);
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup);
    popup->close();
    // The cancel answer may come only after close returns, so the test waits for it.
    EXPECT_TRUE(testsupport::waitFor([&] { return !recorder.clicks.isEmpty(); }));
    EXPECT_EQ(recorder.clicks.takeLast(), qMakePair(QStringLiteral("Other"), 1));
}

} // namespace
