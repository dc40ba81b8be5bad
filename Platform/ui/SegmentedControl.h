#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace platform {

// A row of segments, each with a title or an image, at most one selected.
// A click selects a segment and emits valueChanged(); setting the selection
// from code does not.
class SegmentedControl : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    int numberOfSegments() const { return int(m_segments.size()); }
    void insertSegmentWithTitle(const QString& title, int index, bool animated = false);
    void insertSegmentWithImage(const QIcon& image, int index, bool animated = false);
    void removeAllSegments();

    int selectedSegmentIndex() const { return m_selected; } // -1: none
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return m_momentary; }
    void setMomentary(bool momentary) { m_momentary = momentary; }

    // The colour a segment is drawn in (its tint).
    QColor tintColorForSegment(int index) const;
    void setTintColorForSegment(int index, const QColor& color);

    // Acts as a click on the segment (tests and keyboard use).
    void clickSegment(int index);

signals:
    void valueChanged();

private:
    void insertButton(QToolButton* button, int index);
    void refresh();

    QHBoxLayout* m_layout = nullptr;
    QList<QToolButton*> m_segments;
    QList<QColor> m_tints;
    int m_selected = -1;
    bool m_momentary = false;
};

} // namespace platform
