#pragma once

#include "ui/TableViewCell.h"

class QLineEdit;

// A table row holding a text field (a name, a user name, a password). The
// field's text is white while the row is selected, otherwise dark grey on a
// light field and light grey on a dark one.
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

protected:
    void changeEvent(QEvent* event) override;

private:
    void setTextColor(const QColor& color);
    // The text colour of the row when not selected, readable on the field.
    QColor restingTextColor() const;

    QLineEdit* m_textField = nullptr;
};
