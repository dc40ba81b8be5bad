#pragma once

#include <QString>

// The cloud services' application credentials, from the build settings.
// Empty when the build was made without them.
namespace ServiceCredentials {
QString dropboxAppKey();
QString dropboxAppSecret();
QString boxClientID();
QString boxClientSecret();
} // namespace ServiceCredentials
