/*
 * Builds the widgets the browser's pop-up panels share: a stretched background image, a bold
 * heading, and icon buttons with a title label under the icon. Each helper parents its widgets to
 * the panel it is given, so the panel owns them. Sizes come from the panel's or the frame's size
 * at the moment of the call.
 */
#include "PanelParts.h"

#include <QLabel>
#include <QPushButton>

#include "core/Localization.h"
#include "ui/Image.h"
#include "ui/View.h"

namespace {

constexpr int kTitleHeight = 15;
constexpr int kTitleBand = 20; // below the icon, where the title sits

} // namespace

QLabel* makePanelBackground(QWidget* panel, const QString& image)
{
    auto* background = new QLabel(panel);
    background->setScaledContents(true);
    background->setPixmap(platform::Image::named(image));
    background->setGeometry(0, 0, panel->width(), panel->height());
    platform::setAutoresizingMask(background, platform::FlexibleSize);
    return background;
}

QLabel* makePanelHeading(QWidget* panel, const QString& text, const QColor& color)
{
    auto* heading = new QLabel(text, panel);
    heading->setGeometry(15, 15, panel->width() - 30, 20);
    QFont font = heading->font();
    font.setBold(true);
    font.setPixelSize(14);
    heading->setFont(font);
    heading->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return heading;
}

QPushButton* makePanelButton(QWidget* panel, const QString& title, const QString& icon, const QRect& frame,
    const QColor& titleColor, int sideInset)
{
    auto* button = new QPushButton(panel);
    button->setObjectName(title);
    button->setGeometry(frame);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // The icon is square: the smaller of the width left after both side insets and the height left
    // after the 5 at the top and the title band, never below zero. A 100 x 110 frame with inset 10
    // gives min(80, 85) = 80.
    const int side = std::max(0, std::min(frame.width() - 2 * sideInset, frame.height() - 5 - kTitleBand));
    button->setIcon(platform::Image::icon(icon));
    button->setIconSize(QSize(side, side));
    // The bottom padding keeps the icon clear of the title band.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border-image: url(:/images/plusWindowCellPro.svg) 10 10 10 "
                       "10 stretch; border-width: 10px; padding: 0; padding-bottom: %1px; }")
            .arg(kTitleBand));
    // The label is a child of the button, placed in the bottom band: in a 110 high frame it runs
    // from 90 to 105.
    auto* label = new QLabel(Localization::localizedString(title), button);
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setGeometry(0, frame.height() - kTitleBand, frame.width(), kTitleHeight);
    QFont font = label->font();
    font.setBold(true);
    font.setPixelSize(12);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(titleColor.name(QColor::HexArgb)));
    return button;
}
