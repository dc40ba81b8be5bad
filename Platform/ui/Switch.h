#pragma once

#include <QCheckBox>

namespace platform {

// An on/off switch: a rounded track with a round knob, on the right and in
// the tint colour when on, on the left and grey when off. Clicks, Space and
// the keyboard focus work as on a check box.
class Switch : public QCheckBox
{
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace platform
