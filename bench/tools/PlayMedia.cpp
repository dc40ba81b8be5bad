// Plays a file through the media layer into an offscreen view the size of the
// video, with no audio or video device, and prints what the player reports:
//   length MS / audio ID:NAME / subtitle ID:NAME   once playback has started
//   state NAME                                      for every state report
//   frame WxH                                       after --frame=T:OUT wrote the first picture at
//                                                   or after T seconds (not with --seek or --rate;
//                                                   times are reckoned from the video's frame rate,
//                                                   as if every picture lasted one frame)
//   stats first-picture MS frames-decoded N frames-shown N   with --stats, at the end
//   first-picture cpu MS                            with --stats, after it: the processor time of
//                                                   all the process's threads from the play to
//                                                   the first picture
//   seek MS                                         with --seek=AT:TO, the time from asking for
//                                                   TO seconds to the first picture shown there
//   warm-up MS cpu MS rss-added KIB                 with --stats, before the open: the engine's
//                                                   warm-up, its processor time and the memory
//                                                   it left (none with --no-warm-up)
//   play N rss KIB                                  with --plays=N, after each of N plays of the
//                                                   file, each by a new player and view as the
//                                                   player's screen makes them
// With --sound the sound goes to the engine's own choice of output, as in
// the application, instead of nowhere.
// The engine is warmed up before the file is opened, as the application
// does when it starts; waiting for the warm-up stands for the user's time
// before an open.
// Exits 0 at the end of the media, 1 on an error or when no picture for
// --frame came, 2 on bad usage.
#include <algorithm>
#include <cstdio>
#include <optional>

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include "media/Media.h"
#include "media/MediaEngine.h"
#include "media/MediaPlayer.h"
#include "media/MediaPlayerDelegate.h"
#include "media/MediaWarmUp.h"
#include "ui/VideoView.h"

using namespace platform;

namespace {

struct Options
{
    std::optional<int> audioTrack;
    std::optional<int> subtitle;
    std::optional<float> rate;
    QString aspect;
    QString crop;
    std::optional<double> frameSeconds;
    QString frameFile;
    bool stats = false;
    bool warmUp = true;
    bool sound = false;
    int plays = 1;
    std::optional<double> seekAt;
    double seekTo = 0;
    QString file;
};

std::optional<Options> parse(const QStringList& arguments)
{
    Options options;
    for (const QString& argument : arguments) {
        const auto value = [&](const char* name) -> std::optional<QString> {
            const QString prefix = QStringLiteral("--%1=").arg(QLatin1String(name));
            if (argument.startsWith(prefix))
                return argument.mid(prefix.size());
            return std::nullopt;
        };
        bool ok = true;
        if (auto v = value("audio-track"))
            options.audioTrack = v->toInt(&ok);
        else if (auto v = value("subtitle"))
            options.subtitle = v->toInt(&ok);
        else if (auto v = value("rate"))
            options.rate = v->toFloat(&ok);
        else if (auto v = value("aspect"))
            options.aspect = *v;
        else if (auto v = value("crop"))
            options.crop = *v;
        else if (auto v = value("frame")) {
            const int colon = v->indexOf(QLatin1Char(':'));
            ok = colon > 0 && colon + 1 < v->size();
            if (ok) {
                options.frameSeconds = v->left(colon).toDouble(&ok);
                options.frameFile = v->mid(colon + 1);
            }
        } else if (auto v = value("seek")) {
            const QStringList parts = v->split(QLatin1Char(':'));
            bool okTo = false;
            ok = parts.size() == 2;
            if (ok) {
                options.seekAt = parts.at(0).toDouble(&ok);
                options.seekTo = parts.at(1).toDouble(&okTo);
                ok = ok && okTo;
            }
        } else if (auto v = value("plays")) {
            options.plays = v->toInt(&ok);
            ok = ok && options.plays > 0;
        } else if (argument == QLatin1String("--sound"))
            options.sound = true;
        else if (argument == QLatin1String("--stats"))
            options.stats = true;
        else if (argument == QLatin1String("--no-warm-up"))
            options.warmUp = false;
        else if (argument.startsWith(QLatin1String("--")) || !options.file.isEmpty())
            return std::nullopt;
        else
            options.file = argument;
        if (!ok)
            return std::nullopt;
    }
    if (options.file.isEmpty())
        return std::nullopt;
    return options;
}

void print(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

qint64 processorMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

qint64 residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void warmUp(bool printStats)
{
    const qint64 processor = processorMs();
    const qint64 resident = residentKib();
    QElapsedTimer clock;
    clock.start();
    MediaWarmUp engine;
    engine.start();
    engine.wait();
    if (printStats)
        print(QStringLiteral("warm-up %1 cpu %2 rss-added %3")
                  .arg(clock.elapsed())
                  .arg(processorMs() - processor)
                  .arg(residentKib() - resident));
}

class Run : public QObject, public MediaPlayerDelegate
{
public:
    Run(const Options& options)
        : m_options(options)
    {
        m_player.setDelegate(this);
        m_player.setDrawable(&m_view);
        m_view.resize(16, 16);
        m_view.show();
        QObject::connect(&m_view, &VideoView::frameShown, this, [this] {
            if (m_firstPicture < 0) {
                m_firstPicture = m_clock.elapsed();
                m_firstPictureProcessor = processorMs() - m_processorAtPlay;
            }
            // The engine forgets its counts when the playback ends.
            m_picturesDecoded = std::max(m_picturesDecoded, m_player.picturesDecoded());
            const QSize size = m_view.frameSize();
            if (m_view.size() != size)
                m_view.resize(size);
            if (m_seekClock.isValid()
                && m_player.time().intValue() >= qint64(m_options.seekTo * 1000) - 100) {
                print(QStringLiteral("seek %1").arg(m_seekClock.elapsed()));
                m_seekClock.invalidate();
            }
            writeFrameWhenDue();
        });
        m_player.setMedia(
            Media::mediaWithURL(QUrl::fromLocalFile(QFileInfo(options.file).absoluteFilePath())));
        m_player.setVideoAspectRatio(options.aspect);
        m_player.setVideoCropGeometry(options.crop);
        m_processorAtPlay = processorMs();
        m_clock.start();
        m_player.play();
    }

    void mediaPlayerStateChanged(MediaPlayer* player) override
    {
        print(QStringLiteral("state ") + mediaPlayerStateName(player->state()));
        switch (player->state()) {
        case MediaPlayerState::Playing:
            if (!m_started) {
                m_started = true;
                started();
            }
            break;
        case MediaPlayerState::Stopped:
            finish(0);
            break;
        case MediaPlayerState::Error:
            finish(1);
            break;
        default:
            break;
        }
    }

    void mediaPlayerTimeChanged(MediaPlayer* player) override
    {
        if (m_options.seekAt && !m_seeked && player->length() > 0
            && player->time().intValue() >= qint64(*m_options.seekAt * 1000)) {
            m_seeked = true;
            m_seekClock.start();
            player->setPosition(float(m_options.seekTo * 1000 / player->length()));
        }
    }

private:
    void started()
    {
        print(QStringLiteral("length %1").arg(m_player.length()));
        const QStringList audioNames = m_player.audioTrackNames();
        const QList<int> audioIds = m_player.audioTrackIndexes();
        for (int i = 0; i < audioNames.size() && i < audioIds.size(); ++i)
            print(QStringLiteral("audio %1:%2").arg(audioIds.at(i)).arg(audioNames.at(i)));
        const QStringList subtitleNames = m_player.videoSubTitlesNames();
        const QList<int> subtitleIds = m_player.videoSubTitlesIndexes();
        for (int i = 0; i < subtitleNames.size() && i < subtitleIds.size(); ++i)
            print(QStringLiteral("subtitle %1:%2").arg(subtitleIds.at(i)).arg(subtitleNames.at(i)));
        if (m_options.audioTrack)
            m_player.setCurrentAudioTrackIndex(*m_options.audioTrack);
        if (m_options.subtitle)
            m_player.setCurrentVideoSubTitleIndex(*m_options.subtitle);
        if (m_options.rate)
            m_player.setRate(*m_options.rate);
    }

    void writeFrameWhenDue()
    {
        // By the picture's own time: the player's time reports run ahead of
        // the pictures shown.
        if (!m_options.frameSeconds || m_frameWritten || m_view.frameTime() < 0
            || m_view.frameTime() < qRound64(*m_options.frameSeconds * 1000) || m_view.frameSize().isEmpty())
            return;
        m_frameWritten = true;
        const QImage picture = m_view.grab().toImage();
        if (!picture.save(m_options.frameFile)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(m_options.frameFile));
            finish(1);
            return;
        }
        print(QStringLiteral("frame %1x%2").arg(picture.width()).arg(picture.height()));
    }

    void finish(int code)
    {
        if (code == 0 && m_options.frameSeconds && !m_frameWritten) {
            std::fprintf(stderr, "no picture at or after %g s\n", *m_options.frameSeconds);
            code = 1;
        }
        if (m_options.stats) {
            print(QStringLiteral("stats first-picture %1 frames-decoded %2 frames-shown %3")
                      .arg(m_firstPicture)
                      .arg(std::max(m_picturesDecoded, m_player.framesDisplayed()))
                      .arg(m_view.framesShown()));
            print(QStringLiteral("first-picture cpu %1").arg(m_firstPictureProcessor));
        }
        QCoreApplication::exit(code);
    }

    Options m_options;
    VideoView m_view;
    MediaPlayer m_player;
    QElapsedTimer m_clock;
    QElapsedTimer m_seekClock;
    bool m_seeked = false;
    qint64 m_firstPicture = -1;
    qint64 m_picturesDecoded = -1;
    qint64 m_processorAtPlay = 0;
    qint64 m_firstPictureProcessor = -1;
    bool m_started = false;
    bool m_frameWritten = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Options> options = parse(app.arguments().mid(1));
    if (!options) {
        std::fputs("usage: play-media [--audio-track=ID] [--subtitle=ID] [--rate=R] [--aspect=RATIO] "
                   "[--crop=RATIO] [--frame=SECONDS:OUT.png] [--seek=AT:TO] [--stats] [--no-warm-up] "
                   "[--plays=N] [--sound] FILE\n",
            stderr);
        return 2;
    }
    // Every picture is shown, late or not, so that each lies where its
    // place among them says (--frame).
    QStringList arguments {QStringLiteral("--no-drop-late-frames"), QStringLiteral("--no-skip-frames"),
        QStringLiteral("--no-avcodec-hurry-up")};
    if (!options->sound)
        arguments.prepend(QStringLiteral("--aout=adummy"));
    MediaEngine::shared().setTestingArguments(arguments);
    if (options->warmUp)
        warmUp(options->stats);
    int code = 0;
    for (int play = 1; play <= options->plays && code == 0; ++play) {
        {
            Run run(*options);
            code = app.exec();
        }
        if (options->plays > 1) {
            // As long as a user takes to open the next: what the closed
            // player hands back afterwards counts.
            QEventLoop pause;
            QTimer::singleShot(300, &pause, &QEventLoop::quit);
            pause.exec();
            print(QStringLiteral("play %1 rss %2").arg(play).arg(residentKib()));
        }
    }
    return code;
}
