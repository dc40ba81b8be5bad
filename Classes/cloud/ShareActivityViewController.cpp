/*
 * A share sheet that lists Print and Open With as buttons under the document's name, plus Cancel.
 * Choosing an activity dismisses the sheet and passes the activity's perform function to the
 * dismissal.
 */
#include "ShareActivityViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "OpenWithActivity.h"
#include "PrintActivity.h"
#include "core/Document.h"
#include "core/Localization.h"
#include "ui/View.h"

ShareActivityViewController::ShareActivityViewController(std::shared_ptr<Document> document, QObject* parent)
    : platform::ViewController(parent)
    , m_document(std::move(document))
{
    // The append order is the order of both activityTitles and the buttons.
    m_activities.append({PrintActivity::activityTitle(), &PrintActivity::performActivity});
    m_activities.append({OpenWithActivity::activityTitle(), &OpenWithActivity::performActivity});
}

ShareActivityViewController::~ShareActivityViewController() = default;

QStringList ShareActivityViewController::activityTitles() const
{
    QStringList titles;
    for (const Activity& activity : m_activities)
        titles.append(activity.title);
    return titles;
}

bool ShareActivityViewController::chooseActivity(const QString& title)
{
    for (const Activity& activity : m_activities) {
        if (activity.title == title) {
            // The first activity whose title matches wins. Its function goes to the dismissal
            // instead of running here; an unknown title returns false and leaves the sheet shown.
            dismissViewController(true, activity.perform);
            return true;
        }
    }
    return false;
}

void ShareActivityViewController::loadView()
{
    auto* root = new platform::View;
    auto* layout = new QVBoxLayout(root);
    layout->addStretch();
    // Without a document, no name label is shown and only the buttons appear.
    if (m_document) {
        auto* name = new QLabel(m_document->localizedName(), root);
        name->setAlignment(Qt::AlignCenter);
        layout->addWidget(name);
    }
    for (const Activity& activity : m_activities) {
        auto* button = new QPushButton(activity.title, root);
        // The title is copied so the click handler looks the activity up by name through
        // chooseActivity, the same path a caller takes.
        const QString title = activity.title;
        connect(button, &QPushButton::clicked, this, [this, title] { chooseActivity(title); });
        layout->addWidget(button);
    }
    auto* cancel = new QPushButton(Localization::localizedString(QStringLiteral("Cancel")), root);
    // Cancel dismisses without running any activity.
    connect(cancel, &QPushButton::clicked, this, [this] { dismissViewController(true); });
    layout->addWidget(cancel);
    setView(root);
}
