/*
 * Builds a popup frame that stacks a title label, an optional content view and a default Done
 * button, and places it near a view, a bar button item or the mouse pointer. Each way of showing
 * funnels into popUpAt, which sizes the frame and keeps it inside the screen and the owner window,
 * first by its own size and again by its frame once shown. Every hide, whether from Done,
 * dismiss() or the popup closing on a click elsewhere, emits dismissed().
 */
#include "PopupSheet.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Application.h"
#include "BarButtonItem.h"
#include "Window.h"

namespace platform {

PopupSheet::PopupSheet(const QString& title, const QString& doneButtonTitle, QWidget* parent)
    : QFrame(parent ? parent : static_cast<QWidget*>(Application::shared().mainWindow()), Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_titleLabel = new QLabel(title.trimmed(), this);
    m_titleLabel->setVisible(!title.trimmed().isEmpty());
    m_layout->addWidget(m_titleLabel);
    m_doneButton = new QPushButton(doneButtonTitle, this);
    m_doneButton->setDefault(true);
    m_layout->addWidget(m_doneButton);
    connect(m_doneButton, &QPushButton::clicked, this, &PopupSheet::dismiss);
}

void PopupSheet::setContentView(QWidget* view)
{
    // The previous view is deleted later, not at once. Layout index 1 puts the new view between
    // the title label (0) and the Done button.
    if (m_contentView)
        m_contentView->deleteLater();
    m_contentView = view;
    if (view)
        m_layout->insertWidget(1, view);
}

void PopupSheet::showInView(QWidget* view)
{
    // Without a view to centre on, the sheet opens at the mouse pointer.
    if (!view) {
        popUpAt(QCursor::pos());
        return;
    }
    // The size must be current before half of it is taken off the view's centre.
    adjustSize();
    const QPoint centre = view->mapToGlobal(view->rect().center());
    popUpAt(centre - QPoint(width() / 2, height() / 2));
}

void PopupSheet::showFromBarButtonItem(BarButtonItem* item)
{
    QWidget* anchor = item ? item->shownWidget() : nullptr;
    if (!anchor || !anchor->isVisible()) {
        showInView(parentWidget());
        return;
    }
    adjustSize();
    // Above the item when there is room (the bars sit at the bottom).
    QPoint at = anchor->mapToGlobal(QPoint(0, 0)) - QPoint(0, height());
    // When the space above would run off the screen's top, the sheet goes just below the item
    // instead.
    if (at.y() < 0)
        at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    popUpAt(at);
}

void PopupSheet::popUpAt(const QPoint& globalPosition)
{
    adjustSize();
    QPoint at = globalPosition;
    // Inside the window it belongs to, and inside the screen.
    QRect bounds;
    if (const QScreen* screen = QGuiApplication::screenAt(globalPosition))
        bounds = screen->availableGeometry();
    if (const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect window(owner->mapToGlobal(QPoint(0, 0)), owner->size());
        bounds = bounds.isNull() ? window : bounds.intersected(window);
    }
    // Clamps the top-left so the whole size fits, e.g. bounds x 0..1919 and a width of 300 turn a
    // wanted x of 1800 into 1620. qMax pins a sheet wider than the bounds to their left edge.
    // Empty bounds leave the point as it is.
    const auto clamp = [&](const QPoint& wanted, const QSize& size) {
        if (bounds.isEmpty())
            return wanted;
        return QPoint(
            qBound(bounds.left(), wanted.x(), qMax(bounds.left(), bounds.right() + 1 - size.width())),
            qBound(bounds.top(), wanted.y(), qMax(bounds.top(), bounds.bottom() + 1 - size.height())));
    };
    move(clamp(at, size()));
    show();
    // Shown, it has its final size and frame.
    const QRect frame = frameGeometry();
    const QPoint inside = clamp(frame.topLeft(), frame.size());
    if (inside != frame.topLeft())
        move(pos() + inside - frame.topLeft());
}

void PopupSheet::dismiss()
{
    // Hiding runs hideEvent, which emits dismissed().
    if (isVisible())
        hide();
}

void PopupSheet::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit dismissed();
}

} // namespace platform
