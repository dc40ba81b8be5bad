/*
 * Asks the widget's style for the slider rectangle. The style option is filled by hand from the
 * bar's range, position, value and steps, so the result matches what is drawn now.
 */
#include "ScrollBars.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace testsupport {

QRect sliderRect(const QScrollBar* bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

} // namespace testsupport
