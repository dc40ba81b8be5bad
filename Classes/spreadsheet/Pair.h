#pragma once

#include <QHashFunctions>
#include <QString>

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
