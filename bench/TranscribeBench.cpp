// transcribe [--sets librivox,cards] [--data DIR] [--clips DIR] [--audio FILE --text FILE] [--print]:
// recognition accuracy (word error rate) and speed (processor seconds per
// second of sound: the recogniser runs on one core).
// transcribe --bundle DIR.orrec [--locale en-US] [--print]: transcribes a
// recording as the editor's Transcribe does (the same call, so the same
// choice of track) and prints the words found and the track they came from,
// without writing anything into the recording.
// By default the read-speech clips of the pocketsphinx test data (the
// librivox and cards sets; --sets picks some) are joined with short pauses
// into one recording track and transcribed the way a recording is. --clips
// takes a folder of clips with a "transcription" file in the test data's form
// instead (bench/speech/make-clips.sh speaks one with espeak-ng); --audio
// scores any sound file against its reference text. Words are compared
// lower-cased, without punctuation. --print lists the recognised words with
// their times.
//
// The recogniser's settings were tuned on generated speech
// (bench/speech/tuning.txt) and checked on the test data's read speech and on
// other generated sentences (bench/speech/check.txt), never tuned to.
#include "Bench.h"

#include "EditorKit/speech/PocketSphinxRecognizer.h"
#include "EditorKit/speech/Transcriber.h"
#include "MediaKit/MovieWriter.h"
#include "MediaKit/SoundReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <vector>

namespace orlentis::bench {
namespace {

// Lower-cased words without punctuation, leaving out the sentence marks
// ("<s>") and utterance names ("(001)") of the test data's transcriptions.
QStringList referenceWords(const QString& text)
{
    QStringList words;
    for (QString token : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (token.startsWith(u'<') || token.startsWith(u'('))
            continue;
        token = token.toLower().remove(QRegularExpression(QStringLiteral("[^\\w']")));
        if (!token.isEmpty())
            words.append(token);
    }
    return words;
}

// Word-level edit distance: substitutions, insertions and deletions.
int editDistance(const QStringList& reference, const QStringList& hypothesis)
{
    std::vector<int> previous(size_t(hypothesis.size()) + 1), current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= hypothesis.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({substitution, previous[size_t(j)] + 1, current[size_t(j - 1)] + 1});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

// Processor seconds of this process: the work itself, however busy the machine.
double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

std::vector<int16_t> readSound(const QString& path)
{
    media::SoundReader reader(path, {SpeechRecognizer::sampleRate, 1, media::SoundFormat::Sample::Int16});
    std::vector<int16_t> samples;
    std::vector<int16_t> chunk(16000);
    while (const size_t count = reader.read(chunk.data(), chunk.size()))
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + qsizetype(count));
    return samples;
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError::fromErrno(path, errno);
    return QString::fromUtf8(file.readAll());
}

// The clips of one set ("<s> words </s> (name)" lines) with their sound files.
void addSet(const QDir& set, const QString& transcription, std::vector<int16_t>& sound, QStringList& words)
{
    const std::vector<int16_t> pause(size_t(0.6 * SpeechRecognizer::sampleRate), 0);
    static const QRegularExpression line(QStringLiteral("^(.*)\\(([^()]+)\\)\\s*$"));
    for (const QString& entry : readText(set.filePath(transcription)).split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(entry);
        if (!match.hasMatch())
            continue;
        const std::vector<int16_t> clip = readSound(set.filePath(match.captured(2) + QStringLiteral(".wav")));
        sound.insert(sound.end(), clip.begin(), clip.end());
        sound.insert(sound.end(), pause.begin(), pause.end());
        words += referenceWords(match.captured(1));
    }
}

// The joined clips as a recording's microphone track would be: AAC in a movie.
void writeTrack(const QString& path, const std::vector<int16_t>& sound)
{
    media::MovieWriter writer(path);
    media::MovieWriter::AudioSettings settings;
    settings.sampleRate = SpeechRecognizer::sampleRate;
    settings.channels = 1;
    settings.input = media::SampleFormat::int16;
    writer.addAudio(settings);
    writer.start();
    constexpr int block = 4096;
    for (size_t at = 0; at < sound.size(); at += block) {
        const int count = int(std::min<size_t>(block, sound.size() - at));
        writer.appendAudio(sound.data() + at, count, double(at) / SpeechRecognizer::sampleRate);
    }
    writer.finish();
}

void printWords(const QList<Transcript::Word>& words)
{
    for (const Transcript::Word& word : words)
        std::fprintf(stderr, "%.2f-%.2f %s\n", word.start, word.end, qPrintable(word.text));
}

// One recording, transcribed by the editor's own call.
int transcribeBundle(const QString& bundle, const QStringList& args)
{
    const QString locale = option(args, "locale", QStringLiteral("en-US"));
    QElapsedTimer timer;
    timer.start();
    const double processorStart = processorSeconds();
    // The model's presence stands for the permission here; without it the
    // transcriber says the language isn't available.
    const Transcriber::Transcription heard = Transcriber::transcribe(bundle, locale, {}, {}, [] { return true; });
    const double processor = processorSeconds() - processorStart;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (args.contains(QStringLiteral("--print")))
        printWords(heard.transcript.words);
    printLine({{"benchmark", "transcribe"}, {"bundle", bundle},
        {"track", heard.track.isEmpty() ? QJsonValue() : QJsonValue(heard.track)},
        {"words", int(heard.transcript.words.size())}, {"text", heard.transcript.text()},
        {"processor_seconds", processor}, {"seconds", seconds}});
    return 0;
}

} // namespace

int transcribe(const QStringList& args)
{
    try {
        if (const QString bundle = option(args, "bundle"); !bundle.isEmpty())
            return transcribeBundle(bundle, args);
        if (PocketSphinxModels().locales().isEmpty()) {
            // Not a failure of `orlentis-bench all` on a machine without the model.
            std::fprintf(stderr, "transcribe: skipped, it needs the speech model (pocketsphinx-en-us)\n");
            return 0;
        }
        QTemporaryDir folder;
        QString audio = option(args, "audio");
        QStringList reference;
        if (!audio.isEmpty()) {
            reference = referenceWords(readText(option(args, "text")));
        } else {
            std::vector<int16_t> sound;
            if (const QString clips = option(args, "clips"); !clips.isEmpty()) {
                addSet(QDir(clips), QStringLiteral("transcription"), sound, reference);
            } else {
                const QDir data(option(args, "data", QStringLiteral("/usr/share/pocketsphinx/test/data")));
                if (!data.exists(QStringLiteral("librivox"))) {
                    std::fprintf(stderr, "transcribe: skipped, it needs the test clips (pocketsphinx-testdata)\n");
                    return 0;
                }
                const QStringList sets = option(args, "sets", QStringLiteral("librivox,cards")).split(u',');
                for (const QString& set : sets) {
                    if (set == QLatin1String("librivox"))
                        addSet(QDir(data.filePath(set)), QStringLiteral("transcription"), sound, reference);
                    else if (set == QLatin1String("cards"))
                        addSet(QDir(data.filePath(set)), QStringLiteral("cards.transcription"), sound, reference);
                    else
                        throw Error(QStringLiteral("unknown set %1 (librivox, cards)").arg(set));
                }
            }
            audio = folder.filePath(QStringLiteral("mic.mov"));
            writeTrack(audio, sound);
        }
        const double duration = media::SoundReader(audio, {}).duration();

        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<SpeechRecognizer> recognizer = PocketSphinxModels().load(QStringLiteral("en-US"));
        const double loading = timer.nsecsElapsed() / 1e9;
        timer.restart();
        const double processorStart = processorSeconds();
        const QList<Transcript::Word> words = Transcriber::recognizeSound(audio, 0, *recognizer, {}, {});
        const double processor = processorSeconds() - processorStart;
        const double seconds = timer.nsecsElapsed() / 1e9;

        QStringList hypothesis;
        for (const Transcript::Word& word : words)
            hypothesis += referenceWords(word.text);
        if (args.contains(QStringLiteral("--print")))
            printWords(words);
        const double wer = reference.isEmpty() ? 0 : double(editDistance(reference, hypothesis)) / reference.size();
        printLine({{"benchmark", "transcribe"}, {"words", int(reference.size())}, {"wer", wer},
            {"realtime_factor", duration > 0 ? processor / duration : 0}, {"sound_seconds", duration},
            {"processor_seconds", processor}, {"seconds", seconds}, {"model_load_seconds", loading}});
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "transcribe: %s\n", error.what());
        return 1;
    }
}

} // namespace orlentis::bench
