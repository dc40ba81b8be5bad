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

enum class Service { Dropbox, Box, SkyDrive };
// The build settings that give `service` its credentials, for the log.
QString buildSettings(Service service);
// A build without `service`'s credentials: the alert says the service is not
// set up in this build, and the log names the build settings that set it up.
void reportNotSetUp(Service service);
} // namespace ServiceCredentials
