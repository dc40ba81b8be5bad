// Entry point of the application: the application loop with its delegate.
#include <memory>

#include "core/FolivantAppDelegate.h"
#include "ui/Application.h"

int main(int argc, char** argv)
{
    return platform::Application::main(argc, argv, [] { return std::make_unique<FolivantAppDelegate>(); });
}
