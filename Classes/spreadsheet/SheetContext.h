#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class Spreadsheet;

// The sheet engine's view of the editing context: the open sheet. The sheet
// engine reaches it through current(). The application's Context is one (it
// adds the open document of any kind and the status line); a program that
// runs sheets alone gets a plain one. What a grid screen selects, copies and
// shows is that screen's own. Every field is read and replaced whole under
// the context's lock.
class SheetContext
{
public:
    SheetContext();
    virtual ~SheetContext();

    // The context in force, made on first use (thread-safe).
    static std::shared_ptr<SheetContext> current();
    // Replaces it; none makes the next current() start afresh.
    static void setCurrent(std::shared_ptr<SheetContext> context);
    // Changes whenever the context in force or its open sheet is replaced, so
    // that a reader may keep what it looked up until then.
    static std::uint64_t generation();
    // How current() makes a context; the application's Context installs its own.
    using Maker = std::shared_ptr<SheetContext> (*)();
    static void setMaker(Maker maker);

    // The open sheet; none when nothing, or something else, is open.
    virtual std::shared_ptr<Spreadsheet> currentSheet() const;
    virtual void setCurrentSheet(const std::shared_ptr<Spreadsheet>& sheet);

protected:
    // Moves generation() on; called when the open document changes.
    static void openSheetReplaced();

    mutable std::mutex m_mutex;

private:
    std::shared_ptr<Spreadsheet> m_sheet; // a plain context's open sheet
};
