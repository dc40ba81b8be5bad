#pragma once

#include <functional>

#include <QString>

class QObject;

// The cloud-document client as the file property screen uploads through it:
// one file at a time into a new cloud document. The client fulfils it and is
// made the shared uploader at start-up; without one nothing is uploaded.
class CloudDocumentUploader
{
public:
    virtual ~CloudDocumentUploader();

    virtual void setUploadInProgress(bool inProgress) = 0;
    // Starts the upload of the file. `updated` runs on the main thread, while
    // `receiver` lives, whenever the upload starts, progresses or ends.
    // Answers "" when it started, else why it could not.
    virtual QString uploadFile(const QString& path, QObject* receiver, std::function<void()> updated) = 0;
    // The text to show once an upload ended ("" when none), and forgets it.
    virtual QString takeLastMessage() = 0;

    static CloudDocumentUploader* shared();
    // Not owned; none: uploads are not offered.
    static void setShared(CloudDocumentUploader* uploader);
};
