#pragma once

#include "ui/DelegatePointer.h"
#include "ui/RemoteControl.h"

namespace platform {

// Remote control for tests: the test sends events to whoever receives them.
class FakeRemoteControl : public RemoteControl
{
public:
    void beginReceivingRemoteControlEvents(RemoteControlReceiver* receiver) override
    {
        m_receiver = receiver;
    }
    void endReceivingRemoteControlEvents() override { m_receiver = nullptr; }

    RemoteControlReceiver* receiver() const { return m_receiver.get(); }
    void send(int subtype)
    {
        if (RemoteControlReceiver* r = m_receiver.get())
            r->remoteControlReceivedWithEvent(subtype);
    }

private:
    DelegatePointer<RemoteControlReceiver> m_receiver;
};

} // namespace platform
