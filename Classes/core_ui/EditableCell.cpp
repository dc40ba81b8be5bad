#include "EditableCell.h"

#include <QEvent>
#include <QLineEdit>

namespace {
const QColor kDarkGray = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
// On the dark tables of the property screens: 8.5:1 against #2B2B2B, where
// the dark grey gives 1.9:1.
const QColor kLightGray = QColor(0xC8, 0xC8, 0xC8);
} // namespace

EditableCell::EditableCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : platform::TableViewCell(style, reuseIdentifier, parent)
{
    const QRect content = contentView()->rect();
    auto* field = new QLineEdit(contentView());
    field->setGeometry(8, 0, content.width() - 16, content.height());
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font = field->font();
    font.setPixelSize(28);
    field->setFont(font);
    field->setFrame(false);
    platform::setAutoresizingMask(field, platform::FlexibleWidth);
    setTextField(field);
}

void EditableCell::setTextField(QLineEdit* textField)
{
    if (m_textField == textField)
        return;
    m_textField = textField;
    if (!m_textField)
        return;
    setTextColor(restingTextColor());
    connect(m_textField, &QLineEdit::returnPressed, this,
        [this, textField] { textFieldShouldReturn(textField); });
}

void EditableCell::setSelected(bool selected, bool animated)
{
    platform::TableViewCell::setSelected(selected, animated);
    setTextColor(selected ? QColor(Qt::white) : restingTextColor());
}

QColor EditableCell::restingTextColor() const
{
    // The field draws on the Base colour it takes from the row (the row
    // hears of a new palette before its children do).
    return palette().color(QPalette::Base).lightnessF() < 0.5 ? kLightGray : kDarkGray;
}

void EditableCell::changeEvent(QEvent* event)
{
    platform::TableViewCell::changeEvent(event);
    // The field takes the table's colours once the row is placed in it.
    if (event->type() == QEvent::PaletteChange && m_textField && !isSelected())
        setTextColor(restingTextColor());
}

bool EditableCell::textFieldShouldReturn(QLineEdit* textField)
{
    textField->clearFocus();
    return true;
}

void EditableCell::setTextColor(const QColor& color)
{
    if (!m_textField)
        return;
    QPalette pal = m_textField->palette();
    pal.setColor(QPalette::Text, color);
    m_textField->setPalette(pal);
}
