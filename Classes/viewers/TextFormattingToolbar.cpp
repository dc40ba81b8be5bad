/*
 * Builds a bar of formatting buttons (bold, italic, underline, alignment, text and highlight
 * colour, font) plus a one-segment Hide control near its right edge. Each button click goes
 * through forward() to a selector stored on the toolbar, and reaches it only when a delegate and
 * that selector are both set. The alignment item is kept out of formattingItems() and is inserted
 * back by shownItems(), which setItems() uses at construction and in setShowFormattingOptions().
 * The Hide control is placed by absolute geometry from the bar's width, so it is placed again on
 * every resize.
 */
#include "TextFormattingToolbar.h"

#include "core/Localization.h"
#include "foundation/LivePointers.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/SegmentedControl.h"

namespace {
// The Hide button's frame: 50 x 30 points, 10 points from the right edge.
constexpr int kHideWidth = 50;
constexpr int kHideHeight = 30;
// Counted from the right edge to the button's left side: 60 minus the 50-point width leaves the
// 10-point gap.
constexpr int kHideRightInset = 60;
constexpr int kHideTop = 7;
constexpr int kBarGrey = 0xf4;
} // namespace

TextFormattingToolbar::TextFormattingToolbar(QWidget* parent)
    : platform::Toolbar(parent)
{
    // Made in this order; alignment is kept out of the formatting items.
    m_boldBarButtonItem = makeItem("bold", "Bold", &TextFormattingToolbar::m_boldClickedSelector);
    m_formattingItems.append(m_boldBarButtonItem);
    m_italicBarButtonItem = makeItem("italic", "Italic", &TextFormattingToolbar::m_italicClickedSelector);
    m_formattingItems.append(m_italicBarButtonItem);
    m_underlineBarButtonItem
        = makeItem("underline", "Underline", &TextFormattingToolbar::m_underlineClickedSelector);
    m_formattingItems.append(m_underlineBarButtonItem);
    m_alignBarButtonItem
        = makeItem("alignTextLeft", "Alignment", &TextFormattingToolbar::m_alignClickedSelector);
    m_foregroundColorBarButtonItem
        = makeItem("foreground", "Text Color", &TextFormattingToolbar::m_foregroundColorClickedSelector);
    m_formattingItems.append(m_foregroundColorBarButtonItem);
    m_backgroundColorBarButtonItem
        = makeItem("background", "Highlight Color", &TextFormattingToolbar::m_backgroundColorClickedSelector);
    m_formattingItems.append(m_backgroundColorBarButtonItem);
    m_fontBarButtonItem = makeItem("t", "Font", &TextFormattingToolbar::m_fontClickedSelector);
    m_formattingItems.append(m_fontBarButtonItem);
    setItems(shownItems());

    m_hideButton = new platform::SegmentedControl(this);
    m_hideButton->insertSegmentWithTitle(Localization::localizedString(QStringLiteral("Hide")), 0);
    m_hideButton->setMomentary(true);
    // The Hide control starts hidden.
    m_hideButton->hide();
    connect(
        m_hideButton, &platform::SegmentedControl::valueChanged, this, &TextFormattingToolbar::hideClicked);
    placeHideButton();
    // Black items on the platform's light bar (not the app's dark bars).
    setBarTintColor(QColor(kBarGrey, kBarGrey, kBarGrey));
    setTintColor(Qt::black);
}

platform::BarButtonItem* TextFormattingToolbar::makeItem(
    const char* image, const char* name, ItemSelector TextFormattingToolbar::*selector)
{
    auto* item = new platform::BarButtonItem(
        platform::Image::icon(QLatin1String(image)), platform::BarButtonItem::Style::Plain,
        [this, selector](platform::BarButtonItem* sender) { forward(this->*selector, sender); }, this);
    item->setToolTip(Localization::localizedString(QLatin1String(name)));
    return item;
}

QList<platform::BarButtonItem*> TextFormattingToolbar::formattingItems() const
{
    return platform::livePointers(m_formattingItems);
}

QList<platform::BarButtonItem*> TextFormattingToolbar::shownItems() const
{
    // The alignment item is shown too (after underline), so that paragraphs
    // can be aligned at all.
    QList<platform::BarButtonItem*> items = formattingItems();
    // qMin keeps the index valid when formattingItems() returns fewer than three items; then
    // alignment is appended at the end instead.
    items.insert(qMin<qsizetype>(3, items.size()), m_alignBarButtonItem);
    return items;
}

void TextFormattingToolbar::setShowFormattingOptions(bool show)
{
    m_showFormattingOptions = show;
    // Hiding the options empties the bar's items; the Hide control is a child widget and is not
    // touched here.
    setItems(show ? shownItems() : QList<platform::BarButtonItem*>());
}

void TextFormattingToolbar::forward(const ItemSelector& selector, platform::BarButtonItem* item)
{
    // With no delegate or an empty selector, a click does nothing.
    if (m_delegate && selector)
        selector(item);
}

void TextFormattingToolbar::hideClicked()
{
    if (m_delegate && m_hideClickedSelector)
        m_hideClickedSelector(this);
}

void TextFormattingToolbar::resizeEvent(QResizeEvent* event)
{
    platform::Toolbar::resizeEvent(event);
    placeHideButton();
}

void TextFormattingToolbar::placeHideButton()
{
    m_hideButton->setGeometry(width() - kHideRightInset, kHideTop, kHideWidth, kHideHeight);
    // Raised so the toolbar's own items never cover it.
    m_hideButton->raise();
}
