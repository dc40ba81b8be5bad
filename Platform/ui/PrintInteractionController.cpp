/*
 * Prints one job either through a QPrintDialog opened without blocking or through a panel hook
 * that tests install, or straight to a PDF file. presentAnimated sets up a high-resolution
 * QPrinter from PrintInfo, and finishPanel then prints if the panel was accepted and hands the
 * outcome to the stored completion. printOn does the actual printing: it sizes the renderer to the
 * printer's page layout, clamps the chosen page range and draws each page in points. A renderer
 * built from the printing item's bytes takes precedence over the renderer that was set.
 */
#include "PrintInteractionController.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "Application.h"
#include "PrintingItemRenderer.h"
#include "Window.h"
#include "foundation/Log.h"
#include "foundation/MemoryPolicy.h"

namespace platform {

namespace {

constexpr qreal kPointsPerInch = 72.0;

// A single function-local hook is shared by every controller; setPanelHook replaces it for all of
// them.
PrintInteractionController::PanelHook& panelHook()
{
    static PrintInteractionController::PanelHook hook;
    return hook;
}

} // namespace

QString PrintInteractionController::errorDomain()
{
    return QStringLiteral("Print");
}

PrintInteractionController::PrintInteractionController(QObject* parent)
    : QObject(parent)
{
}

PrintInteractionController::~PrintInteractionController() = default;

bool PrintInteractionController::isPrintingAvailable()
{
    // Printing to a PDF file is always possible, printer or not.
    return true;
}

bool PrintInteractionController::canPrintData(const QByteArray& data)
{
    return PrintingItemRenderer::canPrintData(data);
}

void PrintInteractionController::setPanelHook(PanelHook hook)
{
    panelHook() = std::move(hook);
}

std::shared_ptr<PrintPageRenderer> PrintInteractionController::jobRenderer() const
{
    // When the item's bytes yield no renderer, the renderer that was set is used instead.
    if (!m_printingItem.isEmpty()) {
        if (auto item = PrintingItemRenderer::create(m_printingItem))
            return std::shared_ptr<PrintPageRenderer>(std::move(item));
    }
    return m_renderer;
}

void PrintInteractionController::configure(QPrinter& printer) const
{
    printer.setDocName(m_printInfo.jobName);
    printer.setColorMode(
        m_printInfo.outputType == PrintInfo::OutputType::Grayscale ? QPrinter::GrayScale : QPrinter::Color);
    // General and Photo output both print in colour; only Grayscale changes the mode.
    switch (m_printInfo.duplex) {
    case PrintInfo::Duplex::None:
        printer.setDuplex(QPrinter::DuplexNone);
        break;
    case PrintInfo::Duplex::LongEdge:
        printer.setDuplex(QPrinter::DuplexLongSide);
        break;
    case PrintInfo::Duplex::ShortEdge:
        printer.setDuplex(QPrinter::DuplexShortSide);
        break;
    }
}

bool PrintInteractionController::presentAnimated(bool, Completion completion)
{
    // A second request while a panel is open is refused, and the stored completion is left
    // untouched.
    if (m_presented)
        return false;
    m_presented = true;
    m_completion = std::move(completion);
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    configure(*m_printer);

    // The hook answers synchronously, so the job prints and the completion runs before
    // presentAnimated returns.
    if (const PanelHook& hook = panelHook()) {
        const bool accepted = hook(*m_printer);
        finishPanel(accepted);
        return true;
    }

    QWidget* parent = m_delegate ? m_delegate->printInteractionControllerParentWidget(this) : nullptr;
    if (!parent)
        parent = Application::shared().mainWindow();
    auto* dialog = new QPrintDialog(m_printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(m_printInfo.jobName);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, m_showsPageRange);
    // The dialog's page bounds come from the renderer measured on the printer's default layout.
    // qMax keeps at least one page even when the renderer reports none.
    if (std::shared_ptr<PrintPageRenderer> renderer = jobRenderer()) {
        const QPageLayout layout = m_printer->pageLayout();
        renderer->setPaperRect(layout.fullRectPoints());
        renderer->setPrintableRect(layout.paintRectPoints());
        dialog->setMinMax(1, qMax(1, renderer->numberOfPages()));
    }
    // The dialog deletes itself when it closes, but the controller may be gone by then; the
    // QPointer skips finishPanel in that case.
    QPointer<PrintInteractionController> self(this);
    connect(dialog, &QDialog::finished, this, [self](int result) {
        if (self)
            self->finishPanel(result == QDialog::Accepted);
    });
    dialog->open();
    return true;
}

void PrintInteractionController::finishPanel(bool accepted)
{
    bool completed = false;
    Error error;
    if (accepted)
        completed = printOn(*m_printer, &error);
    m_presented = false;
    // The completion is taken out and m_presented is cleared before it runs, so the completion can
    // present the panel again.
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(this, completed, error);
}

bool PrintInteractionController::printToPdf(const QString& path, Error* error)
{
    QPrinter printer(QPrinter::HighResolution);
    configure(printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return printOn(printer, error);
}

bool PrintInteractionController::printOn(QPrinter& printer, Error* error)
{
    std::shared_ptr<PrintPageRenderer> renderer = jobRenderer();
    if (!renderer)
        return false;
    const QPageLayout layout = printer.pageLayout();
    renderer->setPaperRect(layout.fullRectPoints());
    renderer->setPrintableRect(layout.paintRectPoints());
    const int pageCount = renderer->numberOfPages();
    // Nothing to print returns false and leaves the error untouched.
    if (pageCount <= 0)
        return false;

    int first = 1;
    int last = pageCount;
    // Example with 10 pages: from 3 to 50 prints pages 3 to 10, from 12 prints only page 10, and a
    // to of 0 prints through the last page.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = qBound(1, printer.fromPage(), pageCount);
        last = printer.toPage() > 0 ? qBound(first, printer.toPage(), pageCount) : pageCount;
    }

    // Qt's PDF writer takes each page's drawing into a buffer of its own and
    // compresses it through buffers of megabytes, all freed at the page's
    // end: given back to the system at every page, each would be faulted in
    // again at the next (on a long text, as much time as the compressing).
    const MemoryPolicy::LargeBlocksKept memory;
    QPainter painter;
    if (!painter.begin(&printer)) {
        qCWarning(lcUi) << "The printer could not start the job";
        return fail(error, JobNotStarted, QStringLiteral("The printer could not start the job."));
    }
    // Drawing happens in points, relative to the paper's corner; the painter
    // starts at the printable area's corner.
    const qreal scale = printer.resolution() / kPointsPerInch;
    const QRectF printable = layout.paintRectPoints();
    for (int page = first; page <= last; ++page) {
        // A new page is needed only between pages. On failure the painter is ended before the
        // error is returned.
        if (page > first && !printer.newPage()) {
            painter.end();
            return fail(error, PageNotStarted, QStringLiteral("The printer could not start a new page."));
        }
        // Saving and restoring gives each page a fresh transform; otherwise the scale and offset
        // would build up from page to page.
        painter.save();
        painter.scale(scale, scale);
        painter.translate(-printable.topLeft());
        renderer->drawPageAtIndex(page - 1, painter, printable);
        painter.restore();
    }
    // Ending the painter finishes the job, so its failure is reported as an unfinished job.
    if (!painter.end())
        return fail(error, JobNotFinished, QStringLiteral("The print job could not be finished."));
    return true;
}

} // namespace platform
