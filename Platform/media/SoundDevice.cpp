#include "SoundDevice.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>

namespace platform::SoundDevice {

namespace {

// The few ALSA calls the probe makes, looked up in the library the engine's
// ALSA output loads, so that no ALSA headers are needed to build.
struct Alsa
{
    using ErrorHandler
        = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
    int (*pcmOpen)(void** pcm, const char* name, int stream, int mode) = nullptr;
    int (*pcmClose)(void* pcm) = nullptr;
    int (*setErrorHandler)(ErrorHandler handler) = nullptr;
    const char* (*errorText)(int error) = nullptr;

    static const Alsa* library()
    {
        static const Alsa alsa = [] {
            Alsa found;
            // Kept loaded: the engine's output uses the same library.
            void* handle = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                return found;
            found.pcmOpen = reinterpret_cast<decltype(pcmOpen)>(::dlsym(handle, "snd_pcm_open"));
            found.pcmClose = reinterpret_cast<decltype(pcmClose)>(::dlsym(handle, "snd_pcm_close"));
            found.setErrorHandler
                = reinterpret_cast<decltype(setErrorHandler)>(::dlsym(handle, "snd_lib_error_set_handler"));
            found.errorText = reinterpret_cast<decltype(errorText)>(::dlsym(handle, "snd_strerror"));
            return found;
        }();
        return alsa.pcmOpen && alsa.pcmClose && alsa.setErrorHandler && alsa.errorText ? &alsa : nullptr;
    }
};

// From alsa/pcm.h.
constexpr int kPlayback = 0;
constexpr int kNonBlocking = 1;

void quiet(const char*, int, const char*, int, const char*, ...) { }

// The PulseAudio server's socket, or empty for a server the probe cannot
// reach by a local socket (taken to be there).
QByteArray pulseSocket(bool* elsewhere)
{
    *elsewhere = false;
    const QByteArray server = qgetenv("PULSE_SERVER").trimmed();
    if (!server.isEmpty()) {
        if (server.startsWith("unix:"))
            return server.mid(5);
        if (server.startsWith('/'))
            return server;
        *elsewhere = true;
        return {};
    }
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = "/run/user/" + QByteArray::number(::getuid());
    return runtime + "/pulse/native";
}

bool connects(const QByteArray& path)
{
    sockaddr_un address {};
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

bool isAvailable(QString* reason)
{
    bool elsewhere = false;
    const QByteArray socket = pulseSocket(&elsewhere);
    if (elsewhere || connects(socket))
        return true;
    const Alsa* alsa = Alsa::library();
    if (!alsa) {
        if (reason)
            *reason
                = QStringLiteral("no sound server at %1 and no ALSA library").arg(QFile::decodeName(socket));
        return false;
    }
    // The engine's warm-up asks too, on a thread of its own, and the error
    // handler is the library's one for the whole process.
    static std::mutex asking;
    std::lock_guard<std::mutex> lock(asking);
    // The library's own error lines would repeat what the reason says.
    alsa->setErrorHandler(&quiet);
    void* pcm = nullptr;
    const int opened = alsa->pcmOpen(&pcm, "default", kPlayback, kNonBlocking);
    if (opened == 0)
        alsa->pcmClose(pcm);
    alsa->setErrorHandler(nullptr);
    // A device another program holds is still there.
    if (opened == 0 || opened == -EBUSY || opened == -EAGAIN)
        return true;
    if (reason)
        *reason = QStringLiteral("no sound server at %1, and ALSA's \"default\" device: %2")
                      .arg(QFile::decodeName(socket), QString::fromLocal8Bit(alsa->errorText(opened)));
    return false;
}

} // namespace platform::SoundDevice
