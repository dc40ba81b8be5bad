#include "ColumnDefinition.h"

#include "core/Configuration.h"
#include "spreadsheet/Spreadsheet.h"

ColumnDefinition::ColumnDefinition()
    : m_width(Configuration::current().defaultColumnWidth())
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
