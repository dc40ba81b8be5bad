/*
 * Builds an eight-segment colour picker on a segmented control. Each segment shows an icon and
 * maps by its index to a colour in one of two parallel tables: foreground (mode 0) or background
 * (mode 1). setColorMode() rebuilds the segments with that mode's icons. A selection change looks
 * up the colour for the current mode and passes it to the stored callback.
 */
#include "ColorPaletteView.h"

#include <array>

#include "ui/Image.h"

namespace {
constexpr int kSegments = 8;

// The image tables and the colour tables are indexed by the same segment number, so their orders
// must stay aligned: segment 2 is the third entry in each.
const std::array<const char*, kSegments> kForegroundImages
    = {"black", "white", "red", "orange", "yellow", "green", "cyan", "blue"};
const std::array<const char*, kSegments> kBackgroundImages = {"whiteBackground", "black", "redBackground",
    "orangeBackground", "yellowBackground", "greenBackground", "cyanBackground", "blueBackground"};

// A function-local static, so the table is built once, on the first call, and shared by every
// palette.
const std::array<QColor, kSegments>& foregroundColors()
{
    static const std::array<QColor, kSegments> colors = {QColor::fromRgbF(0, 0, 0), QColor::fromRgbF(1, 1, 1),
        QColor::fromRgbF(1, 0, 0), QColor::fromRgbF(1, 0.5f, 0), QColor::fromRgbF(1, 1, 0),
        QColor::fromRgbF(0, 1, 0), QColor::fromRgbF(0, 1, 1), QColor::fromRgbF(0, 0, 1)};
    return colors;
}

const std::array<QColor, kSegments>& backgroundColors()
{
    static const std::array<QColor, kSegments> colors = {QColor::fromRgbF(1, 1, 1), QColor::fromRgbF(0, 0, 0),
        QColor::fromRgbF(0.97f, 0.59f, 0.48f), QColor::fromRgbF(0.99f, 0.78f, 0.54f),
        QColor::fromRgbF(1.0f, 0.97f, 0.6f), QColor::fromRgbF(0.51f, 0.79f, 0.61f),
        QColor::fromRgbF(0.43f, 0.81f, 0.97f), QColor::fromRgbF(0.52f, 0.58f, 0.79f)};
    return colors;
}
} // namespace

ColorPaletteView::ColorPaletteView(QWidget* parent)
    : platform::SegmentedControl(parent)
{
    for (int i = 0; i < kSegments; ++i)
        insertSegmentWithImage(platform::Image::icon(QLatin1String(kForegroundImages[i])), i, false);
    setTintColorForSegment(0, foregroundColors()[0]);
    setTintColorForSegment(1, foregroundColors()[1]);
    connect(this, &platform::SegmentedControl::valueChanged, this, &ColorPaletteView::segmentChanged);
}

void ColorPaletteView::setColorMode(int mode)
{
    m_colorMode = mode;
    // The old segments are removed before the new set is inserted at indexes 0 to 7, so the
    // control never holds more than eight.
    removeAllSegments();
    insertSegments(mode);
    // Each segment keeps the tint of the foreground colour in both modes.
    for (int i = 0; i < kSegments; ++i)
        setTintColorForSegment(i, foregroundColors()[i]);
}

void ColorPaletteView::insertSegments(int mode)
{
    const auto& images = mode == 1 ? kBackgroundImages : kForegroundImages;
    for (int i = 0; i < kSegments; ++i)
        insertSegmentWithImage(platform::Image::icon(QLatin1String(images[i])), i, false);
}

std::optional<QColor> ColorPaletteView::colorForSegment(int mode, int segment)
{
    if (segment < 0 || segment >= kSegments)
        return std::nullopt;
    return mode == 1 ? backgroundColors()[segment] : foregroundColors()[segment];
}

void ColorPaletteView::segmentChanged()
{
    const int index = selectedSegmentIndex();
    // An index of -1 means no segment is selected, so there is no colour to report.
    if (index == -1)
        return;
    const std::optional<QColor> color = colorForSegment(m_colorMode != 0 ? 1 : 0, index);
    // The callback runs only when a delegate is also set. The delegate is held by a QPointer, so a
    // destroyed delegate reads as null and the callback is skipped.
    if (!color || !m_delegate || !m_colorChangedSelector)
        return;
    m_colorChangedSelector(*color);
}
