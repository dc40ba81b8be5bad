#pragma once

#include "ui/ScrubbingSlider.h"

// The position slider: the player's slider look on a slider with variable
// scrubbing speed, with the knob thumb while held.
class VLCScrubSlider : public platform::ScrubbingSlider
{
    Q_OBJECT
public:
    explicit VLCScrubSlider(QWidget* parent = nullptr);

    QRect trackRectForBounds(const QRect& bounds) const override;
};
