// Dates relative to now in words, as the job rows and recent files show them
// ("now", "5 minutes ago", "yesterday", "in 2 hours").
#pragma once

#include <QDateTime>
#include <QString>

namespace orlentis {

QString relativeDateText(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());

} // namespace orlentis
