/*
 * Shows a check box image in a table cell and flips it each time the row is selected. setChecked()
 * swaps the image and asks for a new layout.
 */
#include "CheckboxCell.h"

#include <QLabel>

#include "ui/Image.h"

CheckboxCell::CheckboxCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent)
    : platform::TableViewCell(Style::Default, reuseIdentifier, parent)
{
    // An invalid frame, such as an empty one, leaves the geometry to the table.
    if (frame.isValid())
        setGeometry(frame);
    setChecked(false);
}

void CheckboxCell::setChecked(bool checked)
{
    m_checked = checked;
    imageView()->setPixmap(platform::Image::named(
        checked ? QStringLiteral("CheckboxChecked.png") : QStringLiteral("Checkbox.png")));
    setNeedsLayout();
}

void CheckboxCell::setSelected(bool selected, bool animated)
{
    platform::TableViewCell::setSelected(selected, animated);
    // Only becoming selected flips the box; a deselection leaves it as it is.
    if (selected)
        setChecked(!m_checked);
}
