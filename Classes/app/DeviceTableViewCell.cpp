/*
 * Sets up a row cell for the places menu that turns blue when selected.
 */
#include "DeviceTableViewCell.h"

DeviceTableViewCell::DeviceTableViewCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : platform::TableViewCell(style, reuseIdentifier, parent)
{
    setSelectionStyle(SelectionStyle::Blue);
}
