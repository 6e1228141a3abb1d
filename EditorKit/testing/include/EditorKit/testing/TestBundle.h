// Synthetic recording bundles (screen, camera and microphone track files with
// known offsets, and a finished manifest) written on the spot, so that tests
// and benchmarks of the timeline and the exporter keep no binary files. The
// screen flashes white and the microphone beeps at chosen screen times, so
// that pictures and sound can be checked against each other.
#pragma once

#include "RecordingBundle/RecordingManifest.h"

#include <QSize>
#include <QString>

namespace orlentis {

struct TestBundle {
    QSize screenSize {1280, 720};
    double seconds = 5; // of the screen track
    int fps = 30;
    bool camera = true;
    QSize cameraSize {320, 240};
    double cameraOffset = 0.5; // seconds after the screen's start
    bool mic = true;
    double micOffset = 0.25;
    double flashAt = 1.0; // screen seconds where the screen turns white for 0.1 s; < 0: never
    double beepAt = 1.0; // screen seconds of a loud 1 kHz beep of 0.1 s; < 0: never
    double toneLevel = 0.1; // a 440 Hz tone under everything the microphone hears
    QString preset = QStringLiteral("ultrafast");
};

// Writes the bundle's files into `folder` (made when missing) and returns its
// manifest (also written as project.json). Throws MediaError or FileError.
RecordingManifest writeTestBundle(const QString& folder, const TestBundle& bundle = {});

} // namespace orlentis
