/*
 * Answers the device questions from test overrides first and from the system otherwise. Each call
 * holds the mutex only while it reads the override. With no override set, each call reads
 * FOLIVANT_DEVICE or asks the media devices again, so no system answer is kept.
 */
#include "Device.h"

#include <mutex>

#include <QString>
#include <QtGlobal>

#ifdef FOLIVANT_HAVE_MULTIMEDIA
#include <QCameraDevice>
#include <QMediaDevices>
#endif

namespace platform {

namespace {
std::mutex g_mutex;
std::optional<Device::Idiom> g_idiom;
std::optional<bool> g_hasCamera;
} // namespace

Device::Idiom Device::idiom()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_idiom)
            return *g_idiom;
    }
    // Any value but "phone" in any letter case, an unset variable included, gives the tablet
    // idiom; "PHONE" gives Phone.
    return qEnvironmentVariable("FOLIVANT_DEVICE").compare(QLatin1String("phone"), Qt::CaseInsensitive) == 0
        ? Idiom::Phone
        : Idiom::Pad;
}

void Device::setIdiom(std::optional<Idiom> idiom)
{
    std::lock_guard lock(g_mutex);
    g_idiom = idiom;
}

bool Device::hasCamera()
{
    {
        std::lock_guard lock(g_mutex);
        if (g_hasCamera)
            return *g_hasCamera;
    }
#ifdef FOLIVANT_HAVE_MULTIMEDIA
    return !QMediaDevices::videoInputs().isEmpty();
#else
    // Without multimedia support, only an override can report a camera.
    return false;
#endif
}

void Device::setHasCamera(std::optional<bool> present)
{
    std::lock_guard lock(g_mutex);
    g_hasCamera = present;
}

} // namespace platform
