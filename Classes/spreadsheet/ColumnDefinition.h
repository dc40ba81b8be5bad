#pragma once

// The width of one sheet column and its left edge (the sum of the widths of
// the columns before it), both in points.
class ColumnDefinition
{
public:
    ColumnDefinition();
    explicit ColumnDefinition(int width);

    int width() const { return m_width; }
    // Only this definition; Spreadsheet::setColumnWidth also moves the columns after it.
    void setWidth(int width) { m_width = width; }
    int absoluteX() const { return m_absoluteX; }
    void setAbsoluteX(int x) { m_absoluteX = x; }

private:
    int m_width;
    int m_absoluteX = 0;
};
