/*
 * Shows a timed status message. showStatusMessage sizes and centres the label and fades it in, a
 * single-shot timer later fades it out through hideAgain, and paintEvent draws a translucent
 * rounded shape behind the text.
 */
#include "VLCStatusLabel.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "ui/Alpha.h"

VLCStatusLabel::VLCStatusLabel(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("color: white;"));
    hide();
}

void VLCStatusLabel::showStatusMessage(const QString& text)
{
    setText(text);
    adjustSize();
    // Adds 15 to the fitted width as padding. For example, a parent 185 wide and text 100 wide
    // give a label 115 wide at x 35.
    const int width = this->width() + 15;
    // Without a parent the label centres on its own width, so x becomes 0.
    const int parentWidth = parentWidget() ? parentWidget()->width() : width;
    setGeometry(qRound((parentWidth - width) * 0.5), y(), width, height());
    update();
    toggleVisibility(false);

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        hideAgain();
    });
    timer->start(1500);
    m_displayTimer = timer;
}

void VLCStatusLabel::hideAgain()
{
    toggleVisibility(true);
    m_displayTimer = nullptr;
}

void VLCStatusLabel::toggleVisibility(bool hide)
{
    if (!hide) {
        // Starts fully transparent so the 300 ms animation fades in rather than jumping.
        platform::Alpha::set(this, 0.0);
        show();
    }
    platform::Alpha::animate(
        this, hide ? 0.0 : 1.0, 300, 0, QEasingCurve::InOutQuad, [this, hide] { setHidden(hide); });
}

void VLCStatusLabel::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The label has no background of its own: only the rounded shape.
        QPainterPath path;
        // A corner radius of half the height makes both ends fully round.
        path.addRoundedRect(QRectF(rect()), height() * 0.5, height() * 0.5);
        painter.fillPath(path, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.7f));
    }
    QLabel::paintEvent(event);
}
