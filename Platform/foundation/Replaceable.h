#pragma once

namespace platform {

// The process-wide instance of a service behind an interface: the one a test
// put in place, or else the system's, made on first use by `makeSystem` and
// never destroyed by this (it may still be asked for while the process exits).
template <typename Service> class Replaceable
{
public:
    static Service& get(Service* (*makeSystem)())
    {
        if (s_replacement)
            return *s_replacement;
        static Service* const system = makeSystem();
        return *system;
    }
    // Not owned; null brings the system's back.
    static void replace(Service* replacement) { s_replacement = replacement; }

private:
    static inline Service* s_replacement = nullptr;
};

} // namespace platform
