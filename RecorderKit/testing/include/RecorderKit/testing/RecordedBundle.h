// Recording bundles written the way the recorder writes them, for the tests
// and benchmarks of everything that reads recordings: every track goes
// through the recorder's own track writer and movie output (fragmented,
// variable rate, AAC from the real encoder, fragments cut on the session's
// cadence, pauses cut out by the pause clock) and the manifest is the one a
// recording session writes. Only the capture is made up: the screen sends a
// picture only when it changes, so still stretches and a screen that ends
// still are written as a recording has them; it can flash white while every
// sound track beeps, so that pictures and sound can be checked against each
// other and against their capture times.
//
// All times here are capture times: seconds on the host clock from the
// moment the recording started, pauses included. A track's file counts from
// its own first sample with the pauses before it taken out (fileTime()).
//
// In place of EditorKit's synthetic TestBundle: `seconds`, `fps`,
// `screenSize`, `camera`, `cameraSize`, `cameraOffset`, `mic`, `micOffset`
// and `toneLevel` mean the same; `flashAt`/`beepAt` become `flashes`/`beeps`.
#pragma once

#include "RecordingBundle/RecordingManifest.h"

#include <QSize>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace orlentis::testing {

struct RecordedBundle {
    // The recording runs from capture time 0 to `seconds` (the stop), pauses included.
    double seconds = 5;
    int fps = 30; // the screen's capture rate
    QSize screenSize {1280, 720};
    // Outside flashes the screen is dark grey with a bar that moves with each
    // new picture, or this grey alone (0: black).
    std::optional<uint8_t> plainScreen;
    // Instead: a terminal that prints a line of text at each of `changes`
    // (prompts and paths in colour, anti-aliased letters), scrolling once
    // its screen is full.
    bool terminal = false;

    // When the screen changes: a picture is written at each of these times
    // (and at 0, and where a flash begins and ends). Empty: a busy screen
    // that changes at every tick of `fps` until `stillFrom`.
    std::vector<double> changes;
    // With a busy screen: no change from here to the stop; < 0: busy to the stop.
    double stillFrom = -1;

    // The screen is white from each of these times for `flashLength`; every
    // sound track plays a loud 1 kHz beep from each of `beeps` for `beepLength`.
    std::vector<double> flashes {1.0};
    double flashLength = 0.1;
    std::vector<double> beeps {1.0};
    double beepLength = 0.1;
    // A 440 Hz tone under everything a sound track hears.
    double toneLevel = 0.1;
    // What a sound track hears in place of the tone and the beeps, by track
    // name ("mic", "system"): mono samples at 48 kHz from capture time 0,
    // silence after their end (a muted microphone hears an empty list).
    std::map<QString, std::vector<float>> sounds;

    bool systemSound = false; // "system", from capture time 0
    bool mic = true;
    double micOffset = 0.25; // the microphone's first sample
    bool camera = true;
    QSize cameraSize {320, 240};
    double cameraOffset = 0.5; // the camera's first frame
    int cameraFps = 30;
    // When the camera's picture changes; empty: at every tick of `cameraFps`.
    std::vector<double> cameraChanges;

    // Paused spans [from, to): nothing captured inside them is written and
    // every later time moves earlier by their length.
    std::vector<std::pair<double, double>> pauses;
    // Where every track cuts a fragment; absent: every
    // TrackWriter::cutSeconds of capture time, as a session does.
    std::optional<std::vector<double>> cuts;

    // Capture times of the pictures the screen (camera) track is given, in order.
    std::vector<double> screenTimes() const;
    std::vector<double> cameraTimes() const;
    // `capture` less the pauses before it; absent inside a pause.
    std::optional<double> fileTime(double capture) const;
    // Whether the screen is white at `capture`.
    bool flashing(double capture) const;
};

// Writes the bundle's tracks, an empty pointer-event file and project.json
// into `folder` (made when missing) and returns the manifest. Throws
// MediaError or FileError.
RecordingManifest writeRecordedBundle(const QString& folder, const RecordedBundle& bundle = {});

// A recording killed before its first picture, as the next launch finishes
// it: `bundle`'s tracks but no screen file, a screen track that never got a
// sample, recovered from recovery.json alone.
void writeBundleKilledBeforeItsFirstPicture(const QString& folder, const RecordedBundle& bundle = {});

// Damages a track afterwards: cuts its file to `fraction` of its bytes (0: an empty file).
void truncateTrack(const QString& bundle, const QString& track, double fraction);

} // namespace orlentis::testing
