// Choosing the track, cutting its sound at pauses and recognising each piece
// (see Transcriber.h).
#include "EditorKit/speech/Transcriber.h"

#include "EditorKit/speech/PocketSphinxRecognizer.h"
#include "speech/SilenceSplitter.h"
#include "MediaKit/SoundReader.h"
#include "RecordingBundle/RecordingTracks.h"
#include "MediaKit/MediaError.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/TrackName.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <optional>
#include <vector>

namespace orlentis {

namespace {

// Samples read from the decoder at a time (a second).
constexpr size_t kChunk = SpeechRecognizer::sampleRate;

std::unique_ptr<media::SoundReader> openSound(const QString& path)
{
    try {
        return std::make_unique<media::SoundReader>(
            path, media::SoundFormat {SpeechRecognizer::sampleRate, 1, media::SoundFormat::Sample::Int16});
    } catch (const MediaError& error) {
        if (error.isMissingStream())
            throw Transcriber::Failure::noAudio();
        throw;
    }
}

// Runs `work`; whatever it throws once the transcription was cancelled ends
// in CancellationError, since a recogniser interrupted by cancellation may
// fail on its way out.
template <typename Work>
auto untilCancelled(const CancellationToken& cancellation, Work work)
{
    try {
        return work();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        if (cancellation.isCancelled())
            throw CancellationError();
        throw;
    }
}

// First pass: the loudness of the whole track, to find its pauses. No piece
// when nothing in it rises above the noise floor.
QList<SilenceSplitter::Piece> speechPieces(media::SoundReader& reader, const CancellationToken& cancellation)
{
    SilenceSplitter splitter;
    std::vector<int16_t> chunk(kChunk);
    while (const size_t count = reader.read(chunk.data(), chunk.size())) {
        splitter.add(std::span(chunk.data(), count));
        cancellation.check();
    }
    return splitter.pieces();
}

// Second pass: each piece read and recognised as one utterance.
QList<Transcript::Word> recognizePieces(media::SoundReader& reader, const QList<SilenceSplitter::Piece>& pieces,
    double offset, SpeechRecognizer& recognizer, const Transcriber::Progress& progress,
    const CancellationToken& cancellation)
{
    constexpr double rate = SpeechRecognizer::sampleRate;
    const double duration = reader.duration();
    const double start = reader.startTime();
    reader.seek(start);
    int64_t position = 0; // samples read in this pass
    std::vector<int16_t> chunk(kChunk);
    std::vector<int16_t> piece;
    QList<Transcript::Word> words;
    for (const SilenceSplitter::Piece& cut : pieces) {
        cancellation.check();
        while (position < cut.start) {
            const size_t count = reader.read(chunk.data(), size_t(std::min<int64_t>(kChunk, cut.start - position)));
            if (count == 0)
                break;
            position += int64_t(count);
        }
        piece.resize(size_t(cut.end - cut.start));
        size_t filled = 0;
        while (filled < piece.size()) {
            const size_t count = reader.read(piece.data() + filled, piece.size() - filled);
            if (count == 0)
                break;
            filled += count;
        }
        position += int64_t(filled);
        piece.resize(filled);

        const double pieceStart = offset + start + cut.start / rate;
        for (const SpeechSegment& segment : recognizer.recognize(piece)) {
            const double wordStart = pieceStart + segment.start;
            words.append({segment.text, wordStart, wordStart + segment.duration});
        }
        if (progress && duration > 0)
            progress(std::min(double(cut.end) / rate / duration, 0.99));
    }
    // Whatever the recogniser managed, a cancelled transcription must not
    // replace an earlier one with its part.
    cancellation.check();
    return words;
}

// What one track's sound file gave.
struct TrackWords {
    bool hasSound = false; // false: the file holds no sound at all
    std::optional<QList<Transcript::Word>> words; // none: nothing rises above the noise floor
};

// One track's sound file cut at its pauses and each piece recognised, with
// `offset` added to the times on the file's own clock.
TrackWords recognizeTrack(const QString& soundPath, double offset, SpeechRecognizer& recognizer,
    const Transcriber::Progress& progress, const CancellationToken& cancellation)
{
    return untilCancelled(cancellation, [&] {
        TrackWords result;
        std::unique_ptr<media::SoundReader> reader;
        try {
            reader = openSound(soundPath);
        } catch (const Transcriber::Failure&) {
            return result;
        }
        result.hasSound = true;
        const QList<SilenceSplitter::Piece> pieces = speechPieces(*reader, cancellation);
        if (!pieces.isEmpty())
            result.words = recognizePieces(*reader, pieces, offset, recognizer, progress, cancellation);
        return result;
    });
}

} // namespace

Transcriber::Failure::Failure(Kind kind, QString message, QString payload, QString details)
    : Error(std::move(message), std::move(details))
    , m_kind(kind)
    , m_payload(std::move(payload))
{
}

Transcriber::Failure Transcriber::Failure::unsupported(const QString& displayName)
{
    return Failure(Kind::unsupported,
        QStringLiteral("On-device transcription isn't available for %1. Install its speech model (for English, the "
                       "pocketsphinx-en-us package), or pick another language.")
            .arg(displayName),
        displayName);
}

Transcriber::Failure Transcriber::Failure::failed(const QString& message, const QString& details)
{
    return Failure(Kind::failed, QStringLiteral("Transcription failed: ") + message, message, details);
}

Transcriber::Failure Transcriber::Failure::noAudio()
{
    return Failure(Kind::noAudio, QStringLiteral("This recording has no sound to transcribe."), {});
}

Transcriber::Failure Transcriber::Failure::notAuthorized()
{
    return Failure(Kind::notAuthorized,
        QStringLiteral("Orlentis can't use Speech Recognition: the English speech model is not installed. Install the "
                       "pocketsphinx-en-us package."),
        {});
}

Transcriber::Transcription Transcriber::transcribe(const QString& bundlePath, const QString& locale,
    const Progress& progress, const CancellationToken& cancellation, const PermissionCheck& permitted)
{
    return transcribe(bundlePath, locale, progress, cancellation, permitted, PocketSphinxModels());
}

Transcriber::Transcription Transcriber::transcribe(const QString& bundlePath, const QString& locale,
    const Progress& progress, const CancellationToken& cancellation, const PermissionCheck& permitted,
    const SpeechModels& models)
{
    // No answer counts as no: a caller that forgot to ask must not get past the permission.
    if (!permitted || !permitted())
        throw Failure::notAuthorized();
    const RecordingManifest manifest = RecordingManifest::read(bundlePath);

    // One track only, never a mix: the first, microphone then system sound,
    // whose speech gives words. A selected microphone that picked up only
    // its own hiss starts like any other track, and steady hiss has no pause
    // to cut at: it comes out as one long piece in which the recogniser finds
    // nothing, and the system sound is read next.
    QStringList started;
    for (const QString& name : {TrackName::mic, TrackName::system}) {
        const auto entry = manifest.tracks.constFind(name);
        if (entry != manifest.tracks.constEnd() && entry->hostStart)
            started.append(name);
    }
    if (started.isEmpty())
        throw Failure::noAudio();

    if (!models.locales().contains(locale))
        throw Failure::unsupported(displayName(locale));
    const std::unique_ptr<SpeechRecognizer> recognizer = models.load(locale);

    Transcription result;
    result.transcript.locale = locale;
    bool heardTrack = false; // a track with sound was read, if only silence
    // A track that can't be read is told of only when no other track gave words.
    std::optional<Failure> unreadable;
    for (qsizetype i = 0; i < started.size(); ++i) {
        const QString& track = started[i];
        const std::optional<QString> soundPath = manifest.trackPath(bundlePath, track);
        if (!soundPath)
            continue;
        // Each track tried takes its share of the bar, so that it never goes back.
        Progress share;
        if (progress)
            share = [&progress, i, count = double(started.size())](double fraction) {
                progress((double(i) + fraction) / count);
            };
        try {
            TrackWords heard
                = recognizeTrack(*soundPath, manifest.offset(track).value_or(0), *recognizer, share, cancellation);
            // A file without sound counts as if the track had none.
            heardTrack = heardTrack || heard.hasSound;
            if (heard.words && !heard.words->isEmpty()) {
                result.transcript.words = std::move(*heard.words);
                result.track = track;
                break;
            }
        } catch (const MediaError& error) {
            // A damaged or emptied track: the user hears of it by its name,
            // with the media layer's reason as details.
            if (!unreadable)
                unreadable = Failure::failed(
                    QStringLiteral("The %1 track can’t be read.").arg(RecordingTracks::title(track)), error.message());
        }
    }
    if (result.track.isEmpty() && unreadable)
        throw *unreadable;
    if (!heardTrack)
        throw Failure::noAudio();
    if (progress)
        progress(1);
    return result;
}

QList<Transcript::Word> Transcriber::recognizeSound(const QString& soundPath, double offset,
    SpeechRecognizer& recognizer, const Progress& progress, const CancellationToken& cancellation)
{
    return untilCancelled(cancellation, [&] {
        TrackWords heard = recognizeTrack(soundPath, offset, recognizer, progress, cancellation);
        if (!heard.hasSound)
            throw Failure::noAudio();
        return heard.words.value_or(QList<Transcript::Word>());
    });
}

QStringList Transcriber::supportedLocales()
{
    return supportedLocales(PocketSphinxModels());
}

QStringList Transcriber::supportedLocales(const SpeechModels& models)
{
    QStringList locales = models.locales();
    // The order a file manager gives names: by the user's language, numbers by value.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(locales.begin(), locales.end(),
        [&](const QString& a, const QString& b) { return collator.compare(displayName(a), displayName(b)) < 0; });
    return locales;
}

QString Transcriber::displayName(const QString& locale)
{
    const QLocale parsed(locale);
    if (parsed.language() == QLocale::C || parsed.language() == QLocale::AnyLanguage)
        return locale;
    // Only the parts the identifier names: "en" is "English", not "English (United States)".
    const QStringList parts = QString(locale).replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    QString name = QLocale::languageToString(parsed.language());
    const bool namesTerritory = std::any_of(parts.begin() + 1, parts.end(), [](const QString& part) {
        return part.size() == 2 || (part.size() == 3 && part.front().isDigit());
    });
    if (namesTerritory && parsed.territory() != QLocale::AnyTerritory)
        name += QStringLiteral(" (%1)").arg(QLocale::territoryToString(parsed.territory()));
    return name;
}

} // namespace orlentis
