#include "ColumnDefinition.h"

#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"

ColumnDefinition::ColumnDefinition()
    : m_width(grid::defaultColumnWidth)
{
}

ColumnDefinition::ColumnDefinition(int width)
    : m_width(width)
{
}

void ColumnDefinition::updateAbsoluteX()
{
    if (const auto sheet = Spreadsheet::current())
        sheet->updateAbsoluteX();
}
