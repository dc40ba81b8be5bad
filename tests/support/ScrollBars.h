#pragma once

#include <QRect>

class QScrollBar;

namespace testsupport {

// Where the bar's style draws its slider now, in the bar's coordinates.
QRect sliderRect(const QScrollBar* bar);

} // namespace testsupport
