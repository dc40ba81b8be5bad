/*
 * Shows one cloud document's page as a grouped table: its title, Preview and Download buttons, and
 * a progress row while the shared client uploads. reloadData rebuilds the rows from the document
 * and the client's state. It runs when the document is set, when the view loads and on every
 * client update. Preview pushes the document's web page. Download goes through the client, asking
 * for a sign-in first when not connected, with this page as the client's delegate.
 */
#include "GoogleFilePropertyViewController.h"

#include <QProgressBar>
#include <QStandardItemModel>

#include "GoogleLoginViewController.h"
#include "GoogleScreenUpdate.h"
#include "WebPreviewViewController.h"
#include "cloud_google/Google.h"
#include "core/Configuration.h"
#include "core/Localization.h"
#include "core_ui/ButtonCell.h"
#include "core_ui/ProgressCell.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/TableView.h"

namespace {

// Options is the second heading, after Document, so its index is 1; its buttons pass this section
// to tableViewDidSelectRow.
constexpr int kOptionsSection = 1;
// The Options rows come in this order, Preview then Download, which matches the loop in
// reloadData.
enum OptionRow { PreviewRow, DownloadRow };
// The link of a document's web page.
const QString kAlternate = QStringLiteral("alternate");

} // namespace

GoogleFilePropertyViewController::GoogleFilePropertyViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(QStringLiteral("Properties"));
}

GoogleFilePropertyViewController::~GoogleFilePropertyViewController()
{
    Google& google = Google::shared();
    // The delegate is cleared only if it still points here, so a screen that took it over later
    // keeps it.
    if (google.delegate() == this)
        google.setDelegate(nullptr, {});
}

void GoogleFilePropertyViewController::setDocument(const platform::AtomEntry& document)
{
    m_document = document;
    reloadData();
}

int GoogleFilePropertyViewController::numberOfSections() const
{
    // The third section is the Status row, shown while an upload is in progress.
    return Google::shared().isUploadInProgress() ? 3 : 2;
}

platform::TableView* GoogleFilePropertyViewController::tableView()
{
    view();
    return m_tableView;
}

void GoogleFilePropertyViewController::loadView()
{
    auto* table = new platform::TableView(platform::TableView::Style::Grouped);
    table->setObjectName(QStringLiteral("propertiesTable"));
    table->setBackgroundColor(Configuration::current().backgroundColor());
    table->setTextColor(Configuration::current().textColor());
    m_model = new QStandardItemModel(this);
    table->setModel(m_model);
    m_tableView = table;
    setView(table);
    // The model exists only from here on, so the rows of a document set earlier are built now.
    reloadData();
}

void GoogleFilePropertyViewController::reloadData()
{
    const bool busy = Google::shared().isUploadInProgress();
    // The back button is hidden during a transfer, even before the view loads.
    navigationItem()->setHidesBackButton(busy, true);
    if (!m_model)
        return;
    m_model->clear();
    // Each section is a top-level heading item with its rows as children; the tree is expanded at
    // the end.
    auto section = [this](const QString& header) {
        auto* heading = new QStandardItem(header);
        heading->setFlags(Qt::ItemIsEnabled);
        m_model->appendRow(heading);
        return heading;
    };
    auto* name = new QStandardItem(m_document.title);
    name->setFlags(Qt::ItemIsEnabled);
    section(QStringLiteral("Document:"))->appendRow(name);

    QStandardItem* options = section(QStringLiteral("Options:"));
    for (int row : {PreviewRow, DownloadRow}) {
        auto* item = new QStandardItem;
        item->setFlags(Qt::ItemIsEnabled);
        options->appendRow(item);
        // A button widget covers each option row, and its tapped signal calls the row handler with
        // the captured row.
        auto* button = new ButtonCell(platform::TableViewCell::Style::Default, QStringLiteral("buttonCell"));
        button->setText(row == PreviewRow ? QStringLiteral("Preview") : QStringLiteral("Download"));
        button->setEnabled(true);
        connect(button, &platform::TableViewCell::tapped, this,
            [this, row] { tableViewDidSelectRow(kOptionsSection, row); });
        m_tableView->setIndexWidget(item->index(), button);
    }

    if (busy) {
        auto* item = new QStandardItem;
        item->setFlags(Qt::ItemIsEnabled);
        section(QStringLiteral("Status:"))->appendRow(item);
        auto* cell
            = new ProgressCell(platform::TableViewCell::Style::Default, QStringLiteral("progressCell"));
        cell->setText(Localization::localizedString(QStringLiteral("Downloading...")));
        QPalette palette = cell->palette();
        palette.setColor(QPalette::WindowText, Configuration::current().textColor());
        cell->setPalette(palette);
        // The 0 to 1000 range turns the client's fraction into tenths of a percent: 0.375 gives
        // 375, and values outside 0 to 1 are clamped first.
        cell->progressView()->setRange(0, 1000);
        cell->progressView()->setValue(
            int(std::clamp(Google::shared().percentComplete(), 0.0f, 1.0f) * 1000));
        m_tableView->setIndexWidget(item->index(), cell);
        m_progressCell = cell;
    }
    m_tableView->expandAll();
}

void GoogleFilePropertyViewController::tableViewDidSelectRow(int section, int row)
{
    if (section != kOptionsSection)
        return;
    if (row == PreviewRow) {
        if (!navigationController())
            return;
        auto* preview = new WebPreviewViewController;
        preview->loadPreviewUrl(QUrl(m_document.link(kAlternate)));
        navigationController()->pushViewController(preview, true);
    } else if (row == DownloadRow) {
        // A connected client downloads at once. Otherwise the sign-in screen is shown, and its
        // callback starts the download if this page still exists.
        if (Google::shared().isConnected()) {
            download();
            return;
        }
        auto* login = new GoogleLoginViewController;
        QPointer<GoogleFilePropertyViewController> self = this;
        login->setDelegate(this, [self](GoogleLoginViewController*) {
            if (self)
                self->download();
        });
        presentViewController(login, true);
    }
}

void GoogleFilePropertyViewController::download()
{
    Google& google = Google::shared();
    google.setDelegate(this, [this](Google*) { updateUI(); });
    // Spreadsheets use their own download call; every other type, including "unknown", uses
    // downloadDoc.
    if (m_documentType == u"spreadsheet")
        google.downloadSpreadsheetDoc(m_document);
    else
        google.downloadDoc(m_document);
}

void GoogleFilePropertyViewController::updateUI()
{
    // Each client update shows its last message, then rebuilds the rows so the progress row and
    // the back button follow the transfer.
    m_update.request(this, [this] {
        GoogleScreenUpdate::showLastMessage();
        reloadData();
    });
}
