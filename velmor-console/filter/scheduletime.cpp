/*
 * Converts the weekly schedule's "h:mm" texts to quarter-hour counts and back, pads single-digit
 * hours, and finds the quarters around a time a field cannot take. Both parsers split at the colon
 * and read each side through readPart, so a non-number or a negative part fails the whole text.
 */
#include "scheduletime.h"

#include <QStringList>

namespace ScheduleTime {

namespace {

bool readPart(const QString &part, int *value)
{
    bool ok = false;
    *value = part.trimmed().toInt(&ok);
    return ok && *value >= 0;
}

} // namespace

int quarterOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    int hours = 0;
    int minutes = 0;
    if (parts.size() != 2 || !readPart(parts.at(0), &hours) || !readPart(parts.at(1), &minutes))
        return 0;
    if (hours >= 24)
        return QuartersPerDay;
    // Minutes above 60 count as 60: "7:40" gives 28 + 2 = 30, and "23:75" gives 92 + 4 = 96.
    return qMin(hours * 4 + qMin(minutes, 60) / 15, int(QuartersPerDay));
}

QString textOf(int quarter)
{
    quarter = qBound(0, quarter, int(QuartersPerDay));
    return QStringLiteral("%1:%2")
        .arg(quarter / 4, 2, 10, QLatin1Char('0'))
        .arg(quarter * 15 % 60, 2, 10, QLatin1Char('0'));
}

QString normalized(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon != 1 || !text.at(0).isDigit())
        return text;
    return QLatin1Char('0') + text;
}

QList<int> nearestQuarters(const QString &text, int last)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    int hours = 0;
    int minutes = 0;
    if (parts.size() != 2 || parts.at(1).trimmed().size() != 2 || !readPart(parts.at(0), &hours)
        || !readPart(parts.at(1), &minutes) || hours > 24 || minutes > 59)
        return {};
    // Rounds down and up to quarters, each capped at last: "07:40" is 460 minutes, quarters 30 and
    // 31; "07:45" gives 31 alone.
    const int time = hours * 60 + minutes;
    const int before = qMin(time / 15, last);
    const int after = qMin((time + 14) / 15, last);
    if (before == after)
        return { before };
    return { before, after };
}

} // namespace ScheduleTime
