// Driving the recorder from the command line at launch: "--library" opens
// the recordings library, "--edit PATH" a recording, and "--autorecord S" or
// "--crash-after S" record the first display unattended for S seconds, with
// the application's windows hidden, then write the report and quit, or kill
// the process to leave an unfinished bundle for the next launch's recovery.
// "--no-system-audio", "--no-mic", "--camera" and "--fps N" shape that
// recording. A recording that cannot start, stops by itself (a full disk),
// cannot be finished or got no picture of the screen ends the process with
// status 1 and "autorecord failed: <reason>" on standard error. "--toggle-recording" starts or stops a
// recording as the shortcut does: desktops without global shortcuts for
// applications (Wayland without the portal) bind it to a key.
#pragma once

#include "OrlentisCore/MainTask.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace orlentis {

class RecorderModel;

namespace LaunchAutomation {

// What the command line asks of the recorder, as the application's command
// line read it (a value the recorder could not use was refused there).
struct Arguments {
    bool library = false;
    std::optional<QString> edit; // as given
    std::optional<double> autorecord;
    std::optional<double> crashAfter;
    std::optional<double> fps;
    bool noSystemAudio = false;
    bool noMic = false;
    bool camera = false;
    bool toggleRecording = false;

    // --autorecord's value, else --crash-after's; absent: nothing to record.
    std::optional<double> duration() const { return autorecord ? autorecord : crashAfter; }
    // --fps truncated towards zero; 60 when absent.
    int frameRate() const;
};

// A leading "~" (alone or before "/") becomes the home folder; a relative
// path is taken from `workingDirectory`.
QString expandedPath(const QString& path, const QString& workingDirectory);

// How the unattended recording ends the process; tests replace them.
struct Exits {
    std::function<void(const QString& line)> writeError; // to standard error
    std::function<void(int status)> terminate; // quit the application
    std::function<void()> kill; // SIGKILL to the own process

    static Exits process();
};

// Why a first launch cannot do what "--edit PATH" asks, as the line it
// writes on standard error before it ends (PATH is no recording); none when
// it can, or nothing is to be edited.
std::optional<QString> editRefusal(const Arguments& arguments, const QString& workingDirectory);

// "--library", "--edit" and "--toggle-recording", for this launch or one
// forwarded by a later launch.
void openWindows(const Arguments& arguments, const QString& workingDirectory, const QString& recordingsFolder);
void handleForwarded(RecorderModel& model, const Arguments& arguments, const QString& workingDirectory);
// The command a desktop's own keyboard settings run for the recorder's shortcut.
QString toggleCommand();

// Everything, once at launch: the windows, then the unattended recording
// (which goes on after this returns; its task is returned).
std::optional<MainTask> run(RecorderModel& model, const Arguments& arguments, const QString& workingDirectory,
    Exits exits = Exits::process());

MainTask recordUnattended(RecorderModel& model, Arguments arguments, Exits exits);

} // namespace LaunchAutomation
} // namespace orlentis
