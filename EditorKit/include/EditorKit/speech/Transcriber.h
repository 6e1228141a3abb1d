// Recognises the speech in a recording on this machine and returns it as a
// transcript with source times. The sound of one track (the microphone, else
// the system sound when the microphone gives no words) is decoded straight to
// what the recogniser takes, cut at its pauses into utterances, and each
// utterance is recognised whole. Runs on the caller's (a job's) worker
// thread; nothing is sent anywhere and no copy of the sound is written.
#pragma once

#include "EditorKit/Transcript.h"
#include "EditorKit/speech/SpeechRecognizer.h"
#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/Error.h"

#include <functional>

namespace orlentis {

class Transcriber {
public:
    Transcriber() = delete;

    class Failure : public Error {
    public:
        enum class Kind { unsupported,
            failed,
            noAudio,
            notAuthorized };

        // "On-device transcription isn't available for <name>. …"
        static Failure unsupported(const QString& displayName);
        // "Transcription failed: <message>", with the library's reason as details.
        static Failure failed(const QString& message, const QString& details = {});
        // "This recording has no sound to transcribe."
        static Failure noAudio();
        static Failure notAuthorized();

        Kind kind() const { return m_kind; }
        // The language's display name (unsupported), the recogniser's
        // message (failed), else empty.
        const QString& payload() const { return m_payload; }

    private:
        Failure(Kind kind, QString message, QString payload, QString details = {});
        Kind m_kind;
        QString m_payload;
    };

    // Fractions from 0 to 1; called on the transcribing thread.
    using Progress = std::function<void(double)>;

    // Whether this system lets speech be recognised, asked before anything
    // is read. The caller answers from its permission centre; the editor's
    // model layer has no platform layer of its own.
    using PermissionCheck = std::function<bool()>;

    struct Transcription {
        Transcript transcript;
        // The manifest's name of the track the words came from ("mic",
        // "system"); empty when no track gave any.
        QString track;
    };

    // The transcript of the recording bundle at `bundlePath` in `locale`
    // ("en-US"), with the installed models: the words of the microphone, else
    // of the system sound, whichever first gives any. Progress stays at most
    // 0.99 until the words are ready, then is exactly 1. Cancellation is
    // checked between utterances; a cancelled transcription always ends in
    // CancellationError, never in a partial transcript. Throws
    // Transcriber::Failure (notAuthorized when `permitted` says no; failed
    // for an unreadable track when no other track gave words), the
    // manifest's errors and CancellationError.
    static Transcription transcribe(const QString& bundlePath, const QString& locale, const Progress& progress,
        const CancellationToken& cancellation, const PermissionCheck& permitted);
    static Transcription transcribe(const QString& bundlePath, const QString& locale, const Progress& progress,
        const CancellationToken& cancellation, const PermissionCheck& permitted, const SpeechModels& models);

    // The words of one sound file, with `offset` added to their times on the
    // file's own clock. What transcribe() does once it has chosen the track.
    static QList<Transcript::Word> recognizeSound(const QString& soundPath, double offset, SpeechRecognizer& recognizer,
        const Progress& progress, const CancellationToken& cancellation);

    // The languages that can be transcribed here, by display name.
    static QStringList supportedLocales();
    static QStringList supportedLocales(const SpeechModels& models);

    // "English (United States)" for "en-US"; the identifier itself when it
    // names no language.
    static QString displayName(const QString& locale);
};

} // namespace orlentis
