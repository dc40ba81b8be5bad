#include "ActionSheet.h"

#include <cmath>

#include <QAction>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>

#include "Application.h"
#include "BarButtonItem.h"
#include "Device.h"
#include "Window.h"

namespace platform {

namespace {
constexpr int kTitleMargin = 12;
constexpr int kMaxTitleWidth = 420; // wider titles are shortened in the middle
} // namespace

ActionSheet::ActionSheet(const QString& title, ActionSheetDelegate* delegate,
    const QString& cancelButtonTitle, const QString& destructiveButtonTitle,
    const QStringList& otherButtonTitles, QObject* parent)
    : ButtonChoice(title, parent)
    , m_delegate(delegate)
{
    if (!destructiveButtonTitle.isNull())
        m_destructiveButtonIndex = addButtonWithTitle(destructiveButtonTitle);
    for (const QString& other : otherButtonTitles)
        addButtonWithTitle(other);
    if (!cancelButtonTitle.isNull())
        setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
}

ActionSheet::~ActionSheet()
{
    delete m_menu;
}

int ActionSheet::firstOtherButtonIndex() const
{
    const int first = m_destructiveButtonIndex == 0 ? 1 : 0;
    return first < numberOfButtons() && first != cancelButtonIndex() ? first : -1;
}

void ActionSheet::showInView(QWidget* view)
{
    // Opened by a bar button: shown at it, as a menu of that button.
    BarButtonItem* opener = BarButtonItem::triggering();
    if (opener && opener->shownWidget() && opener->shownWidget()->isVisible()) {
        showFromBarButtonItem(opener);
        return;
    }
    m_anchorWidget = view;
    m_anchorRect = view ? QRect(view->width() / 2, view->height() / 2, 0, 0) : QRect();
    requestShow();
}

void ActionSheet::showFromBarButtonItem(BarButtonItem* item)
{
    QWidget* widget = item ? item->shownWidget() : nullptr;
    m_anchorWidget = widget;
    m_anchorRect = widget ? widget->rect() : QRect();
    requestShow();
}

void ActionSheet::showFromRect(const QRect& rect, QWidget* view)
{
    m_anchorWidget = view;
    m_anchorRect = rect;
    requestShow();
}

QList<ActionSheet*> ActionSheet::visibleSheets()
{
    return visible<ActionSheet>();
}

QWidgetAction* ActionSheet::titleAction(QMenu* menu) const
{
    // A menu section is as wide as the buttons and clips its text: the title
    // is a label of its own, whole up to a width and shortened in the middle
    // beyond it, so both ends of a name or an address stay readable.
    auto* label = new QLabel(menu);
    label->setObjectName(QStringLiteral("actionSheetTitle"));
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(kTitleMargin, kTitleMargin / 2, kTitleMargin, kTitleMargin / 2);
    // Measured in the font the label shows (the menu's), rounded up: a width
    // rounded down would shorten a title that fits.
    label->setFont(menu->font());
    const QFontMetricsF metrics(label->font());
    const qreal whole = metrics.horizontalAdvance(title());
    const int width = whole <= kMaxTitleWidth ? int(std::ceil(whole)) + 1 : kMaxTitleWidth;
    const QString shown
        = whole <= kMaxTitleWidth ? title() : metrics.elidedText(title(), Qt::ElideMiddle, width);
    label->setText(shown);
    if (shown != title())
        label->setToolTip(title());
    label->setMinimumWidth(width + 2 * kTitleMargin);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    action->setEnabled(false);
    return action;
}

void ActionSheet::display()
{
    QWidget* parent
        = m_anchorWidget ? m_anchorWidget.data() : static_cast<QWidget*>(Application::shared().mainWindow());
    auto* menu = new QMenu(parent);
    m_menu = menu;
    if (!title().isEmpty()) {
        menu->addAction(titleAction(menu));
        menu->addSeparator();
    }
    const bool showCancel = Device::isPhone();
    for (int index = 0; index < numberOfButtons(); ++index) {
        if (index == cancelButtonIndex() && !showCancel)
            continue;
        QAction* action = menu->addAction(buttonTitleAtIndex(index));
        if (index == m_destructiveButtonIndex) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
        }
        connect(action, &QAction::triggered, this, [this, index] {
            m_choosing = true;
            dismissWithClickedButtonIndex(index);
        });
    }
    // Closing the menu without a choice is the cancel button. The menu's
    // hide comes before its action's trigger, so the choice is awaited.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!m_choosing && isVisible())
                dismissWithClickedButtonIndex(cancelButtonIndex());
        });
    });
    connect(menu, &QObject::destroyed, this, [this] {
        if (!m_choosing && isVisible())
            dismissWithClickedButtonIndex(cancelButtonIndex());
    });
    QPoint at;
    if (m_anchorWidget)
        at = m_anchorWidget->mapToGlobal(
            m_anchorRect.isEmpty() ? m_anchorRect.topLeft() : m_anchorRect.bottomLeft());
    else if (parent)
        at = parent->mapToGlobal(parent->rect().center());
    menu->popup(at);
}

void ActionSheet::hideDisplay()
{
    if (m_menu) {
        m_choosing = true;
        m_menu->hide();
        m_menu->deleteLater();
    }
}

void ActionSheet::notifyClicked(int index)
{
    if (m_delegate)
        m_delegate->actionSheetClickedButtonAtIndex(this, index);
}

void ActionSheet::notifyDismissed(int index)
{
    if (m_delegate)
        m_delegate->actionSheetDidDismissWithButtonIndex(this, index);
}

} // namespace platform
