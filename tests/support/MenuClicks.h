#pragma once

#include <QString>

class QWidget;

namespace testsupport {

// Clicks `opener` with the mouse, then the entry titled `title` of the menu
// it pops up, as a user does. False when no menu came up or it has no such
// entry.
bool clickMenuEntry(QWidget* opener, const QString& title);

} // namespace testsupport
