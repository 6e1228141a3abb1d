// Telling a screen reader what finished while the user looked elsewhere: an
// export, a scan, a clean-up, any job. A label that changes is not heard;
// an alert is.
#pragma once

#include <QString>

class QObject;
class QWidget;

namespace orlentis {

class JobEngine;

// Speaks `message` once, as an alert of the window of `near` (else of the
// active window): an object of the alert role comes up with `message` as
// its name, which AT-SPI screen readers read out.
void announce(QWidget* near, const QString& message);

// Announces each job of `engine` that succeeds or fails, once, for as long
// as `owner` lives: "<job> finished: 2 files", "<job> failed: <why>".
void announceFinishedJobs(JobEngine& engine, QObject* owner);

} // namespace orlentis
