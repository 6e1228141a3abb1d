// Transcribing a recording: which track is heard and how its words are
// placed in source time, the failures users read, progress, cancellation
// that never yields a partial transcript, and one real recognition with the
// installed English model.
#include "EditorKit/speech/PocketSphinxRecognizer.h"
#include "EditorKit/speech/Transcriber.h"
#include "MediaKit/MovieWriter.h"
#include "MediaKit/testing/TestMovie.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "RecordingBundle/RecordingManifest.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <numbers>

using namespace orlentis;

namespace {

// Writes short real movie files into a temporary bundle, lists them in a manifest, and runs
// Transcriber over the bundle. In most tests a fake recogniser reports the loud stretch of each
// piece as a word, so the times in the transcript can be checked against the tone bursts that were
// written. A Script is shared by reference between a test and its fakes: it carries the orders in
// and the call count out, and must outlive them. The manifest has to be written before each
// transcription that depends on it. Two tests use the installed speech model instead and are
// skipped when it or its sample clip is missing.
struct Burst {
    double start, end; // seconds of the track file
};

// The hiss of a microphone that hears nothing, at about -91 dBFS.
float hiss(int64_t sample)
{
    // A fixed pseudo-random sequence, so every run writes the same file.
    const uint32_t x = uint32_t(sample) * 2654435761u;
    // The upper 24 bits give a value from 0 to 1, which is moved and scaled to within 4.9e-5 of
    // zero. The RMS of such a uniform spread is 4.9e-5 / sqrt(3), about 2.8e-5, or -91 dBFS.
    return float((double(x >> 8) / double(1 << 24) - 0.5) * 2 * 4.9e-5);
}

// The steady noise of a built-in microphone, white and without a pause, at
// `level` dBFS (its RMS): the same samples on every run.
class SteadyNoise {
public:
    // Turns dBFS into a linear RMS: -55 gives 10^(-55/20), about 0.0018 of full scale.
    explicit SteadyNoise(double level)
        : m_scale(std::pow(10.0, level / 20))
    {
    }

    float next()
    {
        // The sum of four uniform values: nearly normal, with a variance of 1/3.
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
            // One xorshift step. The state carries over between calls, so the samples depend on
            // how many were drawn before.
            m_state ^= m_state << 13;
            m_state ^= m_state >> 7;
            m_state ^= m_state << 17;
            // The upper 53 bits fill a double exactly, giving a value from 0 up to 1. Taking 0.5
            // off centres it, so the noise has no constant offset.
            sum += double(m_state >> 11) / double(uint64_t(1) << 53) - 0.5;
        }
        // Multiplying by sqrt(3) brings the variance from 1/3 to 1, after which m_scale alone sets
        // the RMS.
        return float(sum * std::sqrt(3.0) * m_scale);
    }

private:
    double m_scale;
    // Must not start at zero: shifts and exclusive-ors would keep it there, and the noise would be
    // a constant.
    uint64_t m_state = 0x9E3779B97F4A7C15u;
};

// A sound-only movie at 48 kHz (as the capture engine writes) with tone
// bursts standing for words, over a microphone's hiss, or over steady noise
// at `noise` dBFS.
void writeTrack(const QString& path, double seconds, const std::vector<Burst>& bursts,
    std::optional<double> noise = std::nullopt)
{
    constexpr int rate = 48000;
    media::MovieWriter writer(path);
    writer.addAudio({rate, 1, media::SampleFormat::float32, 128000});
    writer.start();
    // A tenth of a second per block. The loop below writes whole blocks, so a length that is no
    // multiple of 0.1 s is rounded up.
    std::vector<float> block(4800);
    // Built even when no noise is asked for. The level 0 then has no effect, since next() is not
    // called.
    SteadyNoise steady(noise.value_or(0));
    for (int64_t at = 0; at < int64_t(seconds * rate); at += int64_t(block.size())) {
        for (size_t i = 0; i < block.size(); ++i) {
            // Time comes from the sample's position in the whole track, so the tone and the burst
            // edges run on smoothly across blocks.
            const double t = double(at + int64_t(i)) / rate;
            block[i] = noise ? steady.next() : hiss(at + int64_t(i));
            // A burst replaces the background instead of adding to it. Its peak of 0.3 is about
            // 9830 in 16-bit samples, well over the 3000 that the fake recogniser counts as loud.
            for (const Burst& burst : bursts)
                if (t >= burst.start && t < burst.end)
                    block[i] = float(0.3 * std::sin(2 * std::numbers::pi * 300 * t));
        }
        writer.appendAudio(block.data(), int(block.size()), double(at) / rate);
    }
    writer.finish();
}

// What the fake recogniser is told to do, and what it saw.
struct Script {
    int cancelDuringCall = 0; // 1-based; 0: never
    // The same token is given to the transcription and cancelled by the fake from within a call,
    // which fixes the moment of cancelling without threads or timing.
    CancellationToken token;
    // When set, each call throws a failure with this text instead of returning words.
    std::optional<QString> failure;
    // Counts calls over all recognisers made from this script, including a call that then cancels
    // or throws.
    int calls = 0;
};

// "Recognises" the loud stretch of each piece as one word, so the words'
// times show where the pieces were taken from.
class FakeRecognizer : public SpeechRecognizer {
public:
    explicit FakeRecognizer(Script& script)
        : m_script(script)
    {
    }

    QList<SpeechSegment> recognize(std::span<const int16_t> samples) override
    {
        // Counted before anything can throw. Cancelling does not end the call: it still returns
        // its word, so the transcriber holds finished words that it has to discard.
        ++m_script.calls;
        if (m_script.calls == m_script.cancelDuringCall)
            m_script.token.cancel();
        if (m_script.failure)
            throw Transcriber::Failure::failed(*m_script.failure);
        // The limit lies between the two kinds of sound in the tracks. Steady noise at -55 dBFS
        // cannot exceed about 202 in 16-bit samples, while a burst peaks near 9830.
        const auto loud = [](int16_t sample) { return std::abs(int(sample)) > 3000; };
        const auto first = std::find_if(samples.begin(), samples.end(), loud);
        if (first == samples.end())
            return {};
        // base() of the reverse iterator points one past the last loud sample, so last - first
        // includes that sample. Quiet samples in between, as at each zero crossing of the tone, do
        // not divide the word.
        const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
        const double start = double(first - samples.begin()) / sampleRate;
        // The start and the duration are in seconds from the beginning of this piece, not of the
        // track. The transcriber has to add the piece's own position, which is what the tests on
        // word times check.
        return {{QStringLiteral("word%1").arg(m_script.calls), start, double(last - first) / sampleRate}};
    }

private:
    Script& m_script;
};

// Hands out a FakeRecognizer for whichever locale is asked. Each load makes a new one on the same
// Script, so word numbers and call counts continue from one track to the next.
class FakeModels : public SpeechModels {
public:
    explicit FakeModels(Script& script, QStringList locales = {QStringLiteral("en-US")})
        : m_script(script)
        , m_locales(std::move(locales))
    {
    }
    QStringList locales() const override { return m_locales; }
    std::unique_ptr<SpeechRecognizer> load(const QString&) const override
    {
        return std::make_unique<FakeRecognizer>(m_script);
    }

private:
    Script& m_script;
    QStringList m_locales;
};

struct TrackEntry {
    QString name;
    QString file;
    // Start on the clock shared by the tracks, in seconds. Empty stands for a track that was
    // listed but delivered no samples.
    std::optional<double> hostStart;
};

class TranscriberTest : public ::testing::Test {
protected:
    // Runs before each test, so a test may overwrite or remove these files without affecting
    // another. The names do not decide which track a file is: the manifest entries do, and a test
    // may list one file under two tracks.
    void SetUp() override
    {
        bundle = QDir(root.path()).filePath(QStringLiteral("Recording.orrec"));
        QDir().mkpath(bundle);
        writeTrack(path("mic.mov"), 1.5, {{0.5, 1.0}});
        writeTrack(path("system.mov"), 2.5, {{0.3, 0.6}, {1.5, 2.0}});
        // No bursts and no noise level leave the faint hiss, so this file is quiet but not digital
        // zero.
        writeTrack(path("silent.mov"), 2.5, {});
        writeTrack(path("hissing.mov"), 2.5, {}, -55);
        // A picture without sound. It serves as the screen track, and also as a microphone file
        // that opens but holds no audio.
        media::TestMovie screen;
        screen.sound = false;
        screen.seconds = 0.2;
        media::writeTestMovie(path("screen.mov"), screen);
    }

    QString path(const QString& name) const { return QDir(bundle).filePath(name); }

    // Replaces the bundle's manifest, so one test can go through several track lists over the same
    // files. The fields besides the tracks are fixed values that the tests do not look at.
    void writeManifest(const QList<TrackEntry>& tracks) const
    {
        RecordingManifest manifest;
        manifest.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC);
        manifest.finished = true;
        manifest.source.kind = QStringLiteral("display");
        manifest.source.captureRect = QRectF(0, 0, 1280, 720);
        manifest.source.pixelSize = QSizeF(1280, 720);
        manifest.source.primaryScreenHeight = 720;
        manifest.source.fps = 30;
        for (const TrackEntry& track : tracks)
            manifest.tracks.insert(track.name, {track.file, track.hostStart, {}, {}, {}});
        manifest.write(path(RecordingManifest::projectFile));
    }

    Transcriber::Transcription transcribe(Script& script, const QString& locale = QStringLiteral("en-US"),
        const Transcriber::Progress& progress = {})
    {
        // The check reads speechPermitted when it is called, so a test can withdraw the permission
        // between two transcriptions.
        return Transcriber::transcribe(
            bundle, locale, progress, script.token, [this] { return speechPermitted; }, FakeModels(script));
    }

    QTemporaryDir root;
    bool speechPermitted = true;
    QString bundle;
};

// The text of whatever `work` throws.
template <typename F>
QString failureText(F work)
{
    try {
        work();
    } catch (const std::exception& error) {
        // Uses the description shown to users, because the wording itself is under test.
        return localizedDescription(error);
    }
    // A text that matches no expected message, so a case that wrongly succeeds shows up as a
    // readable difference.
    return QStringLiteral("(nothing thrown)");
}

// "go forward ten meters", 16 kHz mono 16-bit samples from
// pocketsphinx-testdata; empty when it or the English model is missing.
QByteArray shippedClip()
{
    QFile raw(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
    // An empty result covers both a missing model and a missing clip, and the calling tests skip
    // on it.
    if (PocketSphinxModels().locales().isEmpty() || !raw.open(QIODevice::ReadOnly))
        return {};
    return raw.readAll();
}

QStringList wordTexts(const Transcript& transcript)
{
    QStringList texts;
    for (const Transcript::Word& word : transcript.words)
        texts.append(word.text);
    return texts;
}

} // namespace

TEST_F(TranscriberTest, HearsTheMicrophoneElseTheSystemSoundAndShiftsByTheTracksOffset)
{
    struct Case {
        const char* name;
        QList<TrackEntry> tracks;
        QString track; // the one heard; empty: none gave words
        std::vector<Burst> expected; // source seconds
    };
    const TrackEntry screen {"screen", "screen.mov", 100.0};
    const TrackEntry system {"system", "system.mov", 100.0};
    const std::vector<Burst> systemWords {{0.3, 0.6}, {1.5, 2.0}};
    // Opening for writing creates the file with no bytes, and the temporary QFile closes it at
    // once. It exists but is not a readable movie.
    QFile(path("emptied.mov")).open(QIODevice::WriteOnly);
    // A word's source time is its time in the file plus the track's start minus the screen's. The
    // microphone at 100.25 against 100.0 moves 0.5 to 0.75. System sound at 99.5 moves 0.3 to
    // -0.2, which stays negative and is not cut off at zero.
    const Case cases[] = {
        {"both: the microphone only", {screen, {"mic", "mic.mov", 100.25}, system}, "mic", {{0.75, 1.25}}},
        {"microphone without samples: the system sound", {screen, {"mic", "mic.mov", {}}, system}, "system", systemWords},
        {"a microphone that heard only its hiss: the system sound", {screen, {"mic", "silent.mov", 100.0}, system},
            "system", systemWords},
        // Steady noise has no pause: the whole track is one piece, in which
        // the recogniser finds no word.
        {"a microphone of steady noise: the system sound", {screen, {"mic", "hissing.mov", 100.0}, system}, "system",
            systemWords},
        {"a microphone file without sound: the system sound", {screen, {"mic", "screen.mov", 100.0}, system}, "system",
            systemWords},
        {"an emptied microphone file: the system sound", {screen, {"mic", "emptied.mov", 100.0}, system}, "system",
            systemWords},
        {"both silent: no words", {screen, {"mic", "silent.mov", 100.0}, {"system", "silent.mov", 100.0}}, "", {}},
        {"steady noise on both: no words", {screen, {"mic", "hissing.mov", 100.0}, {"system", "hissing.mov", 100.0}},
            "", {}},
        {"a silent microphone alone: no words", {screen, {"mic", "silent.mov", 100.0}}, "", {}},
        {"system sound that started early", {screen, {"system", "system.mov", 99.5}}, "system", {{-0.2, 0.1}, {1.0, 1.5}}},
        {"screen without a start: no shift", {{"screen", "screen.mov", {}}, {"mic", "mic.mov", 50.0}}, "mic", {{0.5, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeManifest(c.tracks);
        Script script;
        const Transcriber::Transcription heard = transcribe(script);
        const Transcript& transcript = heard.transcript;
        EXPECT_EQ(heard.track, c.track);
        EXPECT_EQ(transcript.locale, "en-US");
        // Has to stop the test on a mismatch, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ(transcript.words.size(), qsizetype(c.expected.size()));
        for (qsizetype i = 0; i < transcript.words.size(); ++i) {
            // 30 ms leaves room for the AAC round trip, the resampling and the tone's first
            // samples, which are still below the loud limit.
            EXPECT_NEAR(transcript.words[i].start, c.expected[size_t(i)].start, 0.03) << i;
            EXPECT_NEAR(transcript.words[i].end, c.expected[size_t(i)].end, 0.03) << i;
        }
    }
}

TEST_F(TranscriberTest, FailuresSayWhatIsWrong)
{
    const TrackEntry screen {"screen", "screen.mov", 100.0};
    const QString noSound = QStringLiteral("This recording has no sound to transcribe.");
    struct Case {
        const char* name;
        QList<TrackEntry> tracks;
        QString locale;
        std::optional<QString> recognizerFailure;
        QString expected;
    };
    // An unreadable microphone file is an error here because no other track can stand in. In the
    // previous test the same file gave way to the system sound. A track that is missing, has no
    // start, holds no audio or lies outside the bundle counts as no sound instead.
    const Case cases[] = {
        {"screen only", {screen}, "en-US", {}, noSound},
        {"listed tracks that never started", {screen, {"mic", "mic.mov", {}}, {"system", "system.mov", {}}}, "en-US", {},
            noSound},
        {"a microphone file without sound", {screen, {"mic", "screen.mov", 100.0}}, "en-US", {}, noSound},
        {"a track name leading out of the bundle", {screen, {"mic", "../mic.mov", 100.0}}, "en-US", {}, noSound},
        {"a language without a model", {screen, {"mic", "mic.mov", 100.0}}, "fr-FR", {},
            "On-device transcription isn't available for French (France). Install its speech model (for English, the "
            "pocketsphinx-en-us package), or pick another language."},
        {"the recogniser breaks", {screen, {"mic", "mic.mov", 100.0}}, "en-US", QStringLiteral("decoder stopped"),
            "Transcription failed: decoder stopped"},
        // The library's own words stay in the details.
        {"an emptied microphone file", {screen, {"mic", "emptied.mov", 100.0}}, "en-US", {},
            "Transcription failed: The Microphone track can’t be read."},
        {"a system sound file that is not a movie", {screen, {"system", "garbled.mov", 100.0}}, "en-US", {},
            "Transcription failed: The System Sound track can’t be read."},
    };
    QFile(path("emptied.mov")).open(QIODevice::WriteOnly);
    QFile garbled(path("garbled.mov"));
    ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
    // Not empty but not a movie either, so opening it fails for another reason than with the
    // emptied file.
    garbled.write(QByteArray(4096, 'x'));
    garbled.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeManifest(c.tracks);
        Script script;
        script.failure = c.recognizerFailure;
        EXPECT_EQ(failureText([&] { transcribe(script, c.locale); }), c.expected);
    }

    // Without the model the permission is missing, before anything is read;
    // a caller that gives no check at all is refused the same way.
    speechPermitted = false;
    // One script for both rounds, so the zero count below proves that neither of them reached the
    // recogniser.
    Script script;
    for (const bool withCheck : {true, false}) {
        SCOPED_TRACE(withCheck);
        try {
            if (withCheck)
                transcribe(script);
            else
                Transcriber::transcribe(bundle, "en-US", {}, script.token, {}, FakeModels(script));
            ADD_FAILURE() << "transcribed without permission";
        } catch (const Transcriber::Failure& failure) {
            EXPECT_EQ(failure.kind(), Transcriber::Failure::Kind::notAuthorized);
            EXPECT_TRUE(failure.message().contains("pocketsphinx-en-us"));
        }
    }
    EXPECT_EQ(script.calls, 0);
    // Given back so that the next call gets past the permission check and fails on the missing
    // manifest.
    speechPermitted = true;

    // A bundle without a manifest fails with the manifest reader's own error.
    QFile::remove(path(RecordingManifest::projectFile));
    EXPECT_THROW(transcribe(script), FileError);
}

TEST_F(TranscriberTest, ProgressStaysBelowOneUntilTheWordsAreReady)
{
    // Replaces the track from SetUp. Four bursts with 1.5 s of quiet between them give four
    // pieces, hence four words and several steps of progress.
    writeTrack(path("mic.mov"), 8, {{0.5, 1.0}, {2.5, 3.0}, {4.5, 5.0}, {6.5, 7.0}});
    writeManifest({{"screen", "screen.mov", 100.0}, {"mic", "mic.mov", 100.0}});
    Script script;
    QList<double> reports;
    const Transcript transcript
        = transcribe(script, "en-US", [&](double fraction) { reports.append(fraction); }).transcript;
    EXPECT_EQ(transcript.words.size(), 4);
    // Must stop the test when it fails, as the last check reads the report before the final one.
    ASSERT_GE(reports.size(), 5);
    EXPECT_EQ(reports.last(), 1.0);
    // Leaves out the final report: 1.0 is reserved for the finished transcript, and the reports
    // before it may repeat but not fall.
    for (qsizetype i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_LE(reports[i], 0.99);
        EXPECT_LE(reports[i], reports[i + 1]);
    }
    // The work itself has to carry the progress most of the way. A jump from a low value straight
    // to 1.0 would fail here.
    EXPECT_GT(reports[reports.size() - 2], 0.8);
}

TEST_F(TranscriberTest, CancellingEndsCancelledWithNoPartialTranscriptAndNothingLeftBehind)
{
    writeTrack(path("mic.mov"), 6, {{0.5, 1.0}, {2.5, 3.0}, {4.5, 5.0}});
    writeManifest({{"screen", "screen.mov", 100.0}, {"mic", "mic.mov", 100.0}});
    // Mid-way, and during the last piece, after which the recogniser has
    // delivered every word: both end cancelled.
    for (const int call : {2, 3}) {
        SCOPED_TRACE(call);
        // Made before the transcription and new for each round, so that entries() shows what this
        // one call left behind.
        orlentis::testing::PrivateTemporaryFolder temporary;
        Script script;
        script.cancelDuringCall = call;
        EXPECT_THROW(transcribe(script), CancellationError);
        // With cancelling in call 2 the third piece must not be tried. With call 3 there is no
        // further piece, so the cancellation has to be noticed after recognition has ended.
        EXPECT_EQ(script.calls, call) << "no piece is recognised after cancelling";
        EXPECT_EQ(temporary.entries(), QStringList());
    }
}

TEST_F(TranscriberTest, RecognisesAShippedClipWithTheInstalledModel)
{
    const QByteArray samples = shippedClip();
    if (samples.isEmpty())
        GTEST_SKIP() << "needs pocketsphinx-en-us and pocketsphinx-testdata";

    // The clip as the microphone track of a recording that started half a
    // second after its screen.
    const int frames = int(samples.size() / 2);
    {
        // The inner block destroys the writer before the file is read.
        media::MovieWriter writer(path("mic.mov"));
        writer.addAudio({16000, 1, media::SampleFormat::int16, 64000});
        writer.start();
        writer.appendAudio(samples.constData(), frames, 0);
        writer.finish();
    }
    writeManifest({{"screen", "screen.mov", 100.0}, {"mic", "mic.mov", 100.5}});

    orlentis::testing::PrivateTemporaryFolder temporary;
    // Without a models argument the installed PocketSphinx model does the recognising. The empty
    // progress and the default token mean no reports and no cancelling.
    const Transcriber::Transcription heard = Transcriber::transcribe(bundle, "en-US", {}, {}, [] { return true; });
    const Transcript& transcript = heard.transcript;
    EXPECT_EQ(heard.track, "mic");
    EXPECT_EQ(wordTexts(transcript), QStringList({"go", "forward", "ten", "meters"}));
    // The track starts at 100.5 and the screen at 100.0, so no word may begin before 0.5.
    double previous = 0.5;
    for (const Transcript::Word& word : transcript.words) {
        // Words may touch but not overlap. The small allowance absorbs rounding in the added
        // offsets.
        EXPECT_GE(word.start, previous - 1e-9) << word.text.toStdString();
        EXPECT_GT(word.end, word.start) << word.text.toStdString();
        previous = word.end;
    }
    // The last word must end within the clip: its frames at 16 kHz, moved by the half second.
    EXPECT_LE(previous, 0.5 + frames / 16000.0);
    EXPECT_EQ(temporary.entries(), QStringList());
}

TEST_F(TranscriberTest, FindsTheSpeechOnTheSystemSoundWhenTheMicrophoneHeardNothing)
{
    const QByteArray bytes = shippedClip();
    if (bytes.isEmpty())
        GTEST_SKIP() << "needs pocketsphinx-en-us and pocketsphinx-testdata";

    // The clip played on the system sound from 0.7 s of a recording whose
    // microphone was selected and heard no voice, both through the
    // recorder's own writers (48 kHz, AAC).
    const auto* speech = reinterpret_cast<const int16_t*>(bytes.constData());
    const int64_t speechSamples = bytes.size() / 2;
    constexpr double speechStart = 0.7;
    const double speechEnd = speechStart + double(speechSamples) / 16000;
    const struct {
        const char* name;
        std::optional<double> noise; // dBFS; none: the hiss of a quiet microphone
    } microphones[] = {
        {"a quiet microphone's hiss at -91 dBFS", std::nullopt},
        // A built-in laptop microphone: nothing in it pauses, so it is one
        // long piece to the recogniser.
        {"steady noise at -55 dBFS", -55.0},
    };
    for (const auto& microphone : microphones) {
        SCOPED_TRACE(microphone.name);
        orlentis::testing::RecordedBundle recording;
        // Leaves 0.8 s after the clip so that the last word is not cut off by the end of the
        // recording.
        recording.seconds = speechEnd + 0.8;
        recording.fps = 15;
        recording.screenSize = {320, 180};
        recording.systemSound = true;
        recording.camera = false;
        const auto length = size_t(recording.seconds * 48000);
        std::vector<float>& system = recording.sounds[QStringLiteral("system")];
        std::vector<float>& mic = recording.sounds[QStringLiteral("mic")];
        // Starts as pure silence. The loop below writes just the samples that fall within the
        // clip.
        system.assign(length, 0);
        mic.resize(length);
        SteadyNoise noise(microphone.noise.value_or(0));
        for (size_t i = 0; i < length; ++i) {
            mic[i] = microphone.noise ? noise.next() : hiss(int64_t(i));
            // Three times the clip's rate, between its samples in a straight line.
            const double at = (double(i) / 48000 - speechStart) * 16000;
            // Rounds down, not toward zero: just before the clip the position is slightly negative
            // and must become -1, which the next check rejects. The check on k + 1 keeps the
            // second sample of the line inside the clip.
            const auto k = int64_t(std::floor(at));
            if (k >= 0 && k + 1 < speechSamples)
                system[i] = float((speech[k] + (at - double(k)) * (speech[k + 1] - speech[k])) / 32768.0);
        }
        const QString recorded = QDir(root.path()).filePath(QStringLiteral("Speech %1.orrec").arg(microphone.name));
        const RecordingManifest manifest = orlentis::testing::writeRecordedBundle(recorded, recording);
        // Without a start the microphone would be passed over for that reason alone, and the test
        // would say nothing about sound without speech.
        ASSERT_TRUE(manifest.tracks.value(QStringLiteral("mic")).hostStart); // the microphone did start

        const Transcriber::Transcription heard
            = Transcriber::transcribe(recorded, "en-US", {}, {}, [] { return true; });
        EXPECT_EQ(heard.track, "system");
        EXPECT_EQ(wordTexts(heard.transcript), QStringList({"go", "forward", "ten", "meters"}));
        for (const Transcript::Word& word : heard.transcript.words) {
            // The words must lie where the clip was placed, give or take 50 ms for coding and the
            // recogniser's own time steps.
            EXPECT_GE(word.start, speechStart - 0.05) << word.text.toStdString();
            EXPECT_LE(word.end, speechEnd + 0.05) << word.text.toStdString();
        }
    }
}

TEST(TranscriberNames, LanguagesByDisplayName)
{
    // An underscore works like a hyphen, and a language without a region shows its name alone. An
    // identifier with no known name comes back unchanged, as does an empty one.
    const std::pair<const char*, const char*> names[] = {
        {"en-US", "English (United States)"},
        {"en_GB", "English (United Kingdom)"},
        {"fr", "French"},
        {"xx-QQ", "xx-QQ"},
        {"", ""},
    };
    for (const auto& [identifier, name] : names)
        EXPECT_EQ(Transcriber::displayName(identifier), name) << identifier;

    Script script;
    const FakeModels models(script, {"fr-FR", "en-US", "de-DE"});
    // Ordered by the names shown, English, French, German, and not by identifier, which would put
    // de-DE first.
    EXPECT_EQ(Transcriber::supportedLocales(models), QStringList({"en-US", "fr-FR", "de-DE"}));
    EXPECT_EQ(Transcriber::supportedLocales(FakeModels(script, {})), QStringList());
    // A model folder that does not exist means no languages, not an error.
    EXPECT_EQ(PocketSphinxModels(QStringLiteral("/nonexistent")).locales(), QStringList());
}

TEST(PocketSphinxWords, FillersAndVariantMarksAreDropped)
{
    // An empty optional means the token is no word and is left out of the transcript. The "(2)"
    // marks a second pronunciation in the dictionary and is cut off, while an apostrophe belongs
    // to the word and stays.
    const std::pair<const char*, std::optional<QString>> tokens[] = {
        {"hello", QStringLiteral("hello")},
        {"read(2)", QStringLiteral("read")},
        {"don't", QStringLiteral("don't")},
        {"<s>", std::nullopt},
        {"</s>", std::nullopt},
        {"<sil>", std::nullopt},
        {"[NOISE]", std::nullopt},
        {"++BREATH++", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [token, text] : tokens)
        EXPECT_EQ(PocketSphinxRecognizer::wordText(token), text) << token;
}
