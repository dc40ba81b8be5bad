// Screens: lazy views, appearance callbacks, navigation and presentation.
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Toolbar.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// Records its callbacks into a shared log as "<name>:<event>".
class Screen : public ViewController
{
public:
    Screen(const QString& name, QStringList* log)
        : m_name(name)
        , m_log(log)
    {
        setTitle(name);
    }
    // Counts viewDidLoad calls, so a test can see that the view is built once however often it is
    // asked for.
    int loads = 0;

protected:
    void viewDidLoad() override { ++loads; }
    void viewWillAppear(bool) override { m_log->append(m_name + ":willAppear"); }
    void viewDidAppear(bool) override { m_log->append(m_name + ":didAppear"); }
    void viewWillDisappear(bool) override { m_log->append(m_name + ":willDisappear"); }
    void viewDidDisappear(bool) override { m_log->append(m_name + ":didDisappear"); }

private:
    QString m_name;
    // Not owned: it is the fixture's log, which is destroyed only after TearDown has deleted the
    // window and the screens in it.
    QStringList* m_log;
};

// Runs the deferred deletions and tells whether the object went.
template <class T> bool deletedLater(const QPointer<T>& object)
{
    // Flushes the pending deferred deletions of every object, not only `object`, before the
    // QPointer is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
}

class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset before and after each test, so shared application state from one test cannot reach
        // the next.
        Application::shared().reset();
        window = new Window;
        window->resize(800, 600);
    }
    void TearDown() override
    {
        delete window;
        Application::shared().reset();
    }
    // Shows `root` in the window, then clears the log.
    void showRoot(ViewController* root)
    {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Cleared after showing, so the callbacks of the first appearance are not in any expected
        // log.
        log.clear();
    }

    Window* window = nullptr;
    QStringList log;
};

TEST_F(ScreenTest, ViewIsBuiltOnFirstUseOnly)
{
    Screen screen(QStringLiteral("a"), &log);
    EXPECT_FALSE(screen.isViewLoaded());
    QWidget* view = screen.view();
    EXPECT_EQ(view, screen.view());
    EXPECT_EQ(screen.loads, 1);
}

TEST_F(ScreenTest, PushAndPopGiveAppearanceCallbacksInOrder)
{
    auto* a = new Screen(QStringLiteral("a"), &log);
    auto* navigation = new NavigationController(a);
    showRoot(navigation);
    EXPECT_TRUE(a->isVisible());

    QPointer<Screen> b = new Screen(QStringLiteral("b"), &log);
    // The log is checked right after the call, so all four callbacks have run by the time the push
    // returns. The old screen's will and did come before the new screen's will and did
    // respectively, interleaved.
    navigation->pushViewController(b, true);
    EXPECT_EQ(log, QStringList({"a:willDisappear", "b:willAppear", "a:didDisappear", "b:didAppear"}));
    EXPECT_EQ(b->navigationController(), navigation);
    EXPECT_EQ(navigation->navigationBar()->titleLabel()->text(), QStringLiteral("b"));
    ASSERT_TRUE(navigation->navigationBar()->backButton()->isVisible());
    // The back button names the screen it returns to, so its text ends with the title of "a".
    EXPECT_TRUE(navigation->navigationBar()->backButton()->text().endsWith(QStringLiteral("a")));

    log.clear();
    auto* c = new Screen(QStringLiteral("c"), &log);
    navigation->pushViewController(c, false);
    log.clear();
    // Returns both b and c. Only c, the top, and a, the screen uncovered, get callbacks; b was
    // never on screen.
    const QList<ViewController*> popped = navigation->popToRootViewController(true);
    EXPECT_EQ(popped.size(), 2);
    EXPECT_EQ(log, QStringList({"c:willDisappear", "a:willAppear", "c:didDisappear", "a:didAppear"}));
    EXPECT_EQ(navigation->viewControllers(), QList<ViewController*>({a}));
    EXPECT_FALSE(navigation->navigationBar()->backButton()->isVisible());
    // Screens that left the stack are deleted unless taken.
    EXPECT_TRUE(deletedLater(b));
}

TEST_F(ScreenTest, BackButtonPopsAndReplacingTheStackSwapsTheTop)
{
    auto* a = new Screen(QStringLiteral("a"), &log);
    auto* navigation = new NavigationController(a);
    showRoot(navigation);
    navigation->pushViewController(new Screen(QStringLiteral("b"), &log), false);
    // The click pops b at once, leaving a on top without any wait.
    navigation->navigationBar()->backButton()->click();
    EXPECT_EQ(navigation->topViewController(), a);

    log.clear();
    auto* d = new Screen(QStringLiteral("d"), &log);
    // Replacing the stack treats the old top a and the new top d as a pop or push would, with the
    // same four callbacks.
    navigation->setViewControllers({d}, false);
    EXPECT_EQ(log, QStringList({"a:willDisappear", "d:willAppear", "a:didDisappear", "d:didAppear"}));
    EXPECT_EQ(navigation->viewControllers(), QList<ViewController*>({d}));
    EXPECT_TRUE(d->view()->isVisible());
    // Replacing with the same top gives no callbacks.
    log.clear();
    navigation->setViewControllers({d}, false);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(ScreenTest, PromptLineAndToolbarFollowTheTopScreen)
{
    auto* a = new Screen(QStringLiteral("a"), &log);
    auto* navigation = new NavigationController(a);
    showRoot(navigation);
    NavigationBar* bar = navigation->navigationBar();
    EXPECT_EQ(bar->height(), NavigationBar::kRowHeight);
    a->navigationItem()->setPrompt(QStringLiteral("WiFi Sharing @ http://10.0.0.2\n"));
    // The prompt adds kPromptHeight to the bar, and the next check shows that a's view is moved
    // down to start just below the taller bar.
    EXPECT_EQ(bar->height(), NavigationBar::kRowHeight + NavigationBar::kPromptHeight);
    EXPECT_EQ(a->view()->mapTo(navigation->view(), QPoint(0, 0)).y(), bar->height());
    a->navigationItem()->setPrompt(QString());
    EXPECT_EQ(bar->height(), NavigationBar::kRowHeight);

    int clicks = 0;
    auto* edit = new BarButtonItem(BarButtonItem::SystemItem::Edit, [&](BarButtonItem*) { ++clicks; });
    a->setToolbarItems({BarButtonItem::flexibleSpace(), edit});
    navigation->setToolbarHidden(false);
    auto* button = qobject_cast<QToolButton*>(navigation->toolbar()->widgetForItem(edit));
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(clicks, 1);
    // The bottom of a's view meets the top of the toolbar, so the view ends Toolbar::kHeight above
    // the bottom of the navigation's view.
    EXPECT_EQ(a->view()->mapTo(navigation->view(), QPoint(0, a->view()->height())).y(),
        navigation->view()->height() - Toolbar::kHeight);

    auto* right = new BarButtonItem(QStringLiteral("Select"));
    a->navigationItem()->setRightBarButtonItem(right);
    // One widget for each right item; its text is the item's title.
    ASSERT_EQ(bar->rightWidgets().size(), 1);
    EXPECT_EQ(qobject_cast<QToolButton*>(bar->rightWidgets().first())->text(), QStringLiteral("Select"));
    // A left item takes the back button's place.
    navigation->pushViewController(new Screen(QStringLiteral("b"), &log), false);
    EXPECT_TRUE(bar->backButton()->isVisible());
    navigation->topViewController()->navigationItem()->setLeftBarButtonItem(
        new BarButtonItem(QStringLiteral("Menu")));
    EXPECT_FALSE(bar->backButton()->isVisible());
}

TEST_F(ScreenTest, PresentationChainCoversTheWindowAndDismissesFromAnyLevel)
{
    auto* root = new Screen(QStringLiteral("root"), &log);
    auto* navigation = new NavigationController(root);
    showRoot(navigation);

    QPointer<Screen> first = new Screen(QStringLiteral("first"), &log);
    // Presenting from a contained screen presents from its outermost container.
    ASSERT_TRUE(root->presentViewController(first, true));
    EXPECT_EQ(navigation->presentedViewController(), first);
    EXPECT_EQ(first->presentingViewController(), navigation);
    // Unlike a push, the presented screen's didAppear comes before the covered screen's
    // didDisappear.
    EXPECT_EQ(
        log, QStringList({"root:willDisappear", "first:willAppear", "first:didAppear", "root:didDisappear"}));
    // A presented screen is laid out over the whole window, not only the area inside the
    // navigation bars.
    EXPECT_EQ(first->view()->geometry(), window->rect());
    EXPECT_EQ(navigation->visibleViewController(), first);

    // A second presentation over the same presenter is refused; the refused
    // screen is owned all the same, and goes.
    QPointer<Screen> refused = new Screen(QStringLiteral("refused"), &log);
    // Refused because navigation already presents first; the refused screen is deleted later all
    // the same.
    EXPECT_FALSE(navigation->presentViewController(refused, false));
    EXPECT_TRUE(deletedLater(refused));
    // While presented, nothing behind the presented screen takes input.
    EXPECT_FALSE(navigation->view()->isEnabled());
    EXPECT_TRUE(first->view()->isEnabled());

    QPointer<Screen> second = new Screen(QStringLiteral("second"), &log);
    // Presented from first, second goes on top of the chain, so topPresentedViewController follows
    // it while presentedViewController of navigation stays first.
    ASSERT_TRUE(first->presentViewController(second, false));
    EXPECT_EQ(navigation->topPresentedViewController(), second);
    window->resize(900, 700);
    // The new size reaches the presented view only once the resize is handled, hence the wait
    // rather than an immediate check.
    EXPECT_TRUE(testsupport::waitFor([&] { return second->view()->geometry() == QRect(0, 0, 900, 700); }));

    // Dismissing from the bottom of the chain takes both away.
    log.clear();
    bool completed = false;
    // Dismissing from navigation removes first and second together. Only second, the visible top,
    // and root, the screen uncovered, get callbacks; first never reappears in between.
    navigation->dismissViewController(true, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(log,
        QStringList({"second:willDisappear", "root:willAppear", "second:didDisappear", "root:didAppear"}));
    EXPECT_TRUE(deletedLater(first) && deletedLater(second));
    EXPECT_TRUE(navigation->view()->isEnabled());
}

TEST_F(ScreenTest, PresentedScreenDismissesItself)
{
    auto* root = new Screen(QStringLiteral("root"), &log);
    showRoot(root);
    auto* shown = new Screen(QStringLiteral("shown"), &log);
    root->presentViewController(shown, false);
    // A presented screen asking to be dismissed is taken away by its presenter, and root becomes
    // visible again.
    shown->dismissViewController(false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(root->isVisible());
}

} // namespace
