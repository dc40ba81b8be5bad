/*
 * Builds one panel button: a flat push button without focus, on a stretched cell background, with
 * a bold localized title label laid over its bottom band.
 */
#include "PanelButton.h"

#include <QLabel>
#include <QPushButton>

#include "Localization.h"
#include "ui/Image.h"

namespace {

constexpr int kTitleHeight = 15;
constexpr int kTitleBand = 20; // below the icon, where the title sits

} // namespace

QPushButton* makePanelButton(QWidget* panel, const QString& title, const QString& icon, const QRect& frame,
    const QColor& titleColor, int sideInset)
{
    auto* button = new QPushButton(panel);
    // The object name is the untranslated title, whatever language is shown.
    button->setObjectName(title);
    button->setGeometry(frame);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // The square icon side is the smaller of the frame width less both insets and the height less
    // 5 and the title band. For example, 100 x 90 with inset 20 gives min(60, 65) = 60.
    const int side = std::max(0, std::min(frame.width() - 2 * sideInset, frame.height() - 5 - kTitleBand));
    button->setIcon(platform::Image::icon(icon));
    button->setIconSize(QSize(side, side));
    button->setStyleSheet(
        QStringLiteral("QPushButton { border-image: url(:/images/plusWindowCellPro.svg) 10 10 10 "
                       "10 stretch; border-width: 10px; padding: 0; padding-bottom: %1px; }")
            .arg(kTitleBand));
    auto* label = new QLabel(Localization::localizedString(title), button);
    label->setObjectName(QStringLiteral("titleLabel"));
    // The label spans the full width inside the band that the bottom padding keeps free of the
    // icon.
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
