#pragma once

#include <QLabel>
#include <QPointer>

class QTimer;

// A short message shown over the picture: it fades in, stays 1.5 s from the
// start of its fade-in, then fades out over 0.3 s and hides.
class VLCStatusLabel : public QLabel
{
    Q_OBJECT
public:
    explicit VLCStatusLabel(QWidget* parent = nullptr);

    // Shows the text centred across the parent. An earlier message's timer is
    // not cancelled: it still hides the label at its own time.
    void showStatusMessage(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void hideAgain();
    void toggleVisibility(bool hide);

    QPointer<QTimer> m_displayTimer;
};
