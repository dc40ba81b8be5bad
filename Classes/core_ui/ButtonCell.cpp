/*
 * Draws a table cell as one filled button. The colour comes from drawingColor(): the button
 * colour, or grey when the cell is disabled. Each paint fills the whole cell with it and pushes it
 * into the content, background and selected-background views, so no layer shows another colour.
 * layoutSubviews() replaces the base layout so that the bold title spans the row between fixed
 * insets.
 */
#include "ButtonCell.h"

#include <QLabel>
#include <QPainter>

namespace {
constexpr int kEditingInset = 45;
constexpr int kInset = 10;

// Only platform::View instances get the colour, and only when it differs, so repeated paints do
// not set the same colour again.
void colorView(QWidget* view, const QColor& color)
{
    auto* plain = qobject_cast<platform::View*>(view);
    if (plain && plain->backgroundColor() != color)
        plain->setBackgroundColor(color);
}
} // namespace

ButtonCell::ButtonCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : platform::TableViewCell(style, reuseIdentifier, parent)
    , m_buttonColor(QColor::fromRgbF(0.2f, 0.2f, 0.2f))
{
    auto* background = new platform::View;
    background->setGeometry(rect());
    platform::setAutoresizingMask(background, platform::FlexibleSize);
    setBackgroundView(background);

    QLabel* title = textLabel();
    QFont font = title->font();
    font.setBold(true);
    font.setPixelSize(20);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    title->setAutoFillBackground(false);
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgbF(0, 0.569f, 1.0f));
    title->setPalette(pal);

    if (QWidget* selected = selectedBackgroundView()) {
        const QRect frame = selected->geometry();
        selected->setGeometry(frame.x() - 20, frame.y(), frame.width() + 1024, frame.height() + 1);
    }
}

void ButtonCell::setText(const QString& title)
{
    textLabel()->setText(title);
}

void ButtonCell::setAlignment(Qt::Alignment alignment)
{
    textLabel()->setAlignment(alignment | Qt::AlignVCenter);
}

void ButtonCell::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Turning off interaction is what keeps a disabled cell from taking clicks. update() repaints
    // it grey.
    setUserInteractionEnabled(enabled);
    update();
}

void ButtonCell::setButtonColor(const QColor& color)
{
    m_buttonColor = color;
    update();
}

void ButtonCell::clicked(QObject*) { }

QColor ButtonCell::drawingColor() const
{
    return m_enabled ? m_buttonColor : QColor(Qt::gray);
}

void ButtonCell::layoutSubviews()
{
    // The base layout is not used: the title fills the row, inset.
    contentView()->setGeometry(0, 0, width(), height());
    if (backgroundView())
        backgroundView()->setGeometry(rect());
    // Only a cell that is editing with a visible editing control gets the wider inset. For
    // example, a 320-wide row gives a title 230 wide while editing and 300 wide otherwise.
    const bool editing = isEditing() && editingStyle() != EditingStyle::None;
    const int inset = editing ? kEditingInset : kInset;
    textLabel()->setGeometry(contentView()->rect().adjusted(inset, 0, -inset, 0));
}

void ButtonCell::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so the fill below covers whatever it drew.
    platform::TableViewCell::paintEvent(event);
    const QColor color = drawingColor();
    QPainter(this).fillRect(rect(), color);
    colorView(contentView(), color);
    colorView(selectedBackgroundView(), color);
    colorView(backgroundView(), color);
}
