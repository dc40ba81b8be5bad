#pragma once

#include <QWidget>

class SpreadsheetTileController;

// The corner where the heading strips meet: two border lines, no clicks.
class BoxView : public QWidget
{
    Q_OBJECT
public:
    explicit BoxView(QWidget* parent = nullptr);

    SpreadsheetTileController* controller() const { return m_controller; }
    void setController(SpreadsheetTileController* controller) { m_controller = controller; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpreadsheetTileController* m_controller = nullptr;
};
