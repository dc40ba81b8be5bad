#include "ServiceCredentials.h"

namespace ServiceCredentials {

QString dropboxAppKey()
{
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

} // namespace ServiceCredentials
