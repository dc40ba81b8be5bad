/*
 * Holds one bar item's state and emits changed from its setters so the buttons that show it
 * refresh. trigger() emits triggered and runs the action while a static pointer names the item
 * being triggered; nested triggers restore the outer item afterwards.
 */
#include "BarButtonItem.h"

#include <QWidget>

namespace platform {

// A QPointer, so triggering() returns null when the item is deleted during its own action.
QPointer<BarButtonItem> BarButtonItem::s_triggering;

BarButtonItem::BarButtonItem(const QString& title, Style style, Action action, QObject* parent)
    : QObject(parent)
    , m_title(title)
    , m_style(style)
    , m_action(std::move(action))
{
}

BarButtonItem::BarButtonItem(const QIcon& image, Style style, Action action, QObject* parent)
    : QObject(parent)
    , m_image(image)
    , m_style(style)
    , m_action(std::move(action))
{
}

// A system Done item gets the Done style, which shows bold; every other system item is Bordered.
BarButtonItem::BarButtonItem(SystemItem item, Action action, QObject* parent)
    : QObject(parent)
    , m_style(item == SystemItem::Done ? Style::Done : Style::Bordered)
    , m_systemItem(item)
    , m_action(std::move(action))
{
}

BarButtonItem::BarButtonItem(QWidget* customView, QObject* parent)
    : QObject(parent)
    , m_customView(customView)
{
}

BarButtonItem::~BarButtonItem()
{
    delete m_customView; // the item owns its custom view, wherever it is shown
}

BarButtonItem* BarButtonItem::flexibleSpace(QObject* parent)
{
    // A space has no action.
    return new BarButtonItem(SystemItem::FlexibleSpace, {}, parent);
}

void BarButtonItem::setTitle(const QString& title)
{
    // Only setTitle and setEnabled skip unchanged values; the other setters emit changed even when
    // nothing changes.
    if (m_title == title)
        return;
    m_title = title;
    emit changed();
}

void BarButtonItem::setImage(const QIcon& image)
{
    m_image = image;
    emit changed();
}

void BarButtonItem::setToolTip(const QString& toolTip)
{
    m_toolTip = toolTip;
    emit changed();
}

void BarButtonItem::setStyle(Style style)
{
    m_style = style;
    emit changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit changed();
}

void BarButtonItem::setWidth(int width)
{
    m_width = width;
    emit changed();
}

bool BarButtonItem::isSpace() const
{
    return m_systemItem == SystemItem::FlexibleSpace || m_systemItem == SystemItem::FixedSpace;
}

QString BarButtonItem::displayTitle() const
{
    // Text system items show fixed titles and Add shows "+"; every other item shows m_title.
    switch (m_systemItem) {
    case SystemItem::Done:
        return tr("Done");
    case SystemItem::Cancel:
        return tr("Cancel");
    case SystemItem::Edit:
        return tr("Edit");
    case SystemItem::Save:
        return tr("Save");
    case SystemItem::Add:
        return QStringLiteral("+");
    default:
        return m_title;
    }
}

BarButtonItem* BarButtonItem::triggering()
{
    return s_triggering;
}

void BarButtonItem::trigger()
{
    // A disabled item emits nothing and runs no action.
    if (!m_enabled)
        return;
    // Saved and restored for nesting: when A's action triggers B, triggering() is B during B's
    // action and A again after it returns.
    QPointer<BarButtonItem> outer = s_triggering;
    s_triggering = this;
    // The triggered signal goes out before the action runs.
    emit triggered();
    if (m_action)
        m_action(this);
    s_triggering = outer;
}

} // namespace platform
