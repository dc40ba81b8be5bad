/*
 * Holds what a screen shows in a navigation bar and emits changed() whenever any part of it
 * changes, so one connection keeps a bar current. Bar button items are held through QPointer
 * lists, so an item deleted elsewhere reads as null. Each left or right setter replaces the whole
 * list at once.
 */
#include "NavigationItem.h"

#include <QWidget>

#include "foundation/LivePointers.h"

namespace platform {

namespace {
// Null entries are dropped, so a list with gaps keeps only its real items, in their order.
QList<QPointer<BarButtonItem>> guarded(const QList<BarButtonItem*>& items)
{
    QList<QPointer<BarButtonItem>> result;
    for (BarButtonItem* item : items) {
        if (item)
            result.append(item);
    }
    return result;
}
} // namespace

NavigationItem::NavigationItem(QObject* parent)
    : QObject(parent)
{
}

void NavigationItem::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit changed();
}

void NavigationItem::setPrompt(const QString& prompt)
{
    // QString's == counts null and empty as equal, so the second test lets a change between the
    // two still emit changed().
    if (m_prompt == prompt && m_prompt.isNull() == prompt.isNull())
        return;
    m_prompt = prompt;
    emit changed();
}

void NavigationItem::setKeepsPromptLine(bool keeps)
{
    if (m_keepsPromptLine == keeps)
        return;
    m_keepsPromptLine = keeps;
    emit changed();
}

NavigationItem::~NavigationItem()
{
    // The title view is owned here; if it was deleted elsewhere, the QPointer is null and the
    // delete does nothing.
    delete m_titleView;
}

void NavigationItem::setTitleView(QWidget* view)
{
    if (m_titleView == view)
        return;
    // The replaced view is deleted even when the new one is null. Setting the same view again
    // returns early, so it is kept.
    delete m_titleView;
    m_titleView = view;
    emit changed();
}

QList<BarButtonItem*> NavigationItem::leftBarButtonItems() const
{
    return livePointers(m_left);
}

BarButtonItem* NavigationItem::leftBarButtonItem() const
{
    const auto items = leftBarButtonItems();
    return items.isEmpty() ? nullptr : items.first();
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem* item, bool animated)
{
    setLeftBarButtonItems(item ? QList<BarButtonItem*> {item} : QList<BarButtonItem*> {}, animated);
}

// The animated flag is not used here.
void NavigationItem::setLeftBarButtonItems(const QList<BarButtonItem*>& items, bool)
{
    adopt(items);
    m_left = guarded(items);
    emit changed();
}

QList<BarButtonItem*> NavigationItem::rightBarButtonItems() const
{
    return livePointers(m_right);
}

BarButtonItem* NavigationItem::rightBarButtonItem() const
{
    const auto items = rightBarButtonItems();
    return items.isEmpty() ? nullptr : items.first();
}

void NavigationItem::setRightBarButtonItem(BarButtonItem* item, bool animated)
{
    setRightBarButtonItems(item ? QList<BarButtonItem*> {item} : QList<BarButtonItem*> {}, animated);
}

void NavigationItem::setRightBarButtonItems(const QList<BarButtonItem*>& items, bool)
{
    adopt(items);
    m_right = guarded(items);
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool)
{
    if (m_hidesBackButton == hides)
        return;
    m_hidesBackButton = hides;
    emit changed();
}

void NavigationItem::adopt(const QList<BarButtonItem*>& items)
{
    // Items without an owner live as long as the navigation item; changes to
    // an item's title or state redraw the bar.
    for (BarButtonItem* item : items) {
        if (!item)
            continue;
        if (!item->parent())
            item->setParent(this);
        // UniqueConnection keeps a single connection when the same item is set again, so each
        // change to the item emits changed() once.
        connect(item, &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
    }
}

} // namespace platform
