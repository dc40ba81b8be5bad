#pragma once

#include <QObject>
#include <QPointer>

namespace platform {

// A non-owning reference to a delegate. When the delegate is a QObject the
// reference becomes null once that object is destroyed, so a late callback
// never reaches a dead delegate.
template <class T> class DelegatePointer
{
public:
    DelegatePointer() = default;
    DelegatePointer(T* delegate) { *this = delegate; }

    DelegatePointer& operator=(T* delegate)
    {
        m_delegate = delegate;
        m_guard = dynamic_cast<QObject*>(delegate);
        m_guarded = !m_guard.isNull();
        return *this;
    }

    T* get() const { return (m_guarded && m_guard.isNull()) ? nullptr : m_delegate; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* m_delegate = nullptr;
    QPointer<QObject> m_guard;
    bool m_guarded = false;
};

} // namespace platform
