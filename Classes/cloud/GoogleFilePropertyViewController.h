#pragma once

#include <QPointer>

#include "GoogleScreenUpdate.h"
#include "core_ui/ProgressCell.h"
#include "services/AtomFeed.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

class QStandardItemModel;

// The page of one cloud document, "Properties": its title ("Document:"),
// "Preview" and "Download" ("Options:") and, while the client is busy, the
// progress ("Status:"), during which the back button is hidden. A download
// while signed out asks for the sign-in first and goes on after it. The
// outcome shows as a "Notice".
class GoogleFilePropertyViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit GoogleFilePropertyViewController(QObject* parent = nullptr);
    ~GoogleFilePropertyViewController() override;

    const platform::AtomEntry& document() const { return m_document; }
    void setDocument(const platform::AtomEntry& document);
    QString documentType() const { return m_documentType; }
    void setDocumentType(const QString& type) { m_documentType = type; }

    // Starts the export or, for a spreadsheet, the import.
    void download();
    // Shows the client's last message and redraws (queued to the main thread).
    void updateUI();

    // A tap on a row: section 1 holds Preview and Download.
    void tableViewDidSelectRow(int section, int row);
    platform::TableView* tableView();
    int numberOfSections() const;
    ProgressCell* progressCell() const { return m_progressCell; }

protected:
    void loadView() override;

private:
    void reloadData();

    platform::AtomEntry m_document;
    QString m_documentType = QStringLiteral("unknown");
    QStandardItemModel* m_model = nullptr;
    QPointer<platform::TableView> m_tableView;
    QPointer<ProgressCell> m_progressCell;
    GoogleScreenUpdate m_update;
};
