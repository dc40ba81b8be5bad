#pragma once

#include <QPointer>
#include <QRect>
#include <QStringList>

#include "ButtonChoice.h"
#include "DelegatePointer.h"

class QMenu;
class QWidgetAction;
class QWidget;

namespace platform {

class ActionSheet;
class BarButtonItem;

class ActionSheetDelegate
{
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet* actionSheet, int buttonIndex) = 0;
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet* actionSheet, int buttonIndex) { }
};

// A list of choices popped up beside the control that asked for it, shown
// without blocking. Indices: the destructive button first (when given), then
// the others, then cancel. The cancel row is shown on the phone layout; on
// the tablet layout, as there, closing the sheet without a choice answers
// the cancel index. The sheet deletes itself after it is dismissed.
class ActionSheet : public ButtonChoice
{
    Q_OBJECT
public:
    ActionSheet(const QString& title, ActionSheetDelegate* delegate, const QString& cancelButtonTitle,
        const QString& destructiveButtonTitle, const QStringList& otherButtonTitles = {},
        QObject* parent = nullptr);
    ~ActionSheet() override;

    ActionSheetDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(ActionSheetDelegate* delegate) { m_delegate = delegate; }
    int destructiveButtonIndex() const { return m_destructiveButtonIndex; }
    int firstOtherButtonIndex() const;

    void showInView(QWidget* view);
    void showFromBarButtonItem(BarButtonItem* item);
    void showFromRect(const QRect& rect, QWidget* view);

    static QList<ActionSheet*> visibleSheets();

protected:
    void display() override;
    void hideDisplay() override;
    void notifyClicked(int index) override;
    void notifyDismissed(int index) override;

private:
    // The title line at the top of the menu.
    QWidgetAction* titleAction(QMenu* menu) const;

    DelegatePointer<ActionSheetDelegate> m_delegate;
    int m_destructiveButtonIndex = -1;
    QPointer<QWidget> m_anchorWidget;
    QRect m_anchorRect;
    QPointer<QMenu> m_menu;
    bool m_choosing = false;
};

} // namespace platform
