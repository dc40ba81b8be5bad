/*
 * Shows a BarButtonItem as an auto-raise tool button and redraws it each time the item emits
 * changed. The icon is the item's own image, else the icon theme's icon for its system item. The
 * text is the item's display title, else a fallback text when there is neither an icon nor a
 * title. A button with an icon shows only the icon, and one without shows only text. widgetFor
 * picks between the item's custom view and a new button and records the choice on the item.
 */
#include "BarButton.h"

#include <QIcon>

#include "BarButtonItem.h"
#include "ReturnPress.h"
#include "Theme.h"

namespace platform {

namespace {
// Maps system items to icon theme names. Items with text titles (Done, Cancel, Edit, Save, Add),
// the spaces and None get a null icon, so they show their text.
QIcon systemIcon(BarButtonItem::SystemItem item)
{
    using S = BarButtonItem::SystemItem;
    const char* name = nullptr;
    switch (item) {
    case S::Compose:
        name = "document-new";
        break;
    case S::Reply:
        name = "mail-reply-sender";
        break;
    case S::Action:
        name = "document-send";
        break;
    case S::Organize:
        name = "folder";
        break;
    case S::Bookmarks:
        name = "bookmarks";
        break;
    case S::Search:
        name = "edit-find";
        break;
    case S::Refresh:
        name = "view-refresh";
        break;
    case S::Stop:
        name = "process-stop";
        break;
    case S::Camera:
        name = "camera-photo";
        break;
    case S::Trash:
        name = "edit-delete";
        break;
    case S::Play:
        name = "media-playback-start";
        break;
    case S::Pause:
        name = "media-playback-pause";
        break;
    case S::Rewind:
        name = "media-seek-backward";
        break;
    case S::FastForward:
        name = "media-seek-forward";
        break;
    default:
        return {};
    }
    // When the current theme lacks the name, the icon comes back null and update() falls back to
    // text.
    return QIcon::fromTheme(QLatin1String(name));
}

// Text for system items that have no icon in the current icon theme.
QString systemFallbackText(BarButtonItem::SystemItem item)
{
    using S = BarButtonItem::SystemItem;
    switch (item) {
    case S::Compose:
        return BarButton::tr("New");
    case S::Reply:
        return BarButton::tr("Reply");
    case S::Action:
        return BarButton::tr("Share");
    case S::Organize:
        return BarButton::tr("Move");
    case S::Bookmarks:
        return BarButton::tr("Bookmarks");
    case S::Search:
        return BarButton::tr("Search");
    case S::Refresh:
        return BarButton::tr("Reload");
    case S::Stop:
        return BarButton::tr("Stop");
    case S::Camera:
        return BarButton::tr("Camera");
    case S::Trash:
        return BarButton::tr("Delete");
    case S::Play:
        // Media items fall back to fixed strings that are not translated.
        return QStringLiteral("\u25B6");
    case S::Pause:
        return QStringLiteral("\u2016");
    case S::Rewind:
        return QStringLiteral("\u25C0\u25C0");
    case S::FastForward:
        return QStringLiteral("\u25B6\u25B6");
    default:
        return {};
    }
}
} // namespace

BarButton::BarButton(BarButtonItem* item, QWidget* parent)
    : QToolButton(parent)
    , m_item(item)
{
    setAutoRaise(true);
    // Tab reaches the button, but a click does not move focus to it.
    setFocusPolicy(Qt::TabFocus);
    pressOnReturn(this);
    setCursor(Qt::PointingHandCursor);
    setTextColor(Theme::current().barTextColor);
    // m_item is a QPointer, so a click after the item is deleted does nothing.
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_item)
            m_item->trigger();
    });
    // Connected with the item as sender, so the connection goes away when the item does.
    connect(item, &BarButtonItem::changed, this, &BarButton::update);
    update();
}

void BarButton::setTextColor(const QColor& color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

void BarButton::update()
{
    if (!m_item)
        return;
    // Precedence example: a Search item with no image shows the theme's "edit-find" icon; when the
    // theme has none and the title is empty, it shows the text "Search".
    QIcon icon = m_item->image();
    if (icon.isNull())
        icon = systemIcon(m_item->systemItem());
    QString text = m_item->displayTitle();
    if (icon.isNull() && text.isEmpty())
        text = systemFallbackText(m_item->systemItem());
    setIcon(icon);
    setText(text);
    // The item's own tooltip wins, then the shown text, then the fallback text, so an icon-only
    // button still names its action.
    if (!m_item->toolTip().isEmpty())
        setToolTip(m_item->toolTip());
    else
        setToolTip(text.isEmpty() ? systemFallbackText(m_item->systemItem()) : text);
    setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    setEnabled(m_item->isEnabled());
    QFont f = font();
    // The font is set on every update, so switching the item away from Done removes the bold.
    f.setBold(m_item->style() == BarButtonItem::Style::Done);
    setFont(f);
    // A width of 0 leaves the button's current width as it is.
    if (m_item->width() > 0)
        setFixedWidth(m_item->width());
}

QWidget* BarButton::widgetFor(BarButtonItem* item, QWidget* parent)
{
    // A custom view is moved into the bar and shown; the item keeps ownership and deletes it in
    // its destructor.
    QWidget* widget = item->customView();
    if (widget) {
        widget->setParent(parent);
        widget->show();
    } else {
        widget = new BarButton(item, parent);
    }
    // Recorded so the item's shownWidget() finds the widget that shows it.
    item->setShownWidget(widget);
    return widget;
}

} // namespace platform
