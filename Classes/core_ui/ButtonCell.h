#pragma once

#include <QColor>
#include <QPointer>

#include "ui/TableViewCell.h"

// A table row drawn as one coloured button with a centred title. A disabled
// cell is drawn grey and takes no clicks.
class ButtonCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit ButtonCell(
        Style style = Style::Default, const QString& reuseIdentifier = {}, QWidget* parent = nullptr);

    void setText(const QString& title);
    void setAlignment(Qt::Alignment alignment);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QColor buttonColor() const { return m_buttonColor; }
    void setButtonColor(const QColor& color);
    // Kept for the screens; the cell does not use them.
    QWidget* button() const { return m_button; }
    void setButton(QWidget* button) { m_button = button; }
    QWidget* background() const { return m_background; }
    void setBackground(QWidget* background) { m_background = background; }

    // Does nothing: the table's selection is the click.
    void clicked(QObject* sender);

    // The colour the next drawing gives the cell.
    QColor drawingColor() const;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_enabled = true;
    QColor m_buttonColor;
    QPointer<QWidget> m_button;
    QPointer<QWidget> m_background;
};
