#include "SmbKit.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace platform {

namespace {

std::atomic<SmbKit*> g_signalKit {nullptr};

// SIGTERM while the server runs: the server goes first, then the process.
void terminateHandler(int)
{
    if (SmbKit* kit = g_signalKit)
        kit->stopFromSignalHandler();
    ::_exit(0);
}

} // namespace

SmbKit::~SmbKit()
{
    // A SIGTERM after this must not reach a kit that is gone.
    SmbKit* self = this;
    g_signalKit.compare_exchange_strong(self, nullptr);
}

void SmbKit::installTerminateHandler(SmbKit* kit)
{
    g_signalKit = kit;
    struct sigaction current
    {
    };
    ::sigaction(SIGTERM, nullptr, &current);
    if (current.sa_handler != SIG_DFL)
        return; // the program handles SIGTERM itself and quits in order
    struct sigaction action
    {
    };
    action.sa_handler = terminateHandler;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace platform
