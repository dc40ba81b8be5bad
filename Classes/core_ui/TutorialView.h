#pragma once

#include "ui/View.h"

class QLabel;

// A speech-bubble tip: a background picture with a white two-line text over
// it. It takes no clicks; they reach what lies below.
class TutorialView : public platform::View
{
    Q_OBJECT
public:
    // At the origin, with the size of the bubble picture.
    explicit TutorialView(QWidget* parent = nullptr);
    TutorialView(const QRect& frame, QWidget* parent = nullptr);

    QLabel* textLabel() const { return m_textLabel; }
    // The bubble picture shown now (it points down-right low on the screen,
    // up-right on the right half, else up-left).
    QString backgroundImageName() const { return m_backgroundImageName; }

protected:
    void layoutSubviews() override;
    void moveEvent(QMoveEvent* event) override;

private:
    void build();
    void setBackgroundImage(const QString& name);

    QLabel* m_backgroundView = nullptr;
    QLabel* m_textLabel = nullptr;
    QString m_backgroundImageName;
};
