#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace platform {

// A spinning busy sign. The large style is 36 x 36 points; hidden while
// stopped unless told otherwise.
class ActivityIndicatorView : public QWidget
{
    Q_OBJECT
public:
    enum class Style { WhiteLarge, White, Gray };

    explicit ActivityIndicatorView(Style style = Style::White, QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    QColor m_color;
    QTimer m_timer;
    int m_step = 0;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
};

} // namespace platform
