#pragma once

#include <QHashFunctions>
#include <QString>

class Spreadsheet;

// One cell position of a sheet: zero-based column x and row y, each with a
// mark telling whether it was written as an absolute ("$") part of a reference.
// A negative index stands for no particular column or row.
class Pair
{
public:
    Pair() = default;
    Pair(int x, int y);

    int x() const { return m_x; }
    void setX(int x) { m_x = x; }
    int y() const { return m_y; }
    void setY(int y) { m_y = y; }
    bool isXAbsolute() const { return m_isXAbsolute; }
    void setIsXAbsolute(bool absolute) { m_isXAbsolute = absolute; }
    bool isYAbsolute() const { return m_isYAbsolute; }
    void setIsYAbsolute(bool absolute) { m_isYAbsolute = absolute; }

    // Same x and y; the absolute marks are ignored.
    bool operator==(const Pair& other) const { return m_x == other.m_x && m_y == other.m_y; }
    bool operator!=(const Pair& other) const { return !(*this == other); }
    unsigned int hash() const;
    // A copy at the same position with both marks cleared.
    Pair copy() const { return Pair(m_x, m_y); }

    // Edges of the cell in points from the sheet's top left corner; 0 for a
    // negative index. Columns are measured on the sheet given; every row has
    // the default height.
    int getCoordinateY() const;
    int getCoordinateFarY() const;
    int getCoordinateX(const Spreadsheet& sheet) const;
    int getCoordinateFarX(const Spreadsheet& sheet) const;

    // The A1 text with the "$" marks: (2, 9) is "C10", (27, 11) is "AB12".
    QString referenceValue() const;
    // The position given by an R1C1 text relative to this one: "R[-1]C[2]",
    // "R[2]C", "RC[-3]"; a missing offset is 0. Marks cleared.
    Pair pairFromRelativeReference(const QString& reference) const;
    // Reads an A1 text such as "b7", "$C$10" or "AB12" without checking it
    // (see ReferenceScanner for checked reading); a row that does not read as
    // a number gives y -1.
    static Pair pairFromReference(const QString& reference);

private:
    int m_x = 0;
    int m_y = 0;
    bool m_isXAbsolute = false;
    bool m_isYAbsolute = false;
};

inline size_t qHash(const Pair& pair, size_t seed = 0)
{
    return qHash(pair.hash(), seed);
}
