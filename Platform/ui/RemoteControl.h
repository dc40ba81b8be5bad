#pragma once

namespace platform {

// Subtypes of remote-control events, with the platform's numbers.
enum RemoteControlEventSubtype {
    RemoteControlPlay = 100,
    RemoteControlPause = 101,
    RemoteControlStop = 102,
    RemoteControlTogglePlayPause = 103,
    RemoteControlNextTrack = 104,
    RemoteControlPreviousTrack = 105,
};

// Hears remote-control events, on the main thread.
class RemoteControlReceiver
{
public:
    virtual ~RemoteControlReceiver() = default;
    virtual void remoteControlReceivedWithEvent(int subtype) = 0;
};

// Remote-control events (the desktop's media controls and the keyboard's
// media keys) reach one receiver while it asks for them.
class RemoteControl
{
public:
    virtual ~RemoteControl() = default;
    // The receiver replaces any earlier one (not owned).
    virtual void beginReceivingRemoteControlEvents(RemoteControlReceiver* receiver) = 0;
    virtual void endReceivingRemoteControlEvents() = 0;

    // The desktop's (a screen is handed another when it is made).
    static RemoteControl& shared();
};

} // namespace platform
