#pragma once

#include <QList>

#include "ui/IdleTimer.h"

namespace platform {

// An idle timer for tests: remembers the state and every change asked for.
class FakeIdleTimer : public IdleTimer
{
public:
    bool isIdleTimerDisabled() const override { return m_disabled; }
    void setIdleTimerDisabled(bool disabled) override
    {
        m_disabled = disabled;
        m_changes.append(disabled);
    }
    QList<bool> changes() const { return m_changes; }

private:
    bool m_disabled = false;
    QList<bool> m_changes;
};

} // namespace platform
