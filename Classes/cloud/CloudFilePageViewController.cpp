/*
 * Runs the shared file page. loadView builds a grouped tree table over a standard item model, and
 * reloadData rebuilds every section from the name and the download state. A tap on Download picks
 * a target in the home directory; if a file already exists there, an alert answer picks Replace, a
 * unique alternative name, or nothing. downloadToPath sets the busy flag, hands a download target
 * to the subclass's startTransfer and redraws with a progress row. followDownload wires a
 * request's progress and finish signals to updateProgress, downloadFinished and downloadFailed;
 * the last two clear the flag and redraw.
 */
#include "CloudFilePageViewController.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTimer>

#include "core/Configuration.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core_ui/ButtonCell.h"
#include "core_ui/ProgressCell.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SafeFileName.h"
#include "ui/TableView.h"

namespace {

// Sections are the top-level heading rows of the model, and each heading holds one child row.
constexpr int kDocumentSection = 0;
constexpr int kOptionsSection = 1;

} // namespace

CloudFilePageViewController::CloudFilePageViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(localized("Properties"));
}

CloudFilePageViewController::~CloudFilePageViewController() = default;

platform::TableView* CloudFilePageViewController::tableView()
{
    // view() loads the view on first use, which is what sets m_tableView.
    view();
    return m_tableView;
}

QColor CloudFilePageViewController::tableBackground() const
{
    return Configuration::current().backgroundColor();
}

void CloudFilePageViewController::loadView()
{
    auto* table = new platform::TableView(platform::TableView::Style::Grouped);
    table->setObjectName(QStringLiteral("filePropertiesTable"));
    table->setBackgroundColor(tableBackground());
    table->setTextColor(Configuration::current().textColor());
    m_model = new QStandardItemModel(this);
    table->setModel(m_model);
    connect(table, &platform::TableView::rowSelected, this, [this](const QModelIndex& index) {
        // Only child rows map to a section and row; taps on heading rows are ignored.
        if (index.parent().isValid())
            tableViewDidSelectRow(index.parent().row(), index.row());
    });
    m_tableView = table;
    setView(table);
    // Rows are built now, because setFileName before loading only stores the name: reloadData
    // returns early while there is no model.
    reloadData();
}

void CloudFilePageViewController::setFileName(const QString& name)
{
    m_fileName = name;
    reloadData();
}

void CloudFilePageViewController::reloadData()
{
    if (!m_model)
        return;
    // Everything is rebuilt from scratch, so the button and progress cell are new on each call and
    // the progress restarts at 0 whenever a progress row is drawn.
    m_model->clear();
    auto section = [this](const QString& header, QStandardItem* row) {
        auto* heading = new QStandardItem(header);
        heading->setFlags(Qt::ItemIsEnabled);
        heading->appendRow(row);
        m_model->appendRow(heading);
        // Returns the child's index, which is where an index widget is placed.
        return row->index();
    };
    auto* name = new QStandardItem(m_fileName);
    name->setFlags(Qt::ItemIsEnabled); // shows no selection
    section(localized("Document:"), name);

    auto* downloadRow = new QStandardItem(localized("Download"));
    downloadRow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    const QModelIndex downloadIndex = section(localized("Options:"), downloadRow);
    auto* button = new ButtonCell(platform::TableViewCell::Style::Default, QStringLiteral("ButtonCell"));
    button->setText(localized("Download"));
    connect(button, &platform::TableViewCell::tapped, this,
        [this] { tableViewDidSelectRow(kOptionsSection, 0); });
    // The button's tap goes through the same handler as selecting the row, as section 1, row 0.
    m_tableView->setIndexWidget(downloadIndex, button);

    if (m_isUploading) {
        auto* progressRow = new QStandardItem(localized("Downloading..."));
        progressRow->setFlags(Qt::ItemIsEnabled);
        const QModelIndex progressIndex = section(QString(), progressRow);
        auto* cell
            = new ProgressCell(platform::TableViewCell::Style::Default, QStringLiteral("progressCell"));
        cell->setText(localized("Downloading..."));
        QPalette palette = cell->palette();
        palette.setColor(QPalette::WindowText, Configuration::current().textColor());
        cell->setPalette(palette);
        // The range 0 to 1000 gives the bar tenths of a percent; updateProgress scales the
        // fraction by 1000, so 0.4567 gives 456.
        cell->progressView()->setRange(0, 1000);
        cell->progressView()->setValue(0);
        m_progress = 0;
        m_tableView->setIndexWidget(progressIndex, cell);
        m_progressCell = cell;
    }
    m_tableView->expandAll();
}

std::optional<QString> CloudFilePageViewController::targetPathForName(const QString& remoteName)
{
    return platform::safeTargetPath(Directory::homeDirectory(), remoteName);
}

void CloudFilePageViewController::tableViewDidSelectRow(int section, int row)
{
    // Only the Options section acts; a tap on the name row does nothing.
    if (section != kOptionsSection)
        return;
    const auto target = targetPathForName(m_fileName);
    if (!target) {
        qCWarning(lcCloud) << "no place in the documents folder for the file";
        // An empty title means no alert, only the log line.
        downloadFailed(QString());
        return;
    }
    if (!QFileInfo::exists(*target)) {
        // KeepExisting is used when nothing exists there yet. The target also receives a function
        // that yields a unique path like a taken one.
        downloadToPath(*target, platform::DownloadTarget::Mode::KeepExisting);
        return;
    }
    // The path is remembered for the alert's answer, which arrives later through the delegate
    // call.
    m_askedTarget = *target;
    const QString alternative = Directory::uniqueFilePathLike(*target);
    auto* alert = new platform::AlertView(localized("File already exists"),
        localized("%@ already exists in your documents folder. Do you want to overwrite the existing file?")
            .replace(QLatin1String("%@"), platform::Paths::lastComponent(*target)),
        this, localized("Cancel"),
        {localized("Overwrite"),
            localized("Save as %@")
                .replace(QLatin1String("%@"), platform::Paths::lastComponent(alternative))});
    // Overwrite, the first other button, is marked destructive.
    alert->setDestructiveButtonIndex(alert->firstOtherButtonIndex());
    alert->show();
}

void CloudFilePageViewController::alertViewClickedButtonAtIndex(platform::AlertView*, int buttonIndex)
{
    const QString target = m_askedTarget;
    // Index 1 is taken as Overwrite and index 2 as the Save as choice; any other index only clears
    // the Download row's selection.
    if (buttonIndex == 1) {
        downloadToPath(target, platform::DownloadTarget::Mode::Replace);
    } else if (buttonIndex == 2) {
        // Worked out again: the folder may have changed while the question showed.
        downloadToPath(Directory::uniqueFilePathLike(target), platform::DownloadTarget::Mode::KeepExisting);
    } else if (m_tableView && m_model && m_model->rowCount() > kOptionsSection) {
        // The table and model are checked first because either may be gone; then the child row
        // under the Options heading is deselected.
        m_tableView->deselectRow(m_model->index(0, 0, m_model->index(kOptionsSection, 0)));
    }
}

void CloudFilePageViewController::downloadToPath(const QString& path, platform::DownloadTarget::Mode mode)
{
    // A second request while one is running is ignored, which keeps one download per page.
    if (m_isUploading)
        return;
    m_isUploading = true;
    startTransfer(std::make_unique<platform::DownloadTarget>(
        path, mode, [](const QString& taken) { return Directory::uniqueFilePathLike(taken); }));
    // Redrawing after the start makes the progress row appear.
    reloadData();
}

void CloudFilePageViewController::updateProgress(double fraction)
{
    // The fraction is clamped, so 1.2 becomes 1.0 and the bar shows 1000.
    m_progress = std::clamp(fraction, 0.0, 1.0);
    if (m_progressCell)
        m_progressCell->progressView()->setValue(int(m_progress * 1000));
}

void CloudFilePageViewController::followDownload(platform::CloudRequest* request, const QString& failureTitle)
{
    connect(request, &platform::CloudRequest::progress, this, [this](qint64 received, qint64 total) {
        // Totals of 0 or less leave the bar as it is. Updates are posted with a zero timer whose
        // context is this page, so they run on the page's thread.
        if (total > 0)
            QTimer::singleShot(
                0, this, [this, received, total] { updateProgress(double(received) / double(total)); });
    });
    connect(request, &platform::CloudRequest::finished, this, [this, request, failureTitle] {
        if (request->isSuccess())
            downloadFinished(request->downloadedPath());
        else
            downloadFailed(
                platform::CloudRequest::isSignInRefused(request->error()) ? QString() : failureTitle);
    });
}

void CloudFilePageViewController::downloadFinished(const QString& path)
{
    // The busy flag is cleared before the redraw, which drops the progress row.
    m_isUploading = false;
    reloadData();
    qCInfo(lcCloud) << "downloaded into the documents folder:" << platform::Paths::lastComponent(path);
    (new platform::AlertView(localized("Download Complete."), QString(), nullptr, localized("Ok")))->show();
}

void CloudFilePageViewController::downloadFailed(const QString& alertTitle)
{
    m_isUploading = false;
    reloadData();
    // An empty title ends the download silently.
    if (!alertTitle.isEmpty())
        (new platform::AlertView(alertTitle, QString(), nullptr, localized("Ok")))->show();
}
