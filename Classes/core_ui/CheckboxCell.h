#pragma once

#include "ui/TableViewCell.h"

// A table row with a check box that flips each time the row is selected.
class CheckboxCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    CheckboxCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);

    void setSelected(bool selected, bool animated) override;

private:
    bool m_checked = false;
};
