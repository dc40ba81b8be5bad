#include "EmailUseViewController.h"

#include "core/Localization.h"

namespace {

QStringList pictures()
{
    QStringList names;
    for (int n = 1; n <= 4; ++n)
        names.append(QStringLiteral("emailUse%1").arg(n));
    return names;
}

} // namespace

EmailUseViewController::EmailUseViewController(QObject* parent)
    : HelpSlideshowViewController(
        Localization::localizedString(QStringLiteral("Email")), pictures(), Qt::black, parent)
{
}
