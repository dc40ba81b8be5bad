/*
 * Resolves fixture paths under the fixtures directory set at build time and summarises the player
 * states a PlayerRecorder collected.
 */
#include "MediaTestSupport.h"

#include <QStringList>

namespace testsupport {

QString mediaFixture(const QString& name)
{
    return QStringLiteral(FOLIVANT_MEDIA_FIXTURES_DIR "/") + name;
}

bool PlayerRecorder::ended() const
{
    // A recording counts as ended once Stopped or Error appears anywhere in it, not only as the
    // last state.
    return states.contains(platform::MediaPlayerState::Stopped)
        || states.contains(platform::MediaPlayerState::Error);
}

QStringList PlayerRecorder::stateNames() const
{
    QStringList names;
    for (platform::MediaPlayerState state : states) {
        if (state != platform::MediaPlayerState::Buffering)
            names.append(platform::mediaPlayerStateName(state));
    }
    return names;
}

} // namespace testsupport
