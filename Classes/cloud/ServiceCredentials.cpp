/*
 * Returns the cloud services' credentials as compiled in through build macros, plus the fixed name
 * of the Box keychain item. reportNotSetUp warns in the log and shows an alert naming the service.
 */
#include "ServiceCredentials.h"

#include "core/Localization.h"
#include "foundation/Log.h"
#include "ui/AlertView.h"

namespace ServiceCredentials {

QString dropboxAppKey()
{
    // Each credential comes from a build macro, so it is fixed at compile time.
    return QStringLiteral(FOLIVANT_DROPBOX_APP_KEY);
}

QString dropboxAppSecret()
{
    return QStringLiteral(FOLIVANT_DROPBOX_APP_SECRET);
}

QString boxClientID()
{
    return QStringLiteral(FOLIVANT_BOX_CLIENT_ID);
}

QString boxClientSecret()
{
    return QStringLiteral(FOLIVANT_BOX_CLIENT_SECRET);
}

QString boxRefreshTokenKeychainKey()
{
    return QStringLiteral("box_api_refresh_token");
}

QString skyDriveClientID()
{
    return QStringLiteral(FOLIVANT_SKYDRIVE_CLIENT_ID);
}

QString buildSettings(Service service)
{
    switch (service) {
    case Service::Dropbox:
        return QStringLiteral("FOLIVANT_DROPBOX_APP_KEY and FOLIVANT_DROPBOX_APP_SECRET");
    case Service::Box:
        return QStringLiteral("FOLIVANT_BOX_CLIENT_ID and FOLIVANT_BOX_CLIENT_SECRET");
    case Service::SkyDrive:
        return QStringLiteral("FOLIVANT_SKYDRIVE_CLIENT_ID");
    }
    // Reached only for a value outside the three enumerators; it gives an empty string.
    return {};
}

void reportNotSetUp(Service service)
{
    // Any value other than Dropbox or Box is named SkyDrive. The raw name goes to the log, and its
    // localized form goes to the alert.
    const char* name = service == Service::Dropbox ? "DropBox" : service == Service::Box ? "Box" : "SkyDrive";
    const QString shown = Localization::localizedString(QString::fromLatin1(name));
    qCWarning(lcCloud).noquote() << name << "is not set up in this build: configure the build with"
                                 << buildSettings(service);
    (new platform::AlertView(Localization::localizedString(QStringLiteral("%@ is not set up in this build."))
                                 .replace(QStringLiteral("%@"), shown),
         QString(), nullptr, Localization::localizedString(QStringLiteral("Ok"))))
        ->show();
}

} // namespace ServiceCredentials
