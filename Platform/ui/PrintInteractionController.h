#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "DelegatePointer.h"
#include "foundation/Error.h"

class QPrinter;
class QWidget;

namespace platform {

class PrintInteractionController;
class PrintPageRenderer;

// How a job is printed.
struct PrintInfo
{
    enum class OutputType { General, Photo, Grayscale };
    enum class Duplex { None, LongEdge, ShortEdge };

    OutputType outputType = OutputType::General;
    Duplex duplex = Duplex::None;
    QString jobName;
};

class PrintInteractionControllerDelegate
{
public:
    virtual ~PrintInteractionControllerDelegate() = default;
    // The window the print panel belongs to; none: the main window.
    virtual QWidget* printInteractionControllerParentWidget(PrintInteractionController* controller)
    {
        return nullptr;
    }
};

// Prints one job through the desktop's print panel: either bytes the printer
// can take as they are (a PDF or an image) or the pages of a renderer. The
// panel is shown without blocking; the completion says whether the job was
// printed, with an error when it failed.
class PrintInteractionController : public QObject
{
    Q_OBJECT
public:
    using Completion
        = std::function<void(PrintInteractionController* controller, bool completed, const Error& error)>;
    // Stands in for the print panel (tests): sets up the printer as a user
    // would and answers whether to print.
    using PanelHook = std::function<bool(QPrinter& printer)>;

    enum ErrorCode : int { JobNotStarted = 1, PageNotStarted = 2, JobNotFinished = 3 };
    static QString errorDomain(); // "Print"

    explicit PrintInteractionController(QObject* parent = nullptr);
    ~PrintInteractionController() override;

    static bool isPrintingAvailable();
    static bool canPrintData(const QByteArray& data);
    static void setPanelHook(PanelHook hook);

    PrintInfo printInfo() const { return m_printInfo; }
    void setPrintInfo(const PrintInfo& info) { m_printInfo = info; }
    bool showsPageRange() const { return m_showsPageRange; }
    void setShowsPageRange(bool shows) { m_showsPageRange = shows; }
    QByteArray printingItem() const { return m_printingItem; }
    void setPrintingItem(const QByteArray& data) { m_printingItem = data; }
    PrintPageRenderer* printPageRenderer() const { return m_renderer.get(); }
    void setPrintPageRenderer(std::shared_ptr<PrintPageRenderer> renderer)
    {
        m_renderer = std::move(renderer);
    }
    PrintInteractionControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(PrintInteractionControllerDelegate* delegate) { m_delegate = delegate; }

    // Shows the print panel; after it closes the job is printed (or not) and
    // the completion runs. False when a panel of this controller is open.
    bool presentAnimated(bool animated, Completion completion);
    bool isPresented() const { return m_presented; }

    // Prints the job on an already set up printer: the printing item when
    // there is one, else the renderer, within the printer's page range.
    // Nothing to print counts as not completed, without an error.
    bool printOn(QPrinter& printer, Error* error = nullptr);
    // Prints the job into a PDF file on the printer's default paper, as the
    // panel's "print to file" does.
    bool printToPdf(const QString& path, Error* error = nullptr);

private:
    std::shared_ptr<PrintPageRenderer> jobRenderer() const;
    void configure(QPrinter& printer) const;
    void finishPanel(bool accepted);

    PrintInfo m_printInfo;
    bool m_showsPageRange = false;
    QByteArray m_printingItem;
    std::shared_ptr<PrintPageRenderer> m_renderer;
    DelegatePointer<PrintInteractionControllerDelegate> m_delegate;
    std::unique_ptr<QPrinter> m_printer;
    Completion m_completion;
    bool m_presented = false;
};

inline QString errorDomainOf(PrintInteractionController::ErrorCode)
{
    return PrintInteractionController::errorDomain();
}

} // namespace platform
