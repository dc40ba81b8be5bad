/*
 * PDF export activity: it accepts photo, spreadsheet and text documents. Performing defers to the
 * event loop, draws the document's page as a PDF, writes it under a unique name in the current
 * directory, and shows a success or error alert before finishing.
 */
#include "PDFActivity.h"

#include <QTimer>

#include "DocumentDrawing.h"
#include "ShareActivityViewController.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core/PhotoDocument.h"
#include "core/TextDocument.h"
#include "foundation/Paths.h"
#include "spreadsheet/Spreadsheet.h"
#include "ui/AlertView.h"

using namespace platform;

PDFActivity::PDFActivity(QObject* parent)
    : ShareActivity(QString::fromLatin1(kActivityType), localized("PDF"), QStringLiteral("linkPdf"),
        Category::Action, parent)
{
}

bool PDFActivity::canPerformWithActivityItems(const QVariantList& items) const
{
    // With no document in the items, documentOf gives null, every cast fails and the activity is
    // not offered.
    const std::shared_ptr<Document> document = ShareActivityViewController::documentOf(items);
    return std::dynamic_pointer_cast<PhotoDocument>(document)
        || std::dynamic_pointer_cast<Spreadsheet>(document)
        || std::dynamic_pointer_cast<TextDocument>(document);
}

void PDFActivity::performActivity()
{
    // A zero-delay timer runs the export on a later pass of the event loop, not inside the perform
    // call.
    QTimer::singleShot(0, this, [this] { exportPDF(); });
}

void PDFActivity::exportPDF()
{
    Error error;
    std::optional<QByteArray> pdf;
    if (const std::optional<DocumentDrawing> drawing = DocumentDrawing::forPage(document()))
        pdf = drawing->pdf(&error);
    const QString folder = Directory::currentDirectory();
    // Saving needs a PDF, a non-empty current folder and a successful unique create. Failure at
    // any step, including no drawing for the page, gives the same error alert.
    const bool saved = pdf && !folder.isEmpty()
        && Directory::createUniqueFile(Paths::join(folder, QStringLiteral("Export.pdf")), *pdf, &error);
    if (saved) {
        showAlert(localized("PDF Export saved."));
    } else {
        auto* alert
            = new AlertView(localized("Error"), localized("Error saving document"), nullptr, localized("OK"));
        alert->show();
    }
    // Finishes in both cases, after the alert is shown.
    activityDidFinish(true);
}
