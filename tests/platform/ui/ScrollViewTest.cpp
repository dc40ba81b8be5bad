// The scroll view's bars: painted in pieces, they look as a plain bar does.
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "support/ScrollBars.h"
#include "ui/ScrollView.h"

using namespace platform;

namespace {

TEST(ScrollView, TallBarsLookAsAPlainBarInEveryState)
{
    // Taller than the pieces the bar is painted in, over a long content,
    // beside a plain bar in the same window.
    QWidget window;
    window.resize(400, 700);
    auto& view = *new ScrollView(&window);
    view.setGeometry(0, 0, 300, 700);
    view.setContentSize(QSizeF(2000, 3000000));
    QScrollBar* bar = view.verticalScrollBar();
    auto& plain = *new QScrollBar(Qt::Vertical, &window);
    window.show();
    ASSERT_GT(bar->height(), 300);
    plain.setGeometry(320, 0, bar->width(), bar->height());
    plain.setRange(bar->minimum(), bar->maximum());
    plain.setPageStep(bar->pageStep());
    plain.setSingleStep(bar->singleStep());

    auto looksPlain = [&] {
        return bar->grab().toImage().convertToFormat(QImage::Format_RGB32)
            == plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // At the top, in the middle, at the end.
    for (const double y : {0.0, 1500000.0, 1e9}) {
        view.setContentOffset(QPointF(0, y));
        plain.setValue(bar->value());
        EXPECT_TRUE(looksPlain()) << "at " << bar->value();
    }
    // The pointer over the slider, then the slider pressed.
    view.setContentOffset(QPointF(0, 1500000));
    plain.setValue(bar->value());
    const QPoint over = testsupport::sliderRect(bar).center();
    ASSERT_EQ(testsupport::sliderRect(&plain).center(), over);
    for (QScrollBar* each : {bar, &plain}) {
        QHoverEvent enter(QEvent::HoverEnter, over, over, QPointF(-1, -1));
        QCoreApplication::sendEvent(each, &enter);
        QHoverEvent move(QEvent::HoverMove, over, over, over);
        QCoreApplication::sendEvent(each, &move);
    }
    EXPECT_TRUE(looksPlain()) << "hovered";
    for (QScrollBar* each : {bar, &plain})
        QTest::mousePress(each, Qt::LeftButton, {}, over);
    ASSERT_TRUE(bar->isSliderDown());
    EXPECT_TRUE(looksPlain()) << "pressed";
    for (QScrollBar* each : {bar, &plain})
        QTest::mouseRelease(each, Qt::LeftButton, {}, over);
}

} // namespace
