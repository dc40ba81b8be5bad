#include "MediaEngine.h"

#include <vector>

#include <QThread>

#include <vlc/vlc.h>

#include "EngineExtensions.h"
#include "EngineFonts.h"
#include "PictureOutput.h"
#include "foundation/Log.h"

namespace platform {

MediaEngine& MediaEngine::shared()
{
    static MediaEngine* engine = new MediaEngine; // lives until the process ends
    return *engine;
}

QStringList MediaEngine::defaultArguments()
{
    // Pictures go to our players through our own output, and nowhere else.
    // Only local files are played, so the engine's scripts, which read web
    // pages and playlists of sites, have nothing to do; without them it no
    // longer loads and runs each one on every file it opens.
    // The decoder works on as many pictures at once as it has threads, and
    // hands out the first only once each thread has one: the engine's own
    // choice, a thread more than the cores this process may run on, holds
    // the first picture back by one more decoded picture (and one more copy
    // of the decoder's tables to fill) without decoding any faster.
    return {QStringLiteral("--no-color"), QStringLiteral("--no-osd"), QStringLiteral("--no-video-title-show"),
        QStringLiteral("--no-stats"), QStringLiteral("--avcodec-fast"), QStringLiteral("--verbose=0"),
        QStringLiteral("--no-lua"), QStringLiteral("--avcodec-threads=%1").arg(QThread::idealThreadCount()),
        QStringLiteral("--vout=%1,none").arg(QLatin1String(pictureoutput::kModuleName))};
}

QStringList MediaEngine::mediaOptions()
{
    // Pictures are wanted in memory, so decoding stays in software: trying
    // the hardware decoders first only delays the first picture. Given to
    // the engine as a whole this would not count: each engine player holds
    // its own hardware decoder setting, which hides the engine's.
    return {QStringLiteral(":avcodec-hw=none")};
}

QStringList MediaEngine::playableExtensions()
{
    QStringList extensions;
    for (const char* const* name = engineextensions::kPlayable; *name; ++name) {
        const QString extension = QString::fromLatin1(*name);
        if (!extensions.contains(extension))
            extensions.append(extension);
    }
    return extensions;
}

libvlc_instance_t* MediaEngine::retainInstance()
{
    std::lock_guard lock(m_mutex);
    if (!m_instance && !m_tried) {
        m_tried = true;
        const QStringList arguments = defaultArguments() + m_testingArguments;
        std::vector<QByteArray> bytes;
        std::vector<const char*> argv;
        for (const QString& argument : arguments)
            bytes.push_back(argument.toUtf8());
        for (const QByteArray& b : bytes)
            argv.push_back(b.constData());
        m_instance = libvlc_new(int(argv.size()), argv.data());
        if (!m_instance)
            qCWarning(lcMedia) << "the media engine could not be started:" << libvlc_errmsg();
    }
    if (m_instance)
        libvlc_retain(m_instance);
    return m_instance;
}

void MediaEngine::keepFonts()
{
    libvlc_instance_t* engine = retainInstance();
    if (!engine)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_fonts || engine != m_instance) {
            libvlc_release(engine);
            return;
        }
    }
    // Outside the lock: players are made meanwhile.
    void* fonts = enginefonts::keep(engine);
    {
        std::lock_guard lock(m_mutex);
        if (!m_fonts && engine == m_instance) {
            m_fonts = fonts;
            fonts = nullptr;
        }
    }
    enginefonts::release(fonts);
    libvlc_release(engine);
}

void MediaEngine::setTestingArguments(const QStringList& arguments)
{
    std::lock_guard lock(m_mutex);
    m_testingArguments = arguments;
    enginefonts::release(m_fonts);
    m_fonts = nullptr;
    if (m_instance)
        libvlc_release(m_instance);
    m_instance = nullptr;
    m_tried = false;
}

} // namespace platform
