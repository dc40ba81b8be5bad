#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <QRectF>
#include <QString>

#include "spreadsheet/PageNumber.h"
#include "spreadsheet/Pair.h"

namespace platform {
class DispatchQueue;
}
class Document;

// The editing context of the process: the one open document, the sheet
// editor's selection, clipboard and page, and the sharing status line.
// Every field is read and replaced whole under the context's lock.
class Context
{
public:
    Context();

    // The shared context, made on first use (thread-safe).
    static std::shared_ptr<Context> current();
    // Replaces the shared context; none makes the next current() start afresh.
    static void setCurrent(std::shared_ptr<Context> context);
    // Changes whenever the current context or its document is replaced, so
    // that a reader may keep what it looked up until then.
    static std::uint64_t documentGeneration();
    // The serial "iCloud queue" on which documents are opened, saved and closed.
    static platform::DispatchQueue& iCloudQueue();

    // Clipboard cleared, selection and last values at (0, 0), no page.
    void resetSpreadsheetSettings();

    QRectF viewDimensions() const;
    void setViewDimensions(const QRectF& rect);
    QRectF screenDimensions() const;
    void setScreenDimensions(const QRectF& rect);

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

    std::shared_ptr<Document> document() const;
    void setDocument(const std::shared_ptr<Document>& document);
    bool isModified() const;
    void setModified(bool modified);
    QString promptMessage() const; // null when none
    void setPromptMessage(const QString& message);

private:
    mutable std::mutex m_mutex;
    QRectF m_viewDimensions;
    QRectF m_screenDimensions;
    std::optional<Pair> m_selectedCell;
    std::optional<Pair> m_selectedCellTo;
    std::optional<Pair> m_clipboardCell;
    std::optional<Pair> m_clipboardCellTo;
    std::optional<Pair> m_lastSelectedCell;
    std::optional<Pair> m_lastSelectedCellTo;
    std::optional<Pair> m_lastClipboardCell;
    std::optional<Pair> m_lastClipboardCellTo;
    PageNumber m_lastPage {-1, -1};
    std::shared_ptr<Document> m_document;
    bool m_modified = false;
    QString m_promptMessage;
};
