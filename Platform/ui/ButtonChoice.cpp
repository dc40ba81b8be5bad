/*
 * Base of alerts and action sheets. A subclass calls requestShow(), which displays at once when
 * the main window is visible, else on mainWindowShown; while displayed the choice sits in s_shown,
 * in display order. A click, or dismissWithClickedButtonIndex(), runs finish() at most once:
 * clicked signal, bound action, notifyClicked, hiding, notifyDismissed, dismissed signal, then
 * deferred deletion.
 */
#include "ButtonChoice.h"

#include "Application.h"
#include "Window.h"

namespace platform {

// QPointers in show order; the destructor removes the entry.
QList<QPointer<ButtonChoice>> ButtonChoice::s_shown;

ButtonChoice::ButtonChoice(const QString& title, QObject* parent)
    : QObject(parent)
    , m_title(title)
{
}

ButtonChoice::~ButtonChoice()
{
    s_shown.removeAll(this);
}

int ButtonChoice::addButtonWithTitle(const QString& title)
{
    m_buttonTitles.append(title);
    // Indexes count from 0 in the order buttons are added.
    return int(m_buttonTitles.size()) - 1;
}

void ButtonChoice::setButtonAction(int index, QObject* receiver, std::function<void()> action)
{
    // A second action for the same index replaces the first.
    m_actions.insert(index, {receiver, std::move(action)});
}

void ButtonChoice::clearButtonActions()
{
    m_actions.clear();
}

QString ButtonChoice::buttonTitleAtIndex(int index) const
{
    return m_buttonTitles.value(index);
}

void ButtonChoice::requestShow()
{
    // A choice is shown at most once and never after it has finished.
    if (m_displayed || m_pending || m_finished)
        return;
    Window* window = Application::shared().mainWindow();
    if (window && window->isVisible()) {
        showNow();
        return;
    }
    m_pending = true;
    connect(&Application::shared(), &Application::mainWindowShown, this, [this] {
        if (!m_pending)
            return;
        m_pending = false;
        // Disconnecting keeps later window shows from reaching the lambda.
        disconnect(&Application::shared(), &Application::mainWindowShown, this, nullptr);
        showNow();
    });
}

void ButtonChoice::showNow()
{
    m_displayed = true;
    // Remove then append moves the choice to the end of the order.
    s_shown.removeAll(this);
    s_shown.append(this);
    display();
}

bool ButtonChoice::pressButton(const QString& title)
{
    const int index = int(m_buttonTitles.indexOf(title));
    // A pending choice, not yet displayed, cannot be pressed.
    if (index < 0 || !m_displayed)
        return false;
    dismissWithClickedButtonIndex(index);
    return true;
}

void ButtonChoice::dismissWithClickedButtonIndex(int index, bool)
{
    if (m_finished)
        return;
    finish(index);
}

void ButtonChoice::finish(int index)
{
    m_finished = true;
    m_pending = false;
    emit clicked(index);
    // An index with no action yields an empty entry and nothing runs; the map is cleared before
    // the action runs.
    const ButtonAction answer = m_actions.value(index);
    m_actions.clear();
    if (answer.receiver && answer.action)
        answer.action();
    notifyClicked(index);
    if (m_displayed)
        hideDisplay();
    m_displayed = false;
    s_shown.removeAll(this);
    notifyDismissed(index);
    emit dismissed(index);
    // Deferred deletion leaves the choice usable by receivers of the signals just emitted.
    deleteLater();
}

} // namespace platform
