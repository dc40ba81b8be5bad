#pragma once

#include <memory>
#include <vector>

#include "spreadsheet/CellSlot.h"

// Keeps the cells a thread took from a sheet alive while it uses them. A cell
// taken out of its sheet (a deleted column or row, a reload, a sheet going
// away) is retired rather than freed, and freed once every thread that held
// a Guard when it was retired has let its guard go. A Cell* looked up under a
// guard stays valid until that guard ends. Guards nest, cost two atomic
// stores, and are taken by the formula walks and the CSV writer; a thread
// that reads displays while another edits takes one around its reads.
class CellLifetime
{
public:
    class Guard
    {
    public:
        Guard();
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    };

    using Rows = std::vector<std::vector<CellSlot>>;
    // Frees the cells once no guard that may have seen them is held.
    static void retire(Rows cells);
    static void retire(std::vector<CellSlot> cells);
    // The same for any object a guard's holder may be using (the formula
    // engine cells compute with, once replaced).
    static void retire(std::shared_ptr<const void> object);
    // The retired cells not yet freed (tests).
    static size_t waitingCount();
};
