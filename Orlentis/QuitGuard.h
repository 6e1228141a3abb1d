// Quitting safely: while jobs run or a tool is busy the user is asked first,
// and quitting then cancels the jobs and lets them wind down (removing their
// temporary files) before the application ends; a recording is stopped and
// saved first.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orlentis {

class JobEngine;
class ToolModule;

namespace QuitGuard {

struct BusyState {
    int activeJobs = 0;
    QStringList busyTools; // titles of busy tool modules, in catalogue order
    bool recording = false; // a recording runs: quitting stops and saves it
};

BusyState busyState(const JobEngine& engine, const QList<ToolModule*>& modules);
bool needsConfirmation(const BusyState& state);
// The question's explanation, naming what quitting interrupts.
QString explanation(const BusyState& state);
// Cancels every active job and runs the event loop until none is active or
// `timeoutMs` passes; true when all of them ended.
bool cancelAndWait(JobEngine& engine, int timeoutMs);

} // namespace QuitGuard
} // namespace orlentis
