#pragma once

#include <QPolygonF>
#include <QWidget>

// A small downward triangle marking a progress along the view's width.
class VLCLinearProgressIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit VLCLinearProgressIndicator(QWidget* parent = nullptr);

    float progress() const { return m_progress; }
    void setProgress(float progress) { m_progress = progress; } // the caller asks for a redraw

    // The marker for a view of `size`: its right corner 3 points left of the progress.
    static QPolygonF marker(const QSizeF& size, float progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_progress = 0.0f;
};
