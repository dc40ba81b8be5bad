/*
 * Formats a known time as a clock string, or a placeholder when none is known.
 */
#include "MediaTime.h"

namespace platform {

QString MediaTime::stringValue() const
{
    if (!m_value)
        return QStringLiteral("--:--");
    // Division truncates towards zero, so -1500 ms becomes -1 second and shows "-00:01", while
    // -999 ms becomes 0 and shows "00:00" with no sign.
    const qint64 seconds = *m_value / 1000;
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (magnitude < 3600)
        return sign + two(magnitude / 60 % 60) + QLatin1Char(':') + two(magnitude % 60);
    return sign + QString::number(magnitude / 3600) + QLatin1Char(':') + two(magnitude / 60 % 60)
        + QLatin1Char(':') + two(magnitude % 60);
}

} // namespace platform
