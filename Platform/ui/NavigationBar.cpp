/*
 * Draws a bar with an optional prompt strip on top, then one row: the back button and left items
 * from the left margin, right items from the right margin, and the title centred between them.
 * setTopItem follows one NavigationItem and rebuilds the whole row whenever that item reports a
 * change. rebuild drops the previous item widgets, creates new ones through BarButton, sets the
 * fixed height, and emits heightChanged when the height differs. layoutRow recomputes positions on
 * resize, show, font, style and layout-request events, so sizes that change after a rebuild are
 * picked up. Colours start from the current Theme.
 */
#include "NavigationBar.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "BarButton.h"
#include "BarButtonItem.h"
#include "NavigationItem.h"
#include "ReturnPress.h"
#include "Theme.h"
#include "foundation/LivePointers.h"

namespace platform {

namespace {
constexpr int kMargin = 6;
constexpr int kSpacing = 4;

void setTextColor(QWidget* widget, const QColor& color)
{
    // Both roles are set, since labels draw text with WindowText and tool buttons with ButtonText.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    widget->setPalette(pal);
}
} // namespace

NavigationBar::NavigationBar(QWidget* parent)
    : View(parent)
    , m_barTintColor(Theme::current().barTintColor)
    , m_tintColor(Theme::current().barTextColor)
{
    m_promptLabel = new QLabel(this);
    m_promptLabel->setAlignment(Qt::AlignCenter);
    m_promptLabel->setObjectName(QStringLiteral("prompt"));
    m_promptLabel->hide();
    m_titleLabel = new QLabel(this);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setObjectName(QStringLiteral("title"));
    // The title font is derived from the bar's font and derived again on every FontChange.
    updateTitleFont();
    m_backButton = new QToolButton(this);
    m_backButton->setObjectName(QStringLiteral("back"));
    m_backButton->setAutoRaise(true);
    m_backButton->setArrowType(Qt::NoArrow);
    m_backButton->setCursor(Qt::PointingHandCursor);
    pressOnReturn(m_backButton);
    m_backButton->hide();
    connect(m_backButton, &QToolButton::clicked, this, &NavigationBar::backClicked);
    setTitleTextColor(Theme::current().barTextColor);
    setTintColor(m_tintColor);
    // The bar starts one row tall; rebuild adds the prompt strip when needed.
    setFixedHeight(kRowHeight);
}

void NavigationBar::setBarTintColor(const QColor& color)
{
    m_barTintColor = color;
    update();
}

void NavigationBar::setTitleTextColor(const QColor& color)
{
    setTextColor(m_titleLabel, color);
    setTextColor(m_promptLabel, color);
}

void NavigationBar::setTintColor(const QColor& color)
{
    m_tintColor = color;
    setTextColor(m_backButton, color);
    for (const auto& widget : m_left + m_right) {
        // Only BarButtons are recoloured; custom views keep their own colours.
        if (auto* button = qobject_cast<BarButton*>(widget.data()))
            button->setTextColor(color);
    }
}

void NavigationBar::setTopItem(NavigationItem* item, const QString& backTitle)
{
    // Reconnects only when the item really changes, since a second identical connection would
    // rebuild twice for each change.
    if (m_item != item) {
        if (m_item)
            disconnect(m_item, nullptr, this, nullptr);
        m_item = item;
        if (m_item)
            connect(m_item, &NavigationItem::changed, this, &NavigationBar::rebuild);
    }
    // The back title and the rebuild apply even for the same item, so a caller can refresh the
    // back text.
    m_backTitle = backTitle;
    rebuild();
}

int NavigationBar::preferredHeight() const
{
    const bool prompt = m_item && (!m_item->prompt().isEmpty() || m_item->keepsPromptLine());
    // Example: with a prompt, or a kept prompt line, 44 + 30 = 74; otherwise 44.
    return kRowHeight + (prompt ? kPromptHeight : 0);
}

QList<QWidget*> NavigationBar::leftWidgets() const
{
    return livePointers(m_left);
}

QList<QWidget*> NavigationBar::rightWidgets() const
{
    return livePointers(m_right);
}

void NavigationBar::clearItemWidgets()
{
    for (const auto& widget : m_left + m_right) {
        // The lists hold QPointers, so a widget deleted elsewhere reads as null and is skipped.
        if (!widget)
            continue;
        if (qobject_cast<BarButton*>(widget.data())) {
            // Deleted once the event being handled is done: the button's own
            // menu may be what chose the action that rebuilds the bar.
            widget->hide();
            widget->deleteLater();
        } else {
            widget->hide(); // a custom view belongs to its item
            // Unparented rather than deleted, so it disappears from the bar and stays with its
            // item.
            widget->setParent(nullptr);
        }
    }
    m_left.clear();
    m_right.clear();
    // Detached only if still the bar's child; a view moved elsewhere is left alone.
    if (m_titleView && m_titleView->parent() == this) {
        m_titleView->hide();
        m_titleView->setParent(nullptr);
    }
    m_titleView = nullptr;
}

void NavigationBar::rebuild()
{
    clearItemWidgets();
    const QString prompt = m_item ? m_item->prompt() : QString();
    m_promptLabel->setText(prompt);
    m_promptLabel->setVisible(!prompt.isEmpty() || (m_item && m_item->keepsPromptLine()));
    m_titleLabel->setText(m_item ? m_item->title() : QString());
    if (m_item && m_item->titleView()) {
        m_titleView = m_item->titleView();
        m_titleView->setParent(this);
        m_titleView->show();
        m_titleLabel->hide();
    } else {
        m_titleLabel->show();
    }

    const QList<BarButtonItem*> leftItems = m_item ? m_item->leftBarButtonItems() : QList<BarButtonItem*>();
    // Shown only when a back title exists (a null string means the root screen), the item doesn't
    // hide it, and either there are no left items or they supplement it. Example: left items with
    // supplementing off hide the back button.
    const bool showBack = !m_backTitle.isNull() && m_item && !m_item->hidesBackButton()
        && (leftItems.isEmpty() || m_item->leftItemsSupplementBackButton());
    m_backButton->setText(QStringLiteral("\u2039 ") + m_backTitle);
    m_backButton->setVisible(showBack);
    for (BarButtonItem* item : leftItems)
        m_left.append(BarButton::widgetFor(item, this));
    if (m_item) {
        for (BarButtonItem* item : m_item->rightBarButtonItems())
            m_right.append(BarButton::widgetFor(item, this));
    }
    for (const auto& widget : m_left + m_right) {
        if (auto* button = qobject_cast<BarButton*>(widget.data()))
            button->setTextColor(m_tintColor);
        widget->show();
    }

    const int height = preferredHeight();
    setFixedHeight(height);
    layoutRow();
    // Emitted only on a real change, which happens when the prompt strip appears or goes, so the
    // controller relays out only then.
    if (height != m_lastHeight) {
        m_lastHeight = height;
        emit heightChanged();
    }
}

// The width an item takes in the row: a fixed one, else its hint's.
int NavigationBar::itemWidth(const QWidget* widget)
{
    // Example: minimum and maximum width both 32 give 32; otherwise the size hint's width is used.
    return widget->minimumWidth() == widget->maximumWidth() ? widget->maximumWidth()
                                                            : widget->sizeHint().width();
}

int NavigationBar::wholeRowWidth() const
{
    int left = kMargin;
    if (!m_backButton->isHidden())
        left += itemWidth(m_backButton) + kSpacing;
    for (QWidget* widget : leftWidgets())
        left += itemWidth(widget) + kSpacing;
    int right = kMargin;
    for (QWidget* widget : rightWidgets())
        right += itemWidth(widget) + kSpacing;
    const QWidget* title = m_titleView ? m_titleView.data() : static_cast<const QWidget*>(m_titleLabel);
    // A centred title needs the larger side's room on both sides. Example: left 6+60+4 = 70, right
    // 6+30+4 = 40, title 100 gives 2*70+100 = 240.
    return 2 * qMax(left, right) + qMax(0, title->sizeHint().width());
}

void NavigationBar::layoutRow()
{
    const int top = m_promptLabel->isHidden() ? 0 : kPromptHeight;
    // The prompt strip always gets its geometry; top is 0 when it is hidden, so the row then
    // starts at the bar's top.
    m_promptLabel->setGeometry(0, 0, width(), kPromptHeight);
    auto place = [&](QWidget* widget, int x) {
        const QSize hint = widget->sizeHint();
        // A negative height hint falls back to 36, and every height is capped at the row's 44.
        // Example: h 30 is placed at top + 7.
        const int h = qMin(hint.height() < 0 ? kRowHeight - 8 : hint.height(), kRowHeight);
        const int w = itemWidth(widget);
        widget->setGeometry(x, top + (kRowHeight - h) / 2, w, h);
        return w;
    };
    // Hidden or not yet shown, the row is laid out as it will show.
    int leftEnd = kMargin;
    if (!m_backButton->isHidden())
        leftEnd += place(m_backButton, leftEnd) + kSpacing;
    for (QWidget* widget : leftWidgets())
        leftEnd += place(widget, leftEnd) + kSpacing;
    // Right items are placed from the right edge inward, so the first item in the list ends up
    // rightmost.
    int rightStart = width() - kMargin;
    const QList<QWidget*> right = rightWidgets();
    for (QWidget* widget : right) {
        const int w = itemWidth(widget);
        rightStart -= w;
        place(widget, rightStart);
        rightStart -= kSpacing;
    }
    // The title is centred in the bar, and moves aside only when the items
    // leave it no room there.
    QWidget* title = m_titleView ? m_titleView.data() : static_cast<QWidget*>(m_titleLabel);
    const int available = qMax(0, rightStart - leftEnd);
    const int wanted = qMin(title->sizeHint().width(), available);
    int x = (width() - wanted) / 2;
    // Example: width 320, leftEnd 80, rightStart 280 and a title hint of 100 give x 110, centred;
    // if leftEnd grows to 150, the title is pushed to 150. A hint of 300 is cut to 200 and placed
    // at 80.
    x = qBound(leftEnd, x, qMax(leftEnd, rightStart - wanted));
    // The title label gets the full row height; a title view gets its hint's height, from 0 up to
    // the row height.
    const int h = m_titleView ? qMin(kRowHeight, qMax(title->sizeHint().height(), 0)) : kRowHeight;
    title->setGeometry(x, top + (kRowHeight - h) / 2, wanted, h);
}

// The title: the bar's letters, bold and a little larger.
void NavigationBar::updateTitleFont()
{
    QFont titleFont = font();
    titleFont.setBold(true);
    // Example: a 12-point bar font gives a 13.8-point title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_titleLabel->setFont(titleFont);
}

bool NavigationBar::event(QEvent* event)
{
    // The title font is updated before layoutRow runs below, so the row is measured with the new
    // title size.
    if (event->type() == QEvent::FontChange)
        updateTitleFont();
    // An item's or the title's size changed after the row was laid out (a
    // new text, the font or style a new window gives them): lay it out anew.
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Show:
        layoutRow();
        break;
    default:
        break;
    }
    return View::event(event);
}

void NavigationBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_barTintColor);
}

void NavigationBar::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    // Laid out after the base handler, so width() already holds the new size.
    layoutRow();
}

} // namespace platform
