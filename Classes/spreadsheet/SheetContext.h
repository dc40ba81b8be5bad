#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <QRectF>

#include "spreadsheet/PageNumber.h"
#include "spreadsheet/Pair.h"

class Spreadsheet;

// The sheet editor's part of the editing context: the open sheet, the
// selection, the copied cells, the last page shown and the size of a page.
// The sheet engine reaches it through current(). The application's Context is
// one (it adds the open document of any kind and the status line); a program
// that runs sheets alone gets a plain one. Every field is read and replaced
// whole under the context's lock.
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

    // Clipboard cleared, selection and last values at (0, 0), no page.
    void resetSpreadsheetSettings();

    QRectF viewDimensions() const;
    void setViewDimensions(const QRectF& rect);
    std::optional<Pair> selectedCell() const;
    void setSelectedCell(const std::optional<Pair>& pair);
    std::optional<Pair> selectedCellTo() const;
    void setSelectedCellTo(const std::optional<Pair>& pair);
    std::optional<Pair> clipboardCell() const;
    void setClipboardCell(const std::optional<Pair>& pair);
    std::optional<Pair> clipboardCellTo() const;
    void setClipboardCellTo(const std::optional<Pair>& pair);
    std::optional<Pair> lastSelectedCell() const;
    void setLastSelectedCell(const std::optional<Pair>& pair);
    std::optional<Pair> lastSelectedCellTo() const;
    void setLastSelectedCellTo(const std::optional<Pair>& pair);
    std::optional<Pair> lastClipboardCell() const;
    void setLastClipboardCell(const std::optional<Pair>& pair);
    std::optional<Pair> lastClipboardCellTo() const;
    void setLastClipboardCellTo(const std::optional<Pair>& pair);
    PageNumber lastPage() const;
    void setLastPage(const PageNumber& page);

protected:
    // Moves generation() on; called when the open document changes.
    static void openSheetReplaced();

    mutable std::mutex m_mutex;

private:
    QRectF m_viewDimensions;
    std::optional<Pair> m_selectedCell;
    std::optional<Pair> m_selectedCellTo;
    std::optional<Pair> m_clipboardCell;
    std::optional<Pair> m_clipboardCellTo;
    std::optional<Pair> m_lastSelectedCell;
    std::optional<Pair> m_lastSelectedCellTo;
    std::optional<Pair> m_lastClipboardCell;
    std::optional<Pair> m_lastClipboardCellTo;
    PageNumber m_lastPage {-1, -1};
    std::shared_ptr<Spreadsheet> m_sheet; // a plain context's open sheet
};
