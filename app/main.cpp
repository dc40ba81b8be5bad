// Entry point of the application: the application loop with its delegate.
#include <memory>

#include "app/FolivantAppDelegate.h"
#include "foundation/Keychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "net/ConnectionLimiter.h"
#include "ui/Application.h"

int main(int argc, char** argv)
{
    // The sharing servers' caps are cut from the descriptor limit.
    platform::ConnectionLimiter::raiseDescriptorLimit();
    platform::Keychain::shared().setDefaultBackendFactory(
        [] { return std::make_shared<platform::SecretServiceKeychain>(); });
    return platform::Application::main(argc, argv, [] { return std::make_unique<FolivantAppDelegate>(); });
}
