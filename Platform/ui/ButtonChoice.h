#pragma once

#include <functional>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace platform {

// What alerts and action sheets share: titled buttons by index, a cancel
// index, being shown without blocking, and waiting for the main window when
// asked to show before it is up. A choice deletes itself once dismissed.
class ButtonChoice : public QObject
{
    Q_OBJECT
public:
    explicit ButtonChoice(const QString& title, QObject* parent = nullptr);
    ~ButtonChoice() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    int addButtonWithTitle(const QString& title); // answers the new button's index
    // Binds the answer to the object that asked: `action` runs on the main
    // thread when the button at `index` is chosen, before the delegate hears
    // of it, unless `receiver` is gone by then.
    void setButtonAction(int index, QObject* receiver, std::function<void()> action);
    // Forgets every button action: the choice then goes unanswered.
    void clearButtonActions();
    QString buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return int(m_buttonTitles.size()); }
    int cancelButtonIndex() const { return m_cancelButtonIndex; }
    void setCancelButtonIndex(int index) { m_cancelButtonIndex = index; }

    bool isVisible() const { return m_displayed; }
    // Waiting for the main window to come up.
    bool isPending() const { return m_pending; }

    // Acts as a click on the button with this title; false when there is none
    // or the choice is not on screen.
    bool pressButton(const QString& title);
    // Closes the choice as if the button at `index` was clicked.
    void dismissWithClickedButtonIndex(int index, bool animated = false);

signals:
    void clicked(int index);
    void dismissed(int index);

protected:
    // Shows now when the main window is up, else when it comes up.
    void requestShow();
    virtual void display() = 0;
    virtual void hideDisplay() = 0;
    // Tells the delegate, before the choice goes away.
    virtual void notifyClicked(int index) = 0;
    virtual void notifyDismissed(int index) { }
    // The visible choices of the given kind, in the order they were shown.
    template <class T> static QList<T*> visible()
    {
        QList<T*> result;
        for (const auto& choice : s_shown) {
            if (auto* typed = qobject_cast<T*>(choice.data()); typed && typed->m_displayed)
                result.append(typed);
        }
        return result;
    }

    QStringList m_buttonTitles;

private:
    void showNow();
    void finish(int index);

    struct ButtonAction
    {
        QPointer<QObject> receiver;
        std::function<void()> action;
    };

    static QList<QPointer<ButtonChoice>> s_shown;
    QHash<int, ButtonAction> m_actions;
    QString m_title;
    int m_tag = 0;
    int m_cancelButtonIndex = -1;
    bool m_displayed = false;
    bool m_pending = false;
    bool m_finished = false;
};

} // namespace platform
