#pragma once

class QAbstractButton;

namespace platform {

// Return and Enter press the button while it has the focus, as Space does:
// a tool button on its own answers Space only.
void pressOnReturn(QAbstractButton* button);

} // namespace platform
