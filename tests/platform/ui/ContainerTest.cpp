// The side menu, autoresizing and animations that end at once when switched off.
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/Animation.h"
#include "ui/Application.h"
#include "ui/SideMenuController.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace platform;

namespace {

TEST(Animation, SwitchedOffEndsAtOnce)
{
    ASSERT_FALSE(Animation::enabled()); // the test main sets FOLIVANT_ANIMATIONS=0
    QWidget widget;
    widget.setGeometry(0, 0, 10, 10);
    bool finished = false;
    // With animations switched off, moveTo applies the target rectangle and calls the completion
    // with true before it returns, so the 500 ms duration is never waited for and no event loop
    // has to run.
    Animation::moveTo(&widget, QRect(50, 60, 70, 80), 500, [&](bool done) { finished = done; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(widget.geometry(), QRect(50, 60, 70, 80));
}

TEST(View, ChildrenFollowTheirAutoresizingMasks)
{
    View parent;
    parent.resize(100, 100);
    auto* stretched = new QWidget(&parent);
    stretched->setGeometry(10, 10, 80, 80);
    setAutoresizingMask(stretched, FlexibleSize);
    auto* pinnedRight = new QWidget(&parent);
    pinnedRight->setGeometry(90, 0, 10, 10);
    setAutoresizingMask(pinnedRight, FlexibleLeftMargin);
    auto* centred = new QWidget(&parent);
    centred->setGeometry(40, 40, 20, 20);
    setAutoresizingMask(centred, FlexibleMargins);
    auto* fixed = new QWidget(&parent);
    fixed->setGeometry(0, 0, 5, 5);

    // Growing from 100 x 100 to 200 x 150 adds 100 wide and 50 high. FlexibleSize gives all of it
    // to the size (80 + 100, 80 + 50). FlexibleLeftMargin moves x from 90 to 190. FlexibleMargins
    // shares it between both margins (40 + 50, 40 + 25). The child with no mask keeps its place.
    parent.resize(200, 150);
    parent.show(); // delivers the pending resize
    EXPECT_EQ(stretched->geometry(), QRect(10, 10, 180, 130));
    EXPECT_EQ(pinnedRight->geometry(), QRect(190, 0, 10, 10));
    EXPECT_EQ(centred->geometry(), QRect(90, 65, 20, 20));
    EXPECT_EQ(fixed->geometry(), QRect(0, 0, 5, 5));

    // A child added after an undelivered resize is placed against the new size.
    parent.hide();
    // While hidden, the resize to 300 is not delivered yet. `late` is already 300 wide, so show
    // must not stretch it a second time, while `stretched` gains the 100 extra width and goes from
    // 180 to 280.
    parent.resize(300, 150);
    auto* late = new QWidget(&parent);
    late->setGeometry(0, 0, 300, 10);
    setAutoresizingMask(late, FlexibleWidth);
    parent.show();
    EXPECT_EQ(late->geometry(), QRect(0, 0, 300, 10));
    EXPECT_EQ(stretched->geometry(), QRect(10, 10, 280, 130));
}

TEST(SideMenu, OpensClosesAndClosesOnAClickOverTheCentre)
{
    // The shared application state is reset both before and after, so this test's window and menu
    // do not leak into other tests.
    Application::shared().reset();
    auto* center = new ViewController;
    auto* left = new ViewController;
    auto* menu = new SideMenuController(center, left);
    menu->setLeftSize(253);
    Window window;
    window.resize(375, 667);
    window.setRootViewController(menu);
    window.makeKeyAndVisible();

    EXPECT_FALSE(menu->isLeftViewOpen());
    EXPECT_EQ(center->view()->x(), 0);
    bool called = false;
    // The completion is read right after the call, which works only because animations are off and
    // the opening ends at once.
    menu->openLeftView(true, [&](bool finished) { called = finished; });
    EXPECT_TRUE(called);
    EXPECT_TRUE(menu->isLeftViewOpen());
    EXPECT_EQ(center->view()->x(), 253);
    EXPECT_EQ(left->view()->geometry(), QRect(0, 0, 253, 667));
    EXPECT_TRUE(left->view()->isVisible());

    // The centre takes no input while open: a click on it closes the menu.
    QWidget* hit = menu->view()->childAt(300, 300);
    ASSERT_TRUE(hit);
    EXPECT_FALSE(center->view()->isAncestorOf(hit));
    QTest::mouseClick(hit, Qt::LeftButton);
    EXPECT_FALSE(menu->isLeftViewOpen());
    EXPECT_EQ(center->view()->x(), 0);

    menu->toggleLeftView();
    EXPECT_TRUE(menu->isLeftViewOpen());
    menu->toggleLeftView();
    EXPECT_FALSE(menu->isLeftViewOpen());
    Application::shared().reset();
}

} // namespace
