#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "BarButtonItem.h"

namespace platform {

// What a screen shows in the navigation bar while it is on top: the prompt
// line, the title (or a title view), left and right items, and how the back
// button looks for the screen pushed over it.
class NavigationItem : public QObject
{
    Q_OBJECT
public:
    explicit NavigationItem(QObject* parent = nullptr);
    ~NavigationItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString prompt() const { return m_prompt; } // null or empty: no prompt line
    void setPrompt(const QString& prompt);
    // Whether the bar keeps the prompt line's room while there is no prompt,
    // so that a prompt coming or going moves nothing below the bar.
    bool keepsPromptLine() const { return m_keepsPromptLine; }
    void setKeepsPromptLine(bool keeps);
    // The item owns its title view; a bar shows it while the item is on top.
    QWidget* titleView() const { return m_titleView; }
    void setTitleView(QWidget* view); // deletes the view it replaces

    QList<BarButtonItem*> leftBarButtonItems() const;
    BarButtonItem* leftBarButtonItem() const;
    void setLeftBarButtonItem(BarButtonItem* item, bool animated = false);
    void setLeftBarButtonItems(const QList<BarButtonItem*>& items, bool animated = false);
    QList<BarButtonItem*> rightBarButtonItems() const;
    BarButtonItem* rightBarButtonItem() const;
    void setRightBarButtonItem(BarButtonItem* item, bool animated = false);
    void setRightBarButtonItems(const QList<BarButtonItem*>& items, bool animated = false);

    // The item shown as back button when another screen is pushed over this one.
    BarButtonItem* backBarButtonItem() const { return m_backBarButtonItem; }
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);
    // Whether the back button stays beside left items.
    bool leftItemsSupplementBackButton() const { return m_leftItemsSupplementBackButton; }
    // The item the Escape key presses while the item is on top (a Done or a
    // screen's own back item); none: Escape does what the back button does.
    BarButtonItem* escapeItem() const { return m_escapeItem; }
    void setEscapeItem(BarButtonItem* item) { m_escapeItem = item; }

signals:
    void changed();

private:
    void adopt(const QList<BarButtonItem*>& items);

    QString m_title;
    QString m_prompt;
    QPointer<QWidget> m_titleView;
    QList<QPointer<BarButtonItem>> m_left;
    QList<QPointer<BarButtonItem>> m_right;
    QPointer<BarButtonItem> m_backBarButtonItem;
    bool m_hidesBackButton = false;
    bool m_keepsPromptLine = false;
    QPointer<BarButtonItem> m_escapeItem;
    bool m_leftItemsSupplementBackButton = false;
};

} // namespace platform
