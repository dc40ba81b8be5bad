#include "AudioPlayerViewController.h"

#include "core/SoundDocument.h"

AudioPlayerViewController::AudioPlayerViewController(const QString& layoutName, QObject* parent)
    : DocumentViewController(parent)
    , m_layoutName(layoutName)
{
    if (document())
        setTitle(document()->localizedName());
}

void AudioPlayerViewController::documentUrlChangedTo(
    const QUrl& url, std::function<void(bool success)> completion)
{
    replaceDocument(std::make_shared<SoundDocument>(url), std::move(completion));
}
