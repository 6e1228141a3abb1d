// Reading sound back in any layout: the tone that was written comes out at
// the right pitch, length and phase; seeking lands on the very sample that
// reading through reaches; files without readable sound fail with FFmpeg's text.
#include "MediaKit/SoundReader.h"
#include "MediaKit/testing/TestMovie.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <numbers>

using namespace orlentis;
using namespace orlentis::media;

namespace {

class SoundReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        TestMovie tone;
        tone.video = false;
        tone.seconds = 2;
        writeTestMovie(folder->filePath("tone.mov"), tone);
        TestMovie movie; // pictures and sound, interleaved
        movie.seconds = 2;
        writeTestMovie(folder->filePath("movie.mov"), movie);
    }
    static void TearDownTestSuite() { delete folder; }
    static QString tone() { return folder->filePath("tone.mov"); }
    static inline QTemporaryDir* folder = nullptr;
};

// Every sample as floats, whatever the layout read.
std::vector<float> readAll(SoundReader& reader, size_t limit = SIZE_MAX)
{
    const SoundFormat& format = reader.format();
    std::vector<float> samples;
    std::vector<float> floats(1000 * size_t(format.channels));
    std::vector<int16_t> shorts(1000 * size_t(format.channels));
    while (samples.size() / format.channels < limit) {
        const size_t want = std::min<size_t>(1000, limit - samples.size() / format.channels);
        const bool isFloat = format.sample == SoundFormat::Sample::Float;
        const size_t got = reader.read(isFloat ? static_cast<void*>(floats.data()) : shorts.data(), want);
        EXPECT_LE(got, want);
        if (got == 0)
            break;
        for (size_t i = 0; i < got * format.channels; ++i)
            samples.push_back(isFloat ? floats[i] : shorts[i] / 32768.0f);
        if (got < want) {
            EXPECT_EQ(reader.read(floats.data(), 1), 0u) << "a short read is the end";
            break;
        }
    }
    return samples;
}

TEST_F(SoundReaderTest, ReadsTheToneAtItsPitchLengthAndPhase)
{
    struct Case {
        SoundFormat format;
    };
    const Case cases[] = {
        {{48000, 2, SoundFormat::Sample::Float}},
        {{16000, 1, SoundFormat::Sample::Int16}},
        {{44100, 2, SoundFormat::Sample::Int16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.sampleRate);
        SoundReader reader(tone(), c.format);
        EXPECT_NEAR(reader.duration(), 2.0, 0.01);
        EXPECT_NEAR(reader.startTime(), 0.0, 1e-9);
        const std::vector<float> samples = readAll(reader);
        const size_t frames = samples.size() / c.format.channels;
        // The encoder pads its last frame; the padding stays out.
        EXPECT_EQ(frames, size_t(2 * c.format.sampleRate));
        // Compared with the sine that was written, sample by sample (leaving
        // out the encoder's fade-in and fade-out), so a wrong rate, a shift
        // or a swapped layout all show.
        double worst = 0;
        for (size_t n = c.format.sampleRate / 10; n < frames - c.format.sampleRate / 10; ++n) {
            const double expected = 0.25 * std::sin(2 * std::numbers::pi * 440 * double(n) / c.format.sampleRate);
            for (int channel = 0; channel < c.format.channels; ++channel)
                worst = std::max(worst, std::abs(samples[n * c.format.channels + channel] - expected));
        }
        EXPECT_LT(worst, 0.01);
    }
}

TEST_F(SoundReaderTest, SeekingLandsOnTheSampleThatReadingThroughReaches)
{
    const SoundFormat formats[] = {
        {48000, 2, SoundFormat::Sample::Float},
        {16000, 1, SoundFormat::Sample::Int16},
        {44100, 1, SoundFormat::Sample::Float},
        {22050, 2, SoundFormat::Sample::Float},
    };
    for (const QString& file : {tone(), folder->filePath("movie.mov")}) {
        for (const SoundFormat& format : formats) {
            SCOPED_TRACE(file.toStdString() + " at " + std::to_string(format.sampleRate));
            SoundReader through(file, format);
            const std::vector<float> all = readAll(through);
            ASSERT_EQ(all.size(), size_t(2 * format.sampleRate * format.channels));
            SoundReader reader(file, format);
            // Forward, back, into the first lead-in, to the very start and again.
            for (const double time : {1.2345, 0.5, 0.05, 0.0, 1.75}) {
                SCOPED_TRACE(time);
                reader.seek(time);
                const std::vector<float> part = readAll(reader, 2000);
                const size_t first = size_t(std::llround(time * format.sampleRate)) * format.channels;
                ASSERT_EQ(part.size(), std::min<size_t>(2000 * format.channels, all.size() - first));
                double worst = 0;
                for (size_t i = 0; i < part.size(); ++i)
                    worst = std::max(worst, double(std::abs(part[i] - all[first + i])));
                // One sample off would differ by about 0.25 · 2π · 440 / rate.
                EXPECT_LT(worst, 2e-3);
            }
        }
    }
}

TEST_F(SoundReaderTest, SeekingToOrPastTheEndReadsNothing)
{
    SoundReader reader(tone(), {});
    float sample[2];
    reader.seek(2.5);
    EXPECT_EQ(reader.read(sample, 1), 0u);
    reader.seek(1.999);
    std::vector<float> rest(48000 * 2);
    const size_t got = reader.read(rest.data(), 48000);
    EXPECT_EQ(got, 48u);
}

TEST_F(SoundReaderTest, UnreadableFilesFailWithTheLibrarysText)
{
    QFile text(folder->filePath("notes.mov"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not a movie at all\n");
    text.close();
    TestMovie silent;
    silent.sound = false;
    writeTestMovie(folder->filePath("silent.mov"), silent);

    const QString paths[] = {text.fileName(), folder->filePath("silent.mov"), folder->filePath("missing.mov")};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        try {
            SoundReader reader(path, {});
            ADD_FAILURE() << "opened";
        } catch (const MediaError& error) {
            EXPECT_LT(error.code(), 0);
            EXPECT_FALSE(error.message().isEmpty());
            EXPECT_EQ(error.isMissingStream(), path.endsWith("silent.mov"));
        }
    }
    EXPECT_THROW(SoundReader(tone(), {48000, 0}), MediaError);
}

TEST_F(SoundReaderTest, ATrackCutShortReadsToItsLastWholeFragment)
{
    TestMovie recorded; // as the recorder writes sound: in fragments
    recorded.video = false;
    recorded.seconds = 4;
    recorded.fragmented = true;
    writeTestMovie(folder->filePath("recorded.mov"), recorded);
    QFile whole(folder->filePath("recorded.mov"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile torn(folder->filePath("torn.mov"));
    ASSERT_TRUE(torn.open(QIODevice::WriteOnly));
    torn.write(bytes.left(bytes.size() * 6 / 10));
    torn.close();

    SoundReader reader(torn.fileName(), {});
    EXPECT_GT(reader.duration(), 1.0);
    EXPECT_LT(reader.duration(), 3.5);
    const std::vector<float> samples = readAll(reader);
    EXPECT_NEAR(double(samples.size() / 2) / 48000, reader.duration(), 0.025);
    // The same sound as the whole file's up to there (but for the last
    // packet, whose decoding the next one would have finished).
    SoundReader complete(whole.fileName(), {});
    const std::vector<float> reference = readAll(complete);
    ASSERT_GT(reference.size(), samples.size());
    double worst = 0;
    for (size_t i = 0; i + 2 * 2048 < samples.size(); ++i)
        worst = std::max(worst, double(std::abs(samples[i] - reference[i])));
    EXPECT_LT(worst, 1e-4);
}

} // namespace
