/*
 * Keeps the whole text apart from the shown one and elides it again to the contents width whenever
 * the text, the mode or the size changes.
 */
#include "ElidingLabel.h"

namespace platform {

ElidingLabel::ElidingLabel(QWidget* parent)
    : QLabel(parent)
{
    // A minimum of 1 lets layouts shrink the label below its text's width.
    setMinimumWidth(1);
}

void ElidingLabel::setFullText(const QString& text)
{
    m_fullText = text;
    updateShownText();
}

void ElidingLabel::setElideMode(Qt::TextElideMode mode)
{
    m_mode = mode;
    updateShownText();
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateShownText();
}

void ElidingLabel::updateShownText()
{
    setText(fontMetrics().elidedText(m_fullText, m_mode, contentsRect().width()));
}

} // namespace platform
