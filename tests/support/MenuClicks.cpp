/*
 * Drives a menu as a user would: a real mouse click on the opener, then a click at the centre of
 * the matching entry's geometry.
 */
#include "support/MenuClicks.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

namespace testsupport {

bool clickMenuEntry(QWidget* opener, const QString& title)
{
    if (!opener)
        return false;
    QTest::mouseClick(opener, Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    // Closes the unmatched menu so that no popup stays open.
    menu->close();
    return false;
}

} // namespace testsupport
