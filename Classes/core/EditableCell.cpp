/*
 * Table cell holding a frameless line edit with a large font, inset 8 pixels on each side and
 * stretching with the cell's width. Its text turns white while the row is selected and dark gray
 * otherwise. Pressing return removes focus from the field.
 */
#include "EditableCell.h"

#include <QLineEdit>

namespace {
const QColor kDarkGray = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
}

EditableCell::EditableCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : platform::TableViewCell(style, reuseIdentifier, parent)
{
    const QRect content = contentView()->rect();
    auto* field = new QLineEdit(contentView());
    // The width is taken from the content view at construction; the autoresizing mask below keeps
    // it tracking later width changes.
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
    // Setting the same field again is a no-op, so returnPressed is never connected twice to one
    // field.
    if (m_textField == textField)
        return;
    m_textField = textField;
    if (!m_textField)
        return;
    setTextColor(kDarkGray);
    connect(m_textField, &QLineEdit::returnPressed, this,
        [this, textField] { textFieldShouldReturn(textField); });
}

void EditableCell::setSelected(bool selected, bool animated)
{
    platform::TableViewCell::setSelected(selected, animated);
    setTextColor(selected ? QColor(Qt::white) : kDarkGray);
}

bool EditableCell::textFieldShouldReturn(QLineEdit* textField)
{
    textField->clearFocus();
    return true;
}

void EditableCell::setTextColor(const QColor& color)
{
    // Called before a field is set, or after a null one, it does nothing.
    if (!m_textField)
        return;
    QPalette pal = m_textField->palette();
    pal.setColor(QPalette::Text, color);
    m_textField->setPalette(pal);
}
