#pragma once

#include <QPoint>
#include <QString>

#include "AppDelegateTestSupport.h"

class QMenu;
class QWidget;
class MainViewController;
class DeviceViewController;
class DirectoryViewController;

// The application launched in a 1024×710 window and driven as a user drives
// it: clicks at the widgets' places in their window and keys to whatever has
// the focus, both through the window system's queue.
class UserInputTest : public AppDelegateTest
{
protected:
    void start();

    // A click at `at` in `widget` (its centre by default), sent to the window.
    static void click(QWidget* widget, QPoint at = QPoint(-1, -1));
    // A key press and release sent to the active window.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The folder browser on top, if a browser is on top.
    DirectoryViewController* browser() const;
    // Clicks the row of that name in the folder browser on top (its
    // accessory button when asked).
    void clickRow(const QString& name, bool accessory = false);
    // The places menu's row of a place type (DeviceTableViewController).
    void clickPlace(int section, int row);
    // The menu (an action sheet) shown now, if any.
    static QMenu* shownMenu();
    // Clicks the menu entry of that text.
    static bool clickMenuEntry(QMenu* menu, const QString& text);
    // Clicks the navigation bar button of that text of the screen on top.
    void clickBarButton(const QString& text);
    // Every icon-only button shown in the window names its action in a tooltip.
    void expectIconButtonsNamed();
    // A picture of the window, kept beside the test program for a look.
    void saveShot(const QString& name);

    MainViewController* main = nullptr;
    DeviceViewController* places = nullptr;
};
