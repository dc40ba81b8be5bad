/*
 * A hidden notice strip. setCut(true) fills in the listing bound in the user's locale and brings
 * the strip in front of its siblings. heightAbove lets the list reserve room for it only while it
 * is shown.
 */
#include "ListingCutNotice.h"

#include <QLocale>

#include "core/Localization.h"
#include "services/CloudItem.h"

ListingCutNotice::ListingCutNotice(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("listingCutNotice"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setMargin(8);
    // Dark text on a pale yellow strip, readable on every theme.
    setStyleSheet(QStringLiteral("QLabel { background: #fff4c2; color: #3d3200; }"));
    hide();
}

void ListingCutNotice::setCut(bool cut)
{
    if (cut) {
        setText(
            localized("This list is incomplete: only the first %@ items are shown.")
                .replace(QStringLiteral("%@"), QLocale().toString(platform::CloudDecoders::listingBound())));
        raise();
    }
    setVisible(cut);
}

int ListingCutNotice::heightAbove(int width) const
{
    return isHidden() ? 0 : heightForWidth(width);
}
