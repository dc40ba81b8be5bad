#pragma once

#include <memory>

#include "ui/Activity.h"

class Document;

// The share sheet's own activities: each a fixed type, title, image name and
// category, acting on the document its items start with.
class ShareActivity : public platform::Activity
{
    Q_OBJECT
public:
    ShareActivity(const QString& type, const QString& title, const QString& imageName, Category category,
        QObject* parent = nullptr);
    ~ShareActivity() override;

    Category activityCategory() const override { return m_category; }
    QString activityType() const override { return m_type; }
    QString activityTitle() const override { return m_title; }
    QIcon activityImage() const override;
    // Every item list, unless an activity narrows it.
    bool canPerformWithActivityItems(const QVariantList& items) const override;
    // Keeps the document the items start with.
    void prepareWithActivityItems(const QVariantList& items) override;

    std::shared_ptr<Document> document() const { return m_document; }

protected:
    static QString localized(const char* key);
    // Shows an alert with the title, no message and the localized "Ok".
    static void showAlert(const QString& title);

private:
    QString m_type;
    QString m_title;
    QString m_imageName;
    Category m_category;
    std::shared_ptr<Document> m_document;
};
