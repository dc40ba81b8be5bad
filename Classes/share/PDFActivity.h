#pragma once

#include "ShareActivity.h"

// The share sheet's PDF: the document drawn on one PDF page, written into
// the current folder as "Export.pdf" or the next free name like it.
class PDFActivity : public ShareActivity
{
    Q_OBJECT
public:
    // Tells this activity apart from every other one.
    static constexpr const char* kActivityType = "PDFExport";

    explicit PDFActivity(QObject* parent = nullptr);

    // A photo, sheet or text document.
    bool canPerformWithActivityItems(const QVariantList& items) const override;
    // Exports on the main thread once the sheet is gone, then finishes.
    void performActivity() override;

private:
    void exportPDF();
};
