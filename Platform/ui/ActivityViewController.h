#pragma once

#include <functional>

#include <QList>
#include <QPointer>
#include <QVariantList>

#include "ViewController.h"

namespace platform {

class Activity;

// The share sheet: offers the activities that can act on its items, in the
// order given, share activities in the first row and actions in the second.
// Choosing one prepares it with the items; an activity with a screen has it
// presented over the sheet, and the sheet goes away with it once the activity
// finishes; any other activity performs once the sheet has gone away.
class ActivityViewController : public ViewController
{
    Q_OBJECT
public:
    // Learns the chosen activity's type and whether it completed; an empty
    // type when the sheet was cancelled.
    using CompletionHandler = std::function<void(const QString& activityType, bool completed)>;

    // Takes ownership of the activities.
    ActivityViewController(const QVariantList& activityItems, const QList<Activity*>& applicationActivities,
        QObject* parent = nullptr);
    ~ActivityViewController() override;

    QVariantList activityItems() const { return m_items; }
    // The activities offered: those that can act on the items.
    QList<Activity*> activities() const;
    Activity* activityOfType(const QString& type) const;
    void setCompletionHandler(CompletionHandler handler) { m_completion = std::move(handler); }
    // The cancel button's text, set before the view loads.
    void setCancelButtonTitle(const QString& title) { m_cancelButtonTitle = title; }

    // Acts as a tap on the offered activity of that type; false when there is
    // none or an activity was already chosen.
    bool chooseActivity(const QString& type);
    // Acts as a tap on Cancel.
    void cancel();

protected:
    void loadView() override;
    // The sheet takes the keys: Tab goes round its buttons, Escape cancels.
    void viewDidAppear(bool animated) override;

private:
    // Dismisses the sheet with whatever it presents.
    void dismissSheet(std::function<void()> completion);

    QVariantList m_items;
    QList<QPointer<Activity>> m_activities;
    CompletionHandler m_completion;
    QString m_cancelButtonTitle = QStringLiteral("Cancel");
    bool m_chosen = false;
    QPointer<QWidget> m_cancelButton;
};

} // namespace platform
