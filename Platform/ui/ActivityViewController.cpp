/*
 * Builds and drives the share sheet. The constructor keeps, through guarded pointers, the
 * activities that accept the items; loadView gives each one a button in a share row or an action
 * row, plus Cancel and an Escape shortcut. The first choice or cancel wins through m_chosen. An
 * activity with a screen has it presented and dismisses the sheet once it finishes; any other
 * activity performs after the sheet is dismissed. The completion handler gets the type and result,
 * or an empty type on cancel.
 */
#include "ActivityViewController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "Activity.h"
#include "ReturnPress.h"
#include "View.h"

namespace platform {

namespace {
constexpr int kImageSize = 60;
constexpr int kButtonWidth = 84;
constexpr int kDimAlpha = 100;
const QColor kPanelColor(0xf4, 0xf4, 0xf6);
} // namespace

ActivityViewController::ActivityViewController(
    const QVariantList& activityItems, const QList<Activity*>& applicationActivities, QObject* parent)
    : ViewController(parent)
    , m_items(activityItems)
{
    for (Activity* activity : applicationActivities) {
        // Every given activity is reparented, even one not offered, so the sheet deletes them all
        // along with itself.
        activity->setParent(this);
        if (activity->canPerformWithActivityItems(m_items))
            m_activities.append(activity);
    }
}

ActivityViewController::~ActivityViewController() = default;

QList<Activity*> ActivityViewController::activities() const
{
    QList<Activity*> offered;
    // Activities deleted in the meantime leave null guards, which are skipped.
    for (const QPointer<Activity>& activity : m_activities) {
        if (activity)
            offered.append(activity);
    }
    return offered;
}

Activity* ActivityViewController::activityOfType(const QString& type) const
{
    for (Activity* activity : activities()) {
        if (activity->activityType() == type)
            return activity;
    }
    return nullptr;
}

bool ActivityViewController::chooseActivity(const QString& type)
{
    Activity* activity = activityOfType(type);
    // The first choice or cancel is final; any later tap returns false and does nothing.
    if (!activity || m_chosen)
        return false;
    m_chosen = true;
    activity->prepareWithActivityItems(m_items);
    if (ViewController* screen = activity->activityViewController()) {
        // The handler is read when the activity finishes, and the sheet is dismissed together with
        // the activity's screen before the handler runs.
        connect(activity, &Activity::finished, this, [this, type](bool completed) {
            CompletionHandler handler = m_completion;
            dismissSheet([handler, type, completed] {
                if (handler)
                    handler(type, completed);
            });
        });
        presentViewController(screen, true);
        return true;
    }
    // The activity outlives the sheet, which goes away before it performs,
    // and deletes itself once it has finished.
    activity->setParent(nullptr);
    connect(
        activity, &Activity::finished, activity, [activity, handler = m_completion, type](bool completed) {
            if (handler)
                handler(type, completed);
            activity->deleteLater();
        });
    QPointer<Activity> guard(activity);
    // The guard stops performActivity from running on an activity that was deleted before the
    // dismissal completed.
    dismissSheet([guard] {
        if (guard)
            guard->performActivity();
    });
    return true;
}

void ActivityViewController::cancel()
{
    if (m_chosen)
        return;
    m_chosen = true;
    CompletionHandler handler = m_completion;
    dismissSheet([handler] {
        if (handler)
            handler(QString(), false);
    });
}

void ActivityViewController::dismissSheet(std::function<void()> completion)
{
    // When something presents the sheet, that presenter is asked to dismiss; otherwise the sheet
    // dismisses through its own call.
    if (ViewController* presenter = presentingViewController())
        presenter->dismissViewController(true, std::move(completion));
    else
        dismissViewController(true, std::move(completion));
}

void ActivityViewController::loadView()
{
    // The sheet slides up over a dimmed screen: a light panel at the bottom
    // with a row of share activities, a row of actions and Cancel.
    auto* root = new View;
    root->setBackgroundColor(QColor(0, 0, 0, kDimAlpha));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto* panel = new View(root);
    panel->setBackgroundColor(kPanelColor);
    panel->setStyleSheet(QStringLiteral("QToolButton { color: black; }"));
    layout->addWidget(panel);
    auto* panelLayout = new QVBoxLayout(panel);
    // Row 0 takes share activities and row 1 actions, each in the order the activities were given.
    QHBoxLayout* rows[2] = {new QHBoxLayout, new QHBoxLayout};
    for (Activity* activity : activities()) {
        auto* button = new QToolButton(panel);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(activity->activityImage());
        button->setIconSize(QSize(kImageSize, kImageSize));
        button->setText(activity->activityTitle());
        button->setFixedWidth(kButtonWidth);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::StrongFocus);
        pressOnReturn(button);
        button->setObjectName(activity->activityType());
        const QString type = activity->activityType();
        connect(button, &QToolButton::clicked, this, [this, type] { chooseActivity(type); });
        rows[activity->activityCategory() == Activity::Category::Share ? 0 : 1]->addWidget(button);
    }
    for (QHBoxLayout* row : rows) {
        // The trailing stretch keeps each row's buttons packed at the left.
        row->addStretch();
        panelLayout->addLayout(row);
    }
    auto* cancelButton = new QPushButton(m_cancelButtonTitle, panel);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    panelLayout->addWidget(cancelButton);
    m_cancelButton = cancelButton;
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), root);
    // The shortcut fires only while focus is inside the sheet's view.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { cancel(); });
    setView(root);
}

void ActivityViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Focus moves to Cancel only when nothing inside the sheet has it, so Tab and Escape reach the
    // sheet without overriding focus that is already there.
    if (m_cancelButton && !view()->isAncestorOf(QApplication::focusWidget()))
        m_cancelButton->setFocus(Qt::OtherFocusReason);
}

} // namespace platform
