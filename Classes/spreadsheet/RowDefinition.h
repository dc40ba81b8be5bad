#pragma once

// The height of one sheet row in points. Rows are drawn with the default
// height; the heights only add up to the sheet's size.
class RowDefinition
{
public:
    RowDefinition() = default;
    explicit RowDefinition(int height)
        : m_height(height)
    {
    }

    int height() const { return m_height; }
    void setHeight(int height) { m_height = height; }

private:
    int m_height = 0;
};
