/*
 * Formats seconds as the time labels' minutes-and-seconds text.
 */
#include "MinutesSecondsFormatter.h"

QString MinutesSecondsFormatter::stringForObjectValue(const QVariant& value) const
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Strings and bools would convert to numbers, so their types are refused; 65.9 is cut to 65,
    // "01:05".
    if (!ok || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Bool)
        return {};
    return stringForSeconds(qint64(number));
}

QString MinutesSecondsFormatter::stringForSeconds(qint64 seconds) const
{
    // Negative seconds show as "00:00".
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
