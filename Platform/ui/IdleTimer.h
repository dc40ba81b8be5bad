#pragma once

namespace platform {

// The system's idle timer (screen saver and automatic screen lock). Disabling
// it keeps the screen on until it is enabled again.
class IdleTimer
{
public:
    virtual ~IdleTimer() = default;
    virtual bool isIdleTimerDisabled() const = 0;
    virtual void setIdleTimerDisabled(bool disabled) = 0;

    // The desktop's screen saver, unless a replacement is set.
    static IdleTimer& shared();
    // Replaces the shared switch (not owned); none restores the desktop's.
    static void setShared(IdleTimer* timer);
};

} // namespace platform
