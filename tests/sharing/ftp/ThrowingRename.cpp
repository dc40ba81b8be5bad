// Preloaded into serve-ftp. A rename onto a name holding "throw-here" fails
// with EIO, and the next error text that thread asks for throws, as running
// out of memory would: work that throws halfway through placing a file.
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <dlfcn.h>

#include <QString>

namespace {

thread_local bool g_throwNext = false;

bool refused(const char* to)
{
    if (!to || !std::strstr(to, "throw-here"))
        return false;
    g_throwNext = true;
    errno = EIO;
    return true;
}

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int rename(const char* from, const char* to) noexcept
{
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return refused(to) ? -1 : real(from, to);
}

extern "C" int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned flags) noexcept
{
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return refused(to) ? -1 : real(fromFd, from, toFd, to, flags);
}

QString qt_error_string(int code)
{
    if (std::exchange(g_throwNext, false))
        throw std::bad_alloc();
    static const auto real = next<QString (*)(int)>("_Z15qt_error_stringi");
    return real(code);
}
