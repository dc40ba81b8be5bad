#pragma once

#include "ShareActivity.h"

// The share sheet's Mail: hands the document's file to the mail program,
// an archived rich text ".rta" as its plain text.
class MailActivity : public ShareActivity
{
    Q_OBJECT
public:
    explicit MailActivity(QObject* parent = nullptr);

    void prepareWithActivityItems(const QVariantList& items) override;
    // Finishes once the mail program took the message or refused it.
    void performActivity() override;

    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
};
