/*
 * A line edit with a clear button and a leading magnifier icon that forwards every textChanged as
 * textDidChange.
 */
#include "SearchBar.h"

#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace platform {

namespace {

QIcon magnifier()
{
    // The magnifier is drawn in code: a grey circle on a 16-pixel transparent pixmap, with a
    // handle toward the bottom right corner.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(142, 142, 147), 1.6));
    painter.drawEllipse(QRectF(2, 2, 8.5, 8.5));
    painter.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    return QIcon(pixmap);
}

} // namespace

SearchBar::SearchBar(QWidget* parent)
    : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    addAction(magnifier(), QLineEdit::LeadingPosition);
    connect(this, &QLineEdit::textChanged, this, &SearchBar::textDidChange);
}

void SearchBar::resignFirstResponder()
{
    clearFocus();
}

} // namespace platform
