#pragma once

#include <functional>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace platform {

// One item of a navigation bar or toolbar: a titled or image button, a system
// item, a flexible or fixed space, or a custom widget.
class BarButtonItem : public QObject
{
    Q_OBJECT
public:
    enum class Style { Plain, Bordered, Done };
    enum class SystemItem {
        None,
        Done,
        Cancel,
        Edit,
        Save,
        Add,
        FlexibleSpace,
        FixedSpace,
        Compose,
        Reply,
        Action,
        Organize,
        Bookmarks,
        Search,
        Refresh,
        Stop,
        Camera,
        Trash,
        Play,
        Pause,
        Rewind,
        FastForward,
    };
    using Action = std::function<void(BarButtonItem* sender)>;

    explicit BarButtonItem(
        const QString& title, Style style = Style::Plain, Action action = {}, QObject* parent = nullptr);
    BarButtonItem(
        const QIcon& image, Style style = Style::Plain, Action action = {}, QObject* parent = nullptr);
    explicit BarButtonItem(SystemItem item, Action action = {}, QObject* parent = nullptr);
    // A custom widget shown as the item; the item owns it.
    explicit BarButtonItem(QWidget* customView, QObject* parent = nullptr);
    ~BarButtonItem() override;

    static BarButtonItem* flexibleSpace(QObject* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QIcon image() const { return m_image; }
    void setImage(const QIcon& image);
    // The name of the item's action, shown when the pointer rests on it (an
    // image item has no text to show instead).
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString& toolTip);
    Style style() const { return m_style; }
    void setStyle(Style style);
    SystemItem systemItem() const { return m_systemItem; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int width() const { return m_width; } // fixed spaces and fixed-width buttons; 0 = natural
    void setWidth(int width);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    QWidget* customView() const { return m_customView; }
    void setAction(Action action) { m_action = std::move(action); }
    // The widget showing the item in a bar, if it is shown.
    QWidget* shownWidget() const { return m_shownWidget; }
    void setShownWidget(QWidget* widget) { m_shownWidget = widget; }

    bool isSpace() const;
    // The text a system item shows ("Done", "Edit", ...), else the title.
    QString displayTitle() const;

    // Performs the item's action, as a click does.
    void trigger();
    // The item whose trigger() runs now, if any: what a menu it opens is
    // shown beside.
    static BarButtonItem* triggering();

signals:
    void changed();
    void triggered();

private:
    QString m_title;
    QIcon m_image;
    QString m_toolTip;
    Style m_style = Style::Plain;
    SystemItem m_systemItem = SystemItem::None;
    bool m_enabled = true;
    int m_width = 0;
    int m_tag = 0;
    QPointer<QWidget> m_customView;
    QPointer<QWidget> m_shownWidget;
    Action m_action;

    static QPointer<BarButtonItem> s_triggering;
};

} // namespace platform
