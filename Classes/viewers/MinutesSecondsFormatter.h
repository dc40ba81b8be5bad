#pragma once

#include <QString>
#include <QVariant>

// Seconds as the time labels show them: two or more digits of minutes, a
// colon and two digits of seconds (65 → "01:05", 3725 → "62:05").
class MinutesSecondsFormatter
{
public:
    // A null string for anything that is not a number.
    QString stringForObjectValue(const QVariant& value) const;
    QString stringForSeconds(qint64 seconds) const;
};
