#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "spreadsheet/Cell.h"

// One place of a sheet row: the cell there, which it owns, or none. It holds
// the cell's handle in the sheet objects' pool, half a pointer's room: a
// large sheet has millions of places. Moves as a std::unique_ptr<Cell> does.
class CellSlot
{
public:
    CellSlot() = default;
    CellSlot(std::nullptr_t) { }
    CellSlot(std::unique_ptr<Cell> cell);
    CellSlot(CellSlot&& other) noexcept;
    CellSlot& operator=(CellSlot&& other) noexcept;
    ~CellSlot();

    Cell* get() const;
    Cell* operator->() const { return get(); }
    Cell& operator*() const { return *get(); }
    explicit operator bool() const { return m_handle != 0; }
    // The cell's name in the pool (0 for none), which stays valid as long as
    // the cell does, and the cell it names: for taking a row's cells in
    // half the room of pointers.
    std::uint32_t handle() const { return m_handle; }
    static Cell* cellOf(std::uint32_t handle);

private:
    std::uint32_t m_handle = 0;
};
