/*
 * Keeps the player's slider look in two static helpers so that both slider classes share it:
 * applyLook sets the end images, the track images and the thumbs, and playerTrackRect insets the
 * track.
 */
#include "VLCSlider.h"

#include "ui/Image.h"

VLCSlider::VLCSlider(QWidget* parent)
    : platform::Slider(parent)
{
    applyLook(this, false);
}

void VLCSlider::applyLook(platform::Slider* slider, bool highlightedThumb)
{
    using platform::Image::named;
    slider->setMinimumValueImage(named(QStringLiteral("sliderminiValue"), QSize(12, 12)));
    slider->setMaximumValueImage(named(QStringLiteral("slidermaxValue"), QSize(12, 12)));
    slider->setMinimumTrackImage(named(QStringLiteral("sliderminimumTrack"), QSize(16, 4)));
    slider->setMaximumTrackImage(named(QStringLiteral("slidermaximumTrack"), QSize(16, 4)));
    slider->setThumbImage(named(QStringLiteral("ballSlider"), QSize(20, 20)));
    if (highlightedThumb)
        slider->setHighlightedThumbImage(named(QStringLiteral("knobSlider"), QSize(20, 20)));
}

QRect VLCSlider::playerTrackRect(const QRect& bounds, const QRect& inherited)
{
    // Keeps only the height of the base class's track. For example, bounds 200 wide give a track
    // 190 wide at x 5, y 7.
    return QRect(5, 7, bounds.width() - 10, inherited.height());
}

QRect VLCSlider::trackRectForBounds(const QRect& bounds) const
{
    return playerTrackRect(bounds, platform::Slider::trackRectForBounds(bounds));
}
