// Sound captured from the sound server carries the time it was heard: beeps
// played into the test server's null sink are found in the capture of its
// monitor at the moment the player's stream says they sound, whatever
// latency the sink runs at, on PulseAudio and on PipeWire's pulse server
// (where its player's own reports of when it plays move, the case skips).
// An error on a capture's thread is told, and ends nothing but the capture.
#include "RecorderKit/PulseAudio.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/SoundClock.h"
#include "testsupport/SoundServer.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <numbers>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <pulse/simple.h>

using namespace orlentis;

namespace {

constexpr int rate = pulse::Capture::sampleRate;
constexpr int block = rate / 100;

// Plays `seconds` of silence with a 1 kHz beep of 0.1 s at each of `beeps`
// (seconds from the start) into the default sink, through a stream that asks
// for `bufferMs` of buffering; returns the host time each beep is heard. After
// each block the stream says how long until what was written so far is
// played: that gives the time its first sample was played, and the middle of
// those answers counts.
std::vector<double> playBeeps(double seconds, const std::vector<double>& beeps, int bufferMs)
{
    const pa_sample_spec sampleFormat {PA_SAMPLE_FLOAT32NE, rate, 1};
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.tlength = uint32_t(bufferMs * rate / 1000 * sizeof(float));
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "OrlentisTests", PA_STREAM_PLAYBACK, nullptr, "beeps", &sampleFormat, nullptr, &attr, &error);
    if (!stream)
        return {};
    std::vector<double> starts;
    std::vector<float> samples(block);
    const int blocks = int(std::lround(seconds * 100));
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < block; ++i) {
            const double t = double(b * block + i) / rate;
            float v = 0;
            for (double beep : beeps)
                if (t >= beep && t < beep + 0.1)
                    v = float(0.8 * std::sin(2 * std::numbers::pi * 1000 * (t - beep)));
            samples[size_t(i)] = v;
        }
        if (pa_simple_write(stream, samples.data(), samples.size() * sizeof(float), &error) < 0)
            break;
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        starts.push_back(PauseClock::hostNow() + double(latency) / 1e6 - double((b + 1) * block) / rate);
    }
    pa_simple_drain(stream, &error);
    pa_simple_free(stream);
    if (starts.empty())
        return {};
    // The answers of a stream that kept up agree; one that ran dry on a
    // busy machine played late and has no one time to compare with.
    std::sort(starts.begin(), starts.end());
    if (starts[starts.size() * 9 / 10] - starts[starts.size() / 10] > 0.002)
        return {};
    std::vector<double> heard;
    for (double beep : beeps)
        heard.push_back(starts[starts.size() / 2] + beep);
    return heard;
}

// Plays the beeps while capturing the system sound; the onsets found and
// when each beep was heard (empty when the player did not keep up).
struct Played {
    std::vector<double> onsets;
    std::vector<double> heard;
};

Played captureBeeps(double captureAt, const std::vector<double>& beeps, int bufferMs)
{
    std::mutex mutex;
    Played played;
    double quietSince = -1;
    pulse::Capture capture(
        pulse::systemSoundDevice, 2,
        [&](MediaSample sample) {
            std::lock_guard lock(mutex);
            const CapturedSound& sound = *sample.sound;
            for (int i = 0; i < sound.frameCount(); ++i) {
                const double t = sample.presentationTime + double(i) / rate;
                if (std::abs(sound.samples[size_t(i * sound.channels)]) < 0.5)
                    continue;
                if (t - quietSince > 0.05)
                    played.onsets.push_back(t);
                quietSince = t;
            }
        },
        [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                ADD_FAILURE() << localizedDescription(failure).toStdString();
            }
        });
    std::thread player([&] { played.heard = playBeeps(beeps.back() + 0.2, beeps, bufferMs); });
    std::this_thread::sleep_for(std::chrono::milliseconds(int(captureAt * 1000)));
    capture.start();
    player.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    capture.stop();
    std::lock_guard lock(mutex);
    return played;
}

} // namespace

class SoundCapture : public orlentis::testing::SoundServerTest { };

TEST_P(SoundCapture, BlocksCarryTheTimeTheyWereHeard)
{
    // Beeps once the capture trusts the server's reports; the player starts
    // first, as whatever the system plays when a recording starts.
    const double captureAt = 0.3;
    const std::vector<double> beeps {captureAt + SoundClock::warmUpSeconds + 0.4, captureAt + SoundClock::warmUpSeconds + 0.9};
    for (const int bufferMs : {150, 500}) {
        SCOPED_TRACE(::testing::Message() << "sink buffer " << bufferMs << " ms");
        Played played;
        for (int attempt = 0; attempt < 3 && played.heard.empty(); ++attempt)
            played = captureBeeps(captureAt, beeps, bufferMs);
        if (played.heard.empty())
            GTEST_SKIP() << "the player's stream gives no steady time of play (a busy machine, or PipeWire's moving reports)";
        ASSERT_EQ(played.onsets.size(), beeps.size()) << ::testing::PrintToString(played.onsets);
        for (size_t i = 0; i < beeps.size(); ++i)
            EXPECT_NEAR(played.onsets[i], played.heard[i], 0.004) << "beep " << i;
    }
}

TEST_P(SoundCapture, AnErrorOnItsThreadIsToldAndEndsNothingElse)
{
    std::mutex mutex;
    std::optional<SoundServerError> told;
    int samples = 0;
    pulse::Capture capture(
        pulse::systemSoundDevice, 2,
        [&](MediaSample) {
            std::lock_guard lock(mutex);
            ++samples;
            throw Error(QStringLiteral("The track could not take the sound."), QStringLiteral("no room"));
        },
        [&](std::exception_ptr error) {
            std::lock_guard lock(mutex);
            try {
                std::rethrow_exception(error);
            } catch (const SoundServerError& failure) {
                told = failure;
            }
        });
    capture.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (told || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    capture.stop();
    std::lock_guard lock(mutex);
    ASSERT_TRUE(told) << "not told";
    EXPECT_EQ(samples, 1) << "nothing more was handed on";
    EXPECT_EQ(told->message().toStdString(), "Could not record the system sound: it stopped.");
    EXPECT_EQ(told->details().toStdString(), "The track could not take the sound.");
}

INSTANTIATE_TEST_SUITE_P(EachServer, SoundCapture, orlentis::testing::soundServers, orlentis::testing::soundServerName);
