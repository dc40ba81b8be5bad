#pragma once

#include "ui/TableViewCell.h"

class QLineEdit;

// A table row holding a text field (a name, a user name, a password). The
// field's text is white while the row is selected, dark grey otherwise.
class EditableCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit EditableCell(
        Style style = Style::Default, const QString& reuseIdentifier = {}, QWidget* parent = nullptr);

    QLineEdit* textField() const { return m_textField; }
    void setTextField(QLineEdit* textField);

    void setSelected(bool selected, bool animated) override;
    // Return ends the editing.
    virtual bool textFieldShouldReturn(QLineEdit* textField);

private:
    void setTextColor(const QColor& color);

    QLineEdit* m_textField = nullptr;
};
