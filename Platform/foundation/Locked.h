#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace platform {

// A value read and written from several threads, kept with the lock that
// guards it: get() hands out a copy and set() replaces it, each under the
// lock. For a struct of fields that belong together, get and set take the
// field they mean, and with() runs a function on the whole value under the
// lock, for what reads or changes several fields at once.
template <class T> class Locked
{
public:
    Locked() = default;
    explicit Locked(T value)
        : m_value(std::move(value))
    {
    }

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    template <class M> M get(M T::*field) const
    {
        std::lock_guard lock(m_mutex);
        return m_value.*field;
    }
    template <class M> void set(M T::*field, std::type_identity_t<M> value)
    {
        std::lock_guard lock(m_mutex);
        m_value.*field = std::move(value);
    }

    template <class F> decltype(auto) with(F&& function)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(function)(m_value);
    }
    template <class F> decltype(auto) with(F&& function) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<F>(function)(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value {};
};

} // namespace platform
