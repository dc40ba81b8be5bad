#pragma once

#include <functional>
#include <memory>

#include "ui/ViewController.h"

class Document;

// The share sheet for a document, presented from the main screen, with the
// activities Print and Open With. Choosing an activity dismisses the sheet,
// then performs it.
class ShareActivityViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit ShareActivityViewController(std::shared_ptr<Document> document, QObject* parent = nullptr);
    ~ShareActivityViewController() override;

    std::shared_ptr<Document> document() const { return m_document; }
    QStringList activityTitles() const;
    // Acts as a tap on the activity with this title; false when there is none.
    bool chooseActivity(const QString& title);

protected:
    void loadView() override;

private:
    struct Activity
    {
        QString title;
        std::function<void()> perform;
    };

    std::shared_ptr<Document> m_document;
    QList<Activity> m_activities;
};
