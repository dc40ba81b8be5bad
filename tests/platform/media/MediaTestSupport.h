#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "media/MediaPlayer.h"
#include "media/MediaPlayerDelegate.h"

namespace testsupport {

// A fixture made by scripts/make-media-fixtures.sh.
QString mediaFixture(const QString& name);

// Records a player's reports.
class PlayerRecorder : public QObject, public platform::MediaPlayerDelegate
{
public:
    void mediaPlayerStateChanged(platform::MediaPlayer* player) override { states.append(player->state()); }
    void mediaPlayerTimeChanged(platform::MediaPlayer* player) override
    {
        times.append(player->time().intValue());
    }

    bool ended() const;
    // The reports without buffering, as names.
    QStringList stateNames() const;

    QList<platform::MediaPlayerState> states;
    QList<qint64> times;
};

} // namespace testsupport
