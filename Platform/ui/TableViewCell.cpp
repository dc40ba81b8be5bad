/*
 * Builds a table row out of stacked child views: a background, a tinted selected background shown
 * only while selected, a content view holding an image label and two text labels, and at the right
 * edge either a built-in accessory label or a widget the caller supplies. Each setter that changes
 * a part ends in layoutSubviews(), which by default runs layoutBase() to place the parts from the
 * cell's current size and style. A left press followed by a release inside the cell emits
 * tapped(), and so does Return, Enter or Space on a focused cell. A focus frame is made on the
 * first focus-in and hidden on focus-out.
 */
#include "TableViewCell.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "Theme.h"

namespace platform {

namespace {
constexpr int kMargin = 10;
// Width of the built-in accessory mark; together with one margin it makes the 30-pixel column
// taken from the content view when an accessory type is set.
constexpr int kAccessoryWidth = 20;
} // namespace

TableViewCell::TableViewCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : View(parent)
    , m_style(style)
    , m_reuseIdentifier(reuseIdentifier)
{
    // Starts at 320 by the default height, so the first layoutBase() works on a non-empty
    // rectangle.
    resize(320, kDefaultHeight);
    auto* background = new View(this);
    m_backgroundView = background;
    auto* selected = new View(this);
    selected->setBackgroundColor(Theme::current().tintColor);
    selected->hide();
    m_selectedBackgroundView = selected;
    m_contentView = new View(this);
    m_contentView->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_imageView = new QLabel(m_contentView);
    m_imageView->hide();
    m_textLabel = new QLabel(m_contentView);
    m_detailTextLabel = new QLabel(m_contentView);
    // Default style lays out only the text label; the other styles also place the detail label.
    m_detailTextLabel->setVisible(style != Style::Default);
    m_accessoryView = new QLabel(this);
    m_accessoryView->setAlignment(Qt::AlignCenter);
    m_accessoryView->hide();
    for (QLabel* label : {m_textLabel, m_detailTextLabel}) {
        // Inside an item view the labels would take the view's Base
        // background role and so draw in its Text colour: keep them on the
        // colour the cell sets.
        label->setForegroundRole(QPalette::WindowText);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Theme::current().textColor);
        label->setPalette(pal);
    }
    layoutBase();
}

void TableViewCell::setBackgroundView(QWidget* view)
{
    // Setting the same view again returns early, which keeps the view from being deleted below and
    // then stored.
    if (m_backgroundView == view)
        return;
    // The previous background is deleted, so the cell owns each view handed in; null leaves the
    // cell with no background.
    delete m_backgroundView;
    m_backgroundView = view;
    if (view) {
        view->setParent(this);
        view->lower();
        view->show();
    }
    layoutSubviews();
}

void TableViewCell::setSelectedBackgroundView(QWidget* view)
{
    if (m_selectedBackgroundView == view)
        return;
    delete m_selectedBackgroundView;
    m_selectedBackgroundView = view;
    if (view) {
        view->setParent(this);
        // Shown at once if the cell is already selected, and stacked under the content view so the
        // labels draw over it.
        view->setVisible(m_selected);
        view->stackUnder(m_contentView);
    }
    layoutSubviews();
}

// The animated flag is ignored; the selected background shows only while selected and when the
// selection style is not None.
void TableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setVisible(selected && m_selectionStyle != SelectionStyle::None);
    update();
}

void TableViewCell::setEditing(bool editing, bool)
{
    m_editing = editing;
    layoutSubviews();
}

void TableViewCell::setAccessoryView(QWidget* view)
{
    if (m_customAccessoryView == view)
        return;
    // The previous custom accessory is deleted; while one is set, the built-in accessory label
    // stays hidden.
    delete m_customAccessoryView;
    m_customAccessoryView = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    layoutSubviews();
}

void TableViewCell::setUserInteractionEnabled(bool enabled)
{
    m_userInteractionEnabled = enabled;
    // Disabling makes the whole cell transparent to the mouse, so clicks reach the widget beneath;
    // keys still arrive, but Return and Space then do nothing.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void TableViewCell::setNeedsLayout()
{
    layoutSubviews();
}

void TableViewCell::layoutSubviews()
{
    layoutBase();
}

void TableViewCell::layoutBase()
{
    const QRect bounds = rect();
    if (m_backgroundView)
        m_backgroundView->setGeometry(bounds);
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setGeometry(bounds);
    // Example: a 320-wide cell with DisclosureIndicator gives a 290-wide content view and the
    // mark's label at x 290, 20 wide; a custom view instead takes exactly its own width, with no
    // margin.
    int accessory = m_accessoryType == AccessoryType::None ? 0 : kAccessoryWidth + kMargin;
    if (m_customAccessoryView) {
        const QSize size = m_customAccessoryView->size();
        accessory = size.width();
        m_customAccessoryView->move(bounds.width() - size.width(), (bounds.height() - size.height()) / 2);
        m_customAccessoryView->raise();
    }
    m_accessoryView->setVisible(!m_customAccessoryView && m_accessoryType != AccessoryType::None);
    m_contentView->setGeometry(0, 0, bounds.width() - accessory, bounds.height());
    m_accessoryView->setGeometry(bounds.width() - accessory, 0, kAccessoryWidth, bounds.height());

    const QRect content = m_contentView->rect();
    int x = kMargin;
    // The image shows only when its pixmap is set, and it pushes the labels right: a 32-pixel
    // image sits at x 10, and the text starts at 52.
    const bool hasImage = m_imageView->pixmap().isNull() == false;
    m_imageView->setVisible(hasImage);
    if (hasImage) {
        const QSize size = m_imageView->pixmap().deviceIndependentSize().toSize();
        m_imageView->setGeometry(x, (content.height() - size.height()) / 2, size.width(), size.height());
        x += size.width() + kMargin;
    }
    // Example: a 290-wide content view with no image leaves 290 - 10 - 10 = 270; the width is
    // clamped at zero for very narrow cells.
    const int textWidth = qMax(0, content.width() - x - kMargin);
    switch (m_style) {
    case Style::Default:
        m_textLabel->setGeometry(x, 0, textWidth, content.height());
        break;
    case Style::Subtitle:
        // Subtitle splits the height: the title fills the top half from 2 pixels down, and the
        // detail fills the bottom half, ending 2 pixels short.
        m_textLabel->setGeometry(x, 2, textWidth, content.height() / 2);
        m_detailTextLabel->setGeometry(x, content.height() / 2, textWidth, content.height() / 2 - 2);
        break;
    case Style::Value1:
    // Both value styles share one layout: two halves side by side with the detail right-aligned;
    // an odd width gives the extra pixel to the detail (271 gives 135 and 136).
    case Style::Value2: {
        const int half = textWidth / 2;
        m_textLabel->setGeometry(x, 0, half, content.height());
        m_detailTextLabel->setGeometry(x + half, 0, textWidth - half, content.height());
        m_detailTextLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    }
}

void TableViewCell::mousePressEvent(QMouseEvent* event)
{
    // Only a left-button press arms a tap; accepting the event keeps the press from reaching the
    // parent.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TableViewCell::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside the cell, so dragging off cancels the tap; the flag is cleared
    // either way.
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit tapped();
}

void TableViewCell::keyPressEvent(QKeyEvent* event)
{
    // Keypad Enter carries KeypadModifier, which is allowed; with Shift, Ctrl or any other
    // modifier the key goes on to View.
    const int key = event->key();
    // Only the cell's own keys: a field in it passes Return on after using it.
    if (hasFocus() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
        && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // The key is consumed even when interaction is disabled, so it neither taps nor reaches
        // View.
        if (m_userInteractionEnabled)
            emit tapped();
        return;
    }
    View::keyPressEvent(event);
}

void TableViewCell::focusInEvent(QFocusEvent* event)
{
    View::focusInEvent(event);
    // Above the cell's own views, letting the clicks through.
    if (!m_focusFrame) {
        // The ID selector in the style sheet matches only this frame, so the border does not apply
        // to the cell's other children.
        m_focusFrame = new QWidget(this);
        m_focusFrame->setObjectName(QStringLiteral("cellFocus"));
        m_focusFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_focusFrame->setAttribute(Qt::WA_StyledBackground);
        m_focusFrame->setStyleSheet(
            QStringLiteral("#cellFocus { border: 2px solid %1; background: transparent; }")
                .arg(Theme::current().tintColor.name()));
    }
    // Resized on each focus-in, since the cell may have changed size since the frame was made.
    m_focusFrame->setGeometry(rect());
    m_focusFrame->show();
    m_focusFrame->raise();
}

void TableViewCell::focusOutEvent(QFocusEvent* event)
{
    View::focusOutEvent(event);
    // Hidden, not deleted, so the next focus-in reuses it.
    if (m_focusFrame)
        m_focusFrame->hide();
}

} // namespace platform
