#pragma once

#include "ui/TableViewCell.h"

// A row of the places menu: a plain cell with the blue selection.
class DeviceTableViewCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit DeviceTableViewCell(
        Style style = Style::Default, const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
};
