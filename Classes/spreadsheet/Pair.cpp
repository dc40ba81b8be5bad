#include "Pair.h"

Pair::Pair(int x, int y)
    : m_x(x)
    , m_y(y)
{
}

unsigned int Pair::hash() const
{
    return static_cast<unsigned int>(m_y) + 1000u * static_cast<unsigned int>(m_x);
}
