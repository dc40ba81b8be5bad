/*
 * Keeps one process-wide Theme and turns its colours into the application's Fusion style and
 * palette, so the theme's fields must be filled in before apply() runs for them to show.
 */
#include "Theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace platform {

Theme& Theme::current()
{
    // A function-local static, made on the first call; every call returns the same object, which
    // callers may change in place.
    static Theme theme;
    return theme;
}

void Theme::apply()
{
    const Theme& theme = current();
    // If the Fusion style cannot be created, the current style stays and only the palette below is
    // set.
    if (auto* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);

    // Starts from a default palette, so any role not set here keeps Qt's default colour.
    QPalette palette;
    palette.setColor(QPalette::Window, theme.backgroundColor);
    palette.setColor(QPalette::WindowText, theme.textColor);
    palette.setColor(QPalette::Base, theme.backgroundColor);
    palette.setColor(QPalette::AlternateBase, theme.separatorColor);
    palette.setColor(QPalette::Text, theme.textColor);
    palette.setColor(QPalette::Button, theme.separatorColor);
    palette.setColor(QPalette::ButtonText, theme.textColor);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, theme.tintColor);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, theme.barTintColor);
    palette.setColor(QPalette::ToolTipText, theme.barTextColor);
    palette.setColor(QPalette::PlaceholderText, theme.textColor.darker(160));
    palette.setColor(QPalette::Link, theme.tintColor);
    palette.setColor(QPalette::Mid, theme.separatorColor);
    // Disabled text in these three roles is the text colour with its value divided by 1.8: white's
    // 255 becomes about 142.
    palette.setColor(QPalette::Disabled, QPalette::Text, theme.textColor.darker(180));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, theme.textColor.darker(180));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, theme.textColor.darker(180));
    QApplication::setPalette(palette);
}

} // namespace platform
