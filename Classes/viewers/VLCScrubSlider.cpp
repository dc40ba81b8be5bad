/*
 * Gives the scrubbing slider the player's images, including the knob thumb while held, and the
 * player's inset track.
 */
#include "VLCScrubSlider.h"

#include "VLCSlider.h"

VLCScrubSlider::VLCScrubSlider(QWidget* parent)
    : platform::ScrubbingSlider(parent)
{
    VLCSlider::applyLook(this, true);
}

QRect VLCScrubSlider::trackRectForBounds(const QRect& bounds) const
{
    return VLCSlider::playerTrackRect(bounds, platform::ScrubbingSlider::trackRectForBounds(bounds));
}
