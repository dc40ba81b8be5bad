/*
 * Shows an alert as a window-modal dialog over the main window, built afresh each time display
 * runs. Only one dialog is on screen at a time: an alert displayed while another one shows waits
 * in the static s_waiting queue, and hiding a shown alert presents the first waiting alert that
 * still has a dialog. Escape goes through AlertDialog::reject, which answers the cancel index and,
 * without a cancel button, does nothing.
 */
#include "AlertView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Application.h"
#include "Window.h"

namespace platform {

QList<QPointer<AlertView>> AlertView::s_waiting;

namespace {
// Escape presses the cancel button; without one the alert stays.
class AlertDialog : public QDialog
{
public:
    // Set by display; reject() does not close the dialog itself, so it goes away only through the
    // dismissal this triggers.
    std::function<void()> onReject;
    using QDialog::QDialog;

    void reject() override
    {
        if (onReject)
            onReject();
    }
};
} // namespace

AlertView::AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
    const QString& cancelButtonTitle, const QStringList& otherButtonTitles, QObject* parent)
    : ButtonChoice(title, parent)
    , m_message(message)
    , m_delegate(delegate)
{
    if (!cancelButtonTitle.isNull())
        setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
    for (const QString& other : otherButtonTitles)
        addButtonWithTitle(other);
}

AlertView::~AlertView()
{
    delete m_dialog;
}

int AlertView::firstOtherButtonIndex() const
{
    if (numberOfButtons() == 0)
        return -1;
    // With cancel at 0 the first other button is 1; cancel plus one other gives 1, while cancel
    // alone gives -1 because 1 is not below the count of 1.
    const int first = cancelButtonIndex() == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

void AlertView::show()
{
    requestShow();
}

QList<AlertView*> AlertView::visibleAlerts()
{
    return visible<AlertView>();
}

void AlertView::display()
{
    auto* dialog = new AlertDialog(Application::shared().mainWindow());
    m_dialog = dialog;
    dialog->setWindowTitle(title());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->onReject = [this] {
        if (cancelButtonIndex() >= 0)
            dismissWithClickedButtonIndex(cancelButtonIndex());
    };
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(10);
    if (!title().isEmpty()) {
        auto* titleLabel = new QLabel(title(), dialog);
        titleLabel->setObjectName(QStringLiteral("alertTitle"));
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        layout->addWidget(titleLabel);
    }
    if (!m_message.isEmpty()) {
        auto* messageLabel = new QLabel(m_message, dialog);
        messageLabel->setObjectName(QStringLiteral("alertMessage"));
        messageLabel->setAlignment(Qt::AlignCenter);
        messageLabel->setWordWrap(true);
        layout->addWidget(messageLabel);
    }
    // Two buttons sit side by side, cancel first; more are stacked.
    QBoxLayout* buttons = numberOfButtons() == 2 ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                                 : static_cast<QBoxLayout*>(new QVBoxLayout);
    layout->addLayout(buttons);
    // Return answers the first other button, or the only one, unless that
    // would destroy something: then the cancel button.
    const int defaultIndex = m_destructiveButtonIndex >= 0 ? cancelButtonIndex()
        : numberOfButtons() == 1                           ? 0
                                                           : firstOtherButtonIndex();
    for (int index = 0; index < numberOfButtons(); ++index) {
        auto* button = new QPushButton(buttonTitleAtIndex(index), dialog);
        // With auto-default off, a button that gains focus does not take over Return from the
        // default button.
        button->setAutoDefault(false);
        if (index == defaultIndex && index != m_destructiveButtonIndex)
            button->setDefault(true);
        connect(button, &QPushButton::clicked, this, [this, index] { dismissWithClickedButtonIndex(index); });
        buttons->addWidget(button);
    }
    dialog->setMinimumWidth(280);
    // One alert on screen at a time: a later one waits for the one shown.
    for (AlertView* other : visibleAlerts()) {
        if (other != this && other->m_dialog && other->m_dialog->isVisible()) {
            s_waiting.append(this);
            return;
        }
    }
    presentDialog();
}

void AlertView::presentDialog()
{
    if (!m_dialog)
        return;
    // The alert takes the keys as it shows: Return, Escape and Tab are its own.
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
    // Focus goes to the default button, so Return and Tab start from it; without a default no
    // button gets focus here.
    for (QPushButton* button : m_dialog->findChildren<QPushButton*>()) {
        if (button->isDefault()) {
            button->setFocus();
            break;
        }
    }
}

void AlertView::hideDisplay()
{
    // Leaving the queue first means a dismissed waiting alert can never be shown later.
    s_waiting.removeAll(this);
    if (m_dialog) {
        const bool wasShown = m_dialog->isVisible();
        m_dialog->hide();
        m_dialog->deleteLater();
        // A dialog that never showed was only waiting, so the alert on screen keeps its place and
        // nothing new is presented.
        if (!wasShown)
            return;
    }
    // The next waiting alert shows.
    while (!s_waiting.isEmpty()) {
        // Entries whose alert or dialog is gone are dropped until one that can show is found.
        QPointer<AlertView> next = s_waiting.takeFirst();
        if (next && next->m_dialog) {
            next->presentDialog();
            return;
        }
    }
}

void AlertView::notifyClicked(int index)
{
    if (m_delegate)
        m_delegate->alertViewClickedButtonAtIndex(this, index);
}

void AlertView::notifyDismissed(int index)
{
    if (m_delegate)
        m_delegate->alertViewDidDismissWithButtonIndex(this, index);
}

} // namespace platform
