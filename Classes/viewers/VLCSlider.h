#pragma once

#include "ui/Slider.h"

// The player's slider look: value images at both ends, the two track parts
// and the ball thumb.
class VLCSlider : public platform::Slider
{
    Q_OBJECT
public:
    explicit VLCSlider(QWidget* parent = nullptr);

    QRect trackRectForBounds(const QRect& bounds) const override;

    // Gives a slider the player's images; the highlighted thumb too when asked.
    static void applyLook(platform::Slider* slider, bool highlightedThumb);
    // The track 5 points in from each side and 7 from the top.
    static QRect playerTrackRect(const QRect& bounds, const QRect& inherited);
};
