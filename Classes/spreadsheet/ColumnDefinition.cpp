/*
 * Gives a column the grid's default width or a chosen one; its left edge starts at 0.
 */
#include "ColumnDefinition.h"

#include "spreadsheet/GridConstants.h"

ColumnDefinition::ColumnDefinition()
    : m_width(grid::defaultColumnWidth)
{
}

ColumnDefinition::ColumnDefinition(int width)
    : m_width(width)
{
}
