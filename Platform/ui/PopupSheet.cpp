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
    if (m_contentView)
        m_contentView->deleteLater();
    m_contentView = view;
    if (view)
        m_layout->insertWidget(1, view);
}

void PopupSheet::showInView(QWidget* view)
{
    if (!view) {
        popUpAt(QCursor::pos());
        return;
    }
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
    if (at.y() < 0)
        at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    popUpAt(at);
}

void PopupSheet::popUpAt(const QPoint& globalPosition)
{
    adjustSize();
    QPoint at = globalPosition;
    if (const QScreen* screen = QGuiApplication::screenAt(globalPosition)) {
        const QRect available = screen->availableGeometry();
        at.setX(qBound(available.left(), at.x(), qMax(available.left(), available.right() - width())));
        at.setY(qBound(available.top(), at.y(), qMax(available.top(), available.bottom() - height())));
    }
    move(at);
    show();
}

void PopupSheet::dismiss()
{
    if (isVisible())
        hide();
}

void PopupSheet::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit dismissed();
}

} // namespace platform
