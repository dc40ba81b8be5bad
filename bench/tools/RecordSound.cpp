// Records a generated tone through the application's recorder, captured in
// fragments as a sound device hands it over and stopped as the recording
// screen stops it (stopping flag set), and prints
//   recorded PATH FRAMES RATE
// Usage: record-sound [--rate=HZ] --seconds=S --input=sine:FREQ OUT
// Exits 0 when the file was written, 1 when recording failed or stopped
// early (the file then holds what was written), 2 on bad usage.
#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include "media/AudioFile.h"
#include "media/AudioInput.h"
#include "viewers/AudioRecorder.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rate = 48000;
    double seconds = -1;
    double frequency = -1;
    QString out;
    bool ok = true;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--rate=")))
            rate = argument.mid(7).toInt(&ok);
        else if (argument.startsWith(QLatin1String("--seconds=")))
            seconds = argument.mid(10).toDouble(&ok);
        else if (argument.startsWith(QLatin1String("--input=sine:")))
            frequency = argument.mid(13).toDouble(&ok);
        else if (!argument.startsWith(QLatin1String("--")) && out.isEmpty())
            out = argument;
        else
            ok = false;
        if (!ok)
            break;
    }
    if (!ok || rate <= 0 || seconds < 0 || frequency <= 0 || out.isEmpty()) {
        std::fprintf(stderr, "usage: record-sound [--rate=HZ] --seconds=S --input=sine:FREQ OUT\n");
        return 2;
    }

    auto input = std::make_unique<platform::SineAudioInput>(frequency, rate);
    auto* sine = input.get();
    const QString path = QFileInfo(out).absoluteFilePath();
    AudioRecorder recorder(QUrl::fromLocalFile(path), std::move(input));
    QString error;
    if (!recorder.record(&error)) {
        std::fprintf(stderr, "record-sound: %s\n", qPrintable(error));
        return 1;
    }
    // Captured as a sound device does, in fragments: Stop comes while the
    // device still holds the end of the take.
    sine->capture(std::llround(seconds * rate));
    recorder.setStopping(true);
    recorder.stop();

    const auto info = platform::AudioFile::readInfo(path);
    if (!info) {
        std::fprintf(stderr, "record-sound: the recording cannot be read back\n");
        return 1;
    }
    std::printf(
        "recorded %s %lld %d\n", qPrintable(path), static_cast<long long>(info->frames), info->sampleRate);
    // A take the file refused (a full disk) ended early: what it holds is
    // whole, but not all that was recorded.
    if (const QString failure = recorder.failure(); !failure.isEmpty()) {
        std::fprintf(stderr, "record-sound: the recording stopped: %s\n", qPrintable(failure));
        return 1;
    }
    return 0;
}
