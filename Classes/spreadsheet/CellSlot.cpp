/*
 * Holds an owned cell as its pool handle and turns it back into a pointer through SmallObjectPool
 * on each access; a move hands the handle over and leaves 0 behind.
 */
#include "CellSlot.h"

#include <utility>

#include "spreadsheet/SmallObjectPool.h"

// Cells come from the pool (Cell::operator new), so each has a handle.
CellSlot::CellSlot(std::unique_ptr<Cell> cell)
    : m_handle(SmallObjectPool::handleOf(cell.get()))
{
    // The slot now owns the cell through its handle, so the unique_ptr must not free it.
    cell.release();
}

CellSlot::CellSlot(CellSlot&& other) noexcept
    : m_handle(std::exchange(other.m_handle, 0))
{
}

CellSlot& CellSlot::operator=(CellSlot&& other) noexcept
{
    // On a self-move, the cell would be deleted while the slot kept its handle.
    if (this != &other) {
        delete get();
        m_handle = std::exchange(other.m_handle, 0);
    }
    return *this;
}

CellSlot::~CellSlot()
{
    delete get();
}

Cell* CellSlot::get() const
{
    return cellOf(m_handle);
}

Cell* CellSlot::cellOf(std::uint32_t handle)
{
    return static_cast<Cell*>(SmallObjectPool::objectOf(handle));
}
