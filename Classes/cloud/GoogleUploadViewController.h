#pragma once

#include "cloud/CloudUploadViewController.h"
#include "cloud/GoogleScreenUpdate.h"

// The upload panel of the cloud documents: sends the file at the current
// index (a rich-text archive as its plain-text companion) through the
// client, asking for the sign-in first when it is not connected, and shows
// the client's final message as a "Notice". Without a network it says so and
// stays until closed.
class GoogleUploadViewController : public CloudUploadViewController
{
    Q_OBJECT
public:
    explicit GoogleUploadViewController(QObject* parent = nullptr);
    ~GoogleUploadViewController() override;

    void start() override;
    // Stops hearing from the client, then ends the panel.
    void dismiss() override;
    // Hands the current file to the client, once.
    void uploadNextFile();
    // The client's progress: its message as a "Notice" (which ends the
    // panel), and the bar.
    void updateUI();

    // What is sent for a file: a ".rta" file's hidden ".<name>.txt"
    // companion, any other file itself.
    static QString uploadPathFor(const QString& path);

protected:
    QString logoName() const override;
    bool isSignedIn() const override;

private:
    void listen();

    bool m_sent = false;
    GoogleScreenUpdate m_update;
};
