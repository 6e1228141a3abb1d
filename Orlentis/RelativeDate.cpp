/*
 * Turns the gap between two moments into words: seconds choose between now, minutes and hours,
 * while calendar days take over once midnight lies between the two or the gap reaches 24 hours.
 */
#include "RelativeDate.h"
#include "OrlentisCore/NumberText.h"

#include <QCoreApplication>

namespace orlentis {
namespace {

// Both forms are looked up in the RelativeDate context; a count of 1 takes the singular, and the
// number fills %1.
QString unitText(qint64 count, const char* singular, const char* plural)
{
    return QCoreApplication::translate("RelativeDate", count == 1 ? singular : plural).arg(wholeText(count));
}

} // namespace

QString relativeDateText(const QDateTime& date, const QDateTime& now)
{
    const qint64 seconds = date.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 span = past ? seconds : -seconds;
    if (span < 60)
        return QCoreApplication::translate("RelativeDate", "now");

    const qint64 days = date.date().daysTo(now.date());
    // Twenty minutes from 23:50 to 00:10 already read as yesterday, since the date has changed.
    if (span >= 24 * 3600 || (past ? days >= 1 : days <= -1)) {
        if (days == 1)
            return QCoreApplication::translate("RelativeDate", "yesterday");
        if (days == -1)
            return QCoreApplication::translate("RelativeDate", "tomorrow");
        // The divisions below round down: 10 days give 1 week, 29 give 4 weeks and 364 give 12
        // months.
        const qint64 whole = days < 0 ? -days : days;
        QString amount;
        if (whole < 7)
            amount = unitText(whole, "%1 day", "%1 days");
        else if (whole < 30)
            amount = unitText(whole / 7, "%1 week", "%1 weeks");
        else if (whole < 365)
            amount = unitText(whole / 30, "%1 month", "%1 months");
        else
            amount = unitText(whole / 365, "%1 year", "%1 years");
        return days > 0 ? QCoreApplication::translate("RelativeDate", "%1 ago").arg(amount)
                        : QCoreApplication::translate("RelativeDate", "in %1").arg(amount);
    }
    // At least 60 seconds remain here, so the count is never 0.
    const QString amount = span < 3600 ? unitText(span / 60, "%1 minute", "%1 minutes")
                                       : unitText(span / 3600, "%1 hour", "%1 hours");
    return past ? QCoreApplication::translate("RelativeDate", "%1 ago").arg(amount)
                : QCoreApplication::translate("RelativeDate", "in %1").arg(amount);
}

} // namespace orlentis
