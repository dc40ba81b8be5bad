#pragma once

#include <memory>
#include <optional>

#include <QColor>
#include <QPointer>
#include <QString>

#include "core_ui/ProgressCell.h"
#include "net/DownloadTarget.h"
#include "services/CloudRequest.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

class QStandardItemModel;

// The page of one remote file, shared by the three services: a grouped table
// with the file's name ("Document:"), a "Download" button ("Options:") and,
// while a download runs, its progress. The file lands in the documents
// folder under its name made safe; an existing file makes the page ask
// (Cancel, "Overwrite", "Save as <next free name>"). Downloads go into a
// hidden file beside the target and take their name only once complete, so
// a failure, or leaving the page (which cancels), keeps the old file and
// leaves no partial one. One download per page at a time.
class CloudFilePageViewController : public platform::ViewController, public platform::AlertViewDelegate
{
    Q_OBJECT
public:
    explicit CloudFilePageViewController(QObject* parent = nullptr);
    ~CloudFilePageViewController() override;

    QString fileName() const { return m_fileName; }
    // True while a download started by this page runs.
    bool isUploading() const { return m_isUploading; }
    platform::TableView* tableView();
    int numberOfSections() const { return m_isUploading ? 3 : 2; }
    double progress() const { return m_progress; }

    // A tap on a row of the table (section 1 is "Download").
    void tableViewDidSelectRow(int section, int row);
    void alertViewClickedButtonAtIndex(platform::AlertView* alertView, int buttonIndex) override;
    // Puts the fraction received (0 to 1) into the progress bar.
    void updateProgress(double fraction);

    // Where a file of that remote name lands: the documents folder joined with
    // the name made safe, confined to that folder; nullopt when there is none.
    static std::optional<QString> targetPathForName(const QString& remoteName);

protected:
    void setFileName(const QString& name);
    void loadView() override;
    virtual QColor tableBackground() const;

    // Starts the service's transfer into the target. The page hears back
    // through updateProgress(), downloadFinished() or downloadFailed().
    virtual void startTransfer(std::unique_ptr<platform::DownloadTarget> target) = 0;
    virtual void cancelTransfer() = 0;
    // Follows a service download: progress into the bar, then finished or
    // failed (with that alert title, none when empty).
    void followDownload(platform::CloudRequest* request, const QString& failureTitle);
    void downloadFinished(const QString& path);
    // Ends the download; a non-empty title is shown as an alert.
    void downloadFailed(const QString& alertTitle);

private:
    void downloadToPath(const QString& path, platform::DownloadTarget::Mode mode);
    void reloadData();

    QString m_fileName;
    bool m_isUploading = false;
    double m_progress = 0;
    QString m_askedTarget;
    QStandardItemModel* m_model = nullptr;
    QPointer<platform::TableView> m_tableView;
    QPointer<ProgressCell> m_progressCell;
};
