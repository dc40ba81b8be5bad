#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QPointer>

#include "ui/SegmentedControl.h"

// The colour palette of the editors: eight segments of text or brush colours
// (mode 0) or of background colours (mode 1). A chosen colour is handed to
// the delegate's colour-changed operation; other listeners may connect to
// valueChanged() as usual.
class ColorPaletteView : public platform::SegmentedControl
{
    Q_OBJECT
public:
    using ColorChangedSelector = std::function<void(const QColor& color)>;

    explicit ColorPaletteView(QWidget* parent = nullptr);

    int colorMode() const { return m_colorMode; }
    void setColorMode(int mode);

    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    ColorChangedSelector colorChangedSelector() const { return m_colorChangedSelector; }
    void setColorChangedSelector(ColorChangedSelector selector)
    {
        m_colorChangedSelector = std::move(selector);
    }

    // The colour of a segment in a mode (1: background colours, any other
    // value: foreground colours); none outside 0 to 7.
    static std::optional<QColor> colorForSegment(int mode, int segment);

private:
    void segmentChanged();
    void insertSegments(int mode);

    int m_colorMode = 0;
    QPointer<QObject> m_delegate;
    ColorChangedSelector m_colorChangedSelector;
};
