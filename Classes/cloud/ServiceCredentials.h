#pragma once

#include <QString>

// The cloud services' application credentials, from the build settings.
// Empty when the build was made without them.
namespace ServiceCredentials {
QString dropboxAppKey();
QString dropboxAppSecret();
QString boxClientID();
QString boxClientSecret();
// The keychain item that keeps the Box sign-in: "box_api_refresh_token".
QString boxRefreshTokenKeychainKey();
QString skyDriveClientID();
} // namespace ServiceCredentials
