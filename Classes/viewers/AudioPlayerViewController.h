#pragma once

#include <QString>

#include "core/DocumentViewController.h"

// The recorder and player screen. This is its frame: the editing context's
// sound document; recording into the document's file and playing it come
// with the audio screen.
class AudioPlayerViewController : public DocumentViewController
{
    Q_OBJECT
public:
    explicit AudioPlayerViewController(const QString& layoutName = QString(), QObject* parent = nullptr);

    QString layoutName() const { return m_layoutName; }

    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;

private:
    QString m_layoutName;
};
