// The capture engine's own failures, each carrying the message the recorder
// shows when a recording cannot start, or, for a recording that stopped by
// itself, the reason that completes "Recording stopped: …". Errors of the system (files, X11,
// sound server, encoders) pass through the engine with their own types.
#pragma once

#include "OrlentisCore/CaseFailure.h"

namespace orlentis {

enum class RecorderErrorCase { writerSetup,
    screenRecordingDenied,
    microphoneDenied,
    cameraDenied,
    sourceNotFound,
    noCamera,
    alreadyStarted,
    noPicture,
    displayDisconnected,
    displayChanged,
    noSoundServer };

class RecorderError : public CaseFailure<RecorderError, RecorderErrorCase> {
public:
    using Case = RecorderErrorCase;
    // The message of a case without payload (writerSetup names its track).
    static QString messageFor(Case errorCase);

    // `details`: the library's reason the writer could not be set up.
    static RecorderError writerSetup(const QString& trackName, const QString& details = {});
    // `message` in the words of this desktop's capture back-end, which says
    // how screen recording is allowed there (CaptureBackend::screenRecordingDenied).
    static RecorderError screenRecordingDenied(const QString& message);
    static RecorderError microphoneDenied();
    static RecorderError cameraDenied();
    static RecorderError sourceNotFound();
    static RecorderError noCamera();
    static RecorderError alreadyStarted();
    // The recording ended before the first picture of the screen reached
    // its file (or the desktop sent none): there is nothing to play.
    // `details`: the screen track's own error, when it had one.
    static RecorderError noPicture(const QString& details = {});
    // The display being recorded went away (unplugged, its monitor removed,
    // or no longer on the screen).
    static RecorderError displayDisconnected();
    // The display being recorded changed its size or place so that what was
    // recorded is no longer where it was.
    static RecorderError displayChanged();
    // Sound was asked for and no sound server answers (none runs, or
    // PipeWire runs without its PulseAudio server). `details`: the sound
    // library's reason.
    static RecorderError noSoundServer(const QString& details = {});

    Case errorCase() const { return kind(); }
    // The track name of writerSetup; empty for the other cases.
    const QString& trackName() const { return m_trackName; }

    // The case name with its payload, as a developer reads it in a track's
    // summary: `writerSetup("screen")`, `noCamera`.
    QString debugDescription() const;

    bool operator==(const RecorderError& other) const { return kind() == other.kind() && m_trackName == other.m_trackName; }

private:
    explicit RecorderError(Case errorCase);
    RecorderError(Case errorCase, QString message, QString trackName, QString details);
    QString m_trackName;
};

// The general textual form of any error value for diagnostics: our own
// errors by their kind and message, others by their library text.
QString debugDescription(const std::exception& error);

} // namespace orlentis
