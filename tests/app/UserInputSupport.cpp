/*
 * Drives the launched app through simulated user input for UserInputTest. start() must come first:
 * it skips the storage question, launches, keeps the main screen and the places screen, sizes and
 * activates the window, and waits until it is active. Clicks and keys go through QTest to the
 * top-level window handle, each followed by one processEvents pass, so handlers run before the
 * next step. Lookups find widgets by their shown text, and clickRow, key, click and clickBarButton
 * fail the test when nothing fits.
 */
#include "UserInputSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "app/DeviceTableViewController.h"
#include "app/DeviceViewController.h"
#include "app/DirectoryViewController.h"
#include "app/MainViewController.h"
#include "core/Configuration.h"
#include "core_ui/DirectoryTableModel.h"
#include "core_ui/DocumentsNavigationController.h"
#include "support/TestEnvironment.h"
#include "ui/Alpha.h"
#include "ui/NavigationBar.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TableViewCellDelegate.h"
#include "ui/Window.h"

void UserInputTest::start()
{
    Configuration::current().setUsedICloudBefore(true); // no storage question
    launch();
    main = delegate->mainViewController();
    places = main->deviceViewController();
    platform::Window* window = delegate->window();
    // A fixed size of 1024 by 710 gives every run the same layout and row positions.
    window->resize(1024, 710);
    window->activateWindow();
    // Mouse and key events below go to the active window, so start fails unless activation happens
    // in time.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, testsupport::kWaitTimeoutMs));
    QCoreApplication::processEvents();
}

DirectoryViewController* UserInputTest::browser() const
{
    // Null when the top screen is not a directory browser.
    return qobject_cast<DirectoryViewController*>(topScreen());
}

// Finds the first row whose display text equals `name` exactly. It clicks the row's center, or
// with `accessory` the center of the accessory area the cell delegate lays out in that row's
// rectangle.
void UserInputTest::clickRow(const QString& name, bool accessory)
{
    DirectoryViewController* shown = browser();
    ASSERT_TRUE(shown);
    platform::TableView* table = shown->directoryTableView();
    const QModelIndexList found = shown->tableModel()->match(
        shown->tableModel()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    const QRect row = table->visualRect(found.first());
    const QPoint at
        = accessory ? table->cellDelegate()->layout(row, false, true).accessory.center() : row.center();
    click(table->viewport(), at);
}

void UserInputTest::click(QWidget* widget, QPoint at)
{
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isVisible()) << widget->metaObject()->className();
    QWidget* top = widget->window();
    // An x below 0 picks the widget's center.
    const QPoint local = at.x() < 0 ? widget->rect().center() : at;
    // The click goes to the top-level window at the point mapped into its coordinates, so Qt
    // delivers it to whatever widget lies there, as with a real click.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, local));
    QCoreApplication::processEvents();
}

void UserInputTest::key(int key, Qt::KeyboardModifiers modifiers)
{
    // An open popup, such as a menu, takes the key before the active window does.
    QWidget* target = QApplication::activePopupWidget();
    if (!target)
        target = QApplication::activeWindow();
    ASSERT_TRUE(target);
    QTest::keyClick(target->windowHandle(), Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
}

void UserInputTest::clickPlace(int section, int row)
{
    // The cell is taken from the places table at `section`, `row` and clicked at its center.
    platform::TableViewCell* cell = places->tableViewController()->cellForRowAtIndexPath({section, row});
    click(cell);
}

QMenu* UserInputTest::shownMenu()
{
    // Waits up to five seconds for the active popup to be a QMenu, then returns it, or null.
    testsupport::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 5000);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

bool UserInputTest::clickMenuEntry(QMenu* menu, const QString& text)
{
    if (!menu)
        return false;
    // The first action whose text equals `text` exactly is clicked at the center of its geometry.
    // No menu or no match returns false.
    for (QAction* action : menu->actions()) {
        if (action->text() != text)
            continue;
        click(menu, menu->actionGeometry(action).center());
        return true;
    }
    return false;
}

// Each shown, icon-only button in the window must have a tooltip. Buttons whose parent is a line
// edit are skipped. A failure names the screen's class, the button's object name and its parent's
// class.
void UserInputTest::expectIconButtonsNamed()
{
    // Shown: visible and not faded out, nor inside something faded out.
    const auto shown = [](QWidget* widget) {
        if (!widget->isVisible())
            return false;
        for (; widget; widget = widget->parentWidget()) {
            // Any widget or ancestor with alpha below 0.01 counts as faded out.
            if (platform::Alpha::get(widget) < 0.01)
                return false;
        }
        return true;
    };
    for (QAbstractButton* button : delegate->window()->findChildren<QAbstractButton*>()) {
        // A field's own icons (a search field's magnifier) are no toolbar's.
        if (!shown(button) || button->icon().isNull() || !button->text().isEmpty()
            || qobject_cast<QLineEdit*>(button->parentWidget()))
            continue;
        EXPECT_FALSE(button->toolTip().isEmpty())
            << topScreen()->metaObject()->className() << ": " << button->objectName().toStdString() << " "
            << button->parentWidget()->metaObject()->className();
    }
}

void UserInputTest::saveShot(const QString& name)
{
    // The PNG is written next to the test executable, as `name`.png.
    const QString output = QCoreApplication::applicationDirPath() + '/' + name + ".png";
    EXPECT_TRUE(delegate->window()->grab().save(output)) << output.toStdString();
}

void UserInputTest::clickBarButton(const QString& text)
{
    platform::NavigationBar* bar = main->directoryNavigationController()->navigationBar();
    // Left and right bar widgets are searched first, matching `text` exactly against a tool
    // button's text or tooltip.
    for (QWidget* widget : bar->leftWidgets() + bar->rightWidgets()) {
        auto* button = qobject_cast<QToolButton*>(widget);
        if (button && (button->text() == text || button->toolTip() == text)) {
            click(button);
            return;
        }
    }
    // The back button is tried only when shown, and matches when its text contains `text`.
    if (!bar->backButton()->isHidden() && bar->backButton()->text().contains(text)) {
        click(bar->backButton());
        return;
    }
    ADD_FAILURE() << "no bar button " << text.toStdString();
}
