#pragma once

#include <functional>

#include <QList>
#include <QPointer>

#include "ui/Toolbar.h"

namespace platform {
class BarButtonItem;
class SegmentedControl;
} // namespace platform

// The text editor's formatting bar: bold, italic, underline, alignment, text
// colour, highlight colour and font buttons, and a "Hide" button at the
// right edge. It only forwards each tap to its
// delegate's operation for that control; a tap with no delegate or no
// operation is dropped.
class TextFormattingToolbar : public platform::Toolbar
{
    Q_OBJECT
public:
    using ItemSelector = std::function<void(platform::BarButtonItem* item)>;
    using HideSelector = std::function<void(TextFormattingToolbar* toolbar)>;

    explicit TextFormattingToolbar(QWidget* parent = nullptr);

    // Shows the formatting items and the alignment item, or no item at all
    // (the Hide button stays).
    bool showFormattingOptions() const { return m_showFormattingOptions; }
    void setShowFormattingOptions(bool show);

    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    void setBoldClickedSelector(ItemSelector selector) { m_boldClickedSelector = std::move(selector); }
    void setItalicClickedSelector(ItemSelector selector) { m_italicClickedSelector = std::move(selector); }
    void setUnderlineClickedSelector(ItemSelector selector)
    {
        m_underlineClickedSelector = std::move(selector);
    }
    void setAlignClickedSelector(ItemSelector selector) { m_alignClickedSelector = std::move(selector); }
    void setForegroundColorClickedSelector(ItemSelector selector)
    {
        m_foregroundColorClickedSelector = std::move(selector);
    }
    void setBackgroundColorClickedSelector(ItemSelector selector)
    {
        m_backgroundColorClickedSelector = std::move(selector);
    }
    void setFontClickedSelector(ItemSelector selector) { m_fontClickedSelector = std::move(selector); }
    void setHideClickedSelector(HideSelector selector) { m_hideClickedSelector = std::move(selector); }

    // Bold, italic, underline, text colour, highlight colour and font.
    QList<platform::BarButtonItem*> formattingItems() const;
    platform::BarButtonItem* boldBarButtonItem() const { return m_boldBarButtonItem; }
    platform::BarButtonItem* italicBarButtonItem() const { return m_italicBarButtonItem; }
    platform::BarButtonItem* underlineBarButtonItem() const { return m_underlineBarButtonItem; }
    platform::BarButtonItem* alignBarButtonItem() const { return m_alignBarButtonItem; }
    platform::BarButtonItem* foregroundColorBarButtonItem() const { return m_foregroundColorBarButtonItem; }
    platform::BarButtonItem* backgroundColorBarButtonItem() const { return m_backgroundColorBarButtonItem; }
    platform::BarButtonItem* fontBarButtonItem() const { return m_fontBarButtonItem; }
    platform::SegmentedControl* hideButton() const { return m_hideButton; }

    void hideClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // An image item; `name` is the localization key of its action's name, a
    // click goes to the handler the owner set in `selector`.
    platform::BarButtonItem* makeItem(
        const char* image, const char* name, ItemSelector TextFormattingToolbar::*selector);
    QList<platform::BarButtonItem*> shownItems() const;
    void forward(const ItemSelector& selector, platform::BarButtonItem* item);
    void placeHideButton();

    QList<QPointer<platform::BarButtonItem>> m_formattingItems;
    platform::BarButtonItem* m_boldBarButtonItem = nullptr;
    platform::BarButtonItem* m_italicBarButtonItem = nullptr;
    platform::BarButtonItem* m_underlineBarButtonItem = nullptr;
    platform::BarButtonItem* m_alignBarButtonItem = nullptr;
    platform::BarButtonItem* m_foregroundColorBarButtonItem = nullptr;
    platform::BarButtonItem* m_backgroundColorBarButtonItem = nullptr;
    platform::BarButtonItem* m_fontBarButtonItem = nullptr;
    platform::SegmentedControl* m_hideButton = nullptr;
    QPointer<QObject> m_delegate;
    ItemSelector m_boldClickedSelector;
    ItemSelector m_italicClickedSelector;
    ItemSelector m_underlineClickedSelector;
    ItemSelector m_alignClickedSelector;
    ItemSelector m_foregroundColorClickedSelector;
    ItemSelector m_backgroundColorClickedSelector;
    ItemSelector m_fontClickedSelector;
    HideSelector m_hideClickedSelector;
    bool m_showFormattingOptions = true;
};
