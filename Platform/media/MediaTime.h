#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

namespace platform {

// A playback time in milliseconds, or none before the player knows it.
class MediaTime
{
public:
    MediaTime() = default;
    explicit MediaTime(qint64 milliseconds)
        : m_value(milliseconds)
    {
    }

    bool isNull() const { return !m_value.has_value(); }
    std::optional<qint64> value() const { return m_value; }
    qint64 intValue() const { return m_value.value_or(0); }

    // "--:--" when none; else [-]MM:SS below an hour and [-]H:MM:SS from an
    // hour on, counting whole seconds towards zero.
    QString stringValue() const;

    bool operator==(const MediaTime&) const = default;

private:
    std::optional<qint64> m_value;
};

} // namespace platform
