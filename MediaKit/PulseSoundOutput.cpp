// The player's sound through PulseAudio (see SoundOutput.h): a blocking
// playback stream fed by a writer thread in 10 ms pieces. The stream stays
// connected from one start() to the next; stop() drops what it buffered.
#include "MediaKit/SoundOutput.h"

#include <QCoreApplication>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace orlentis {
namespace {

using MonotonicClock = std::chrono::steady_clock;

class PulseSoundOutput : public SoundOutput {
public:
    explicit PulseSoundOutput(pa_simple* stream)
        : m_stream(stream)
    {
    }

    ~PulseSoundOutput() override
    {
        stop();
        pa_simple_free(m_stream);
    }

    bool start(Pull pull) override
    {
        stop();
        m_written = 0;
        {
            std::lock_guard lock(m_measureMutex);
            m_measured = false;
            m_failed = false;
        }
        m_running = true;
        m_thread = std::thread([this, pull = std::move(pull)] { write(pull); });
        return true;
    }

    void stop() override
    {
        if (!m_thread.joinable())
            return;
        m_running = false;
        m_thread.join();
        int error = 0;
        pa_simple_flush(m_stream, &error);
    }

    double playedSeconds() const override
    {
        std::lock_guard lock(m_measureMutex);
        if (!m_measured)
            return 0;
        // The last measurement, advanced by the time since, never past what was written.
        const double since = std::chrono::duration<double>(MonotonicClock::now() - m_measureTime).count();
        const double written = double(m_writtenAtMeasure) / sampleRate;
        const double played = std::max(0.0, written - m_latencyAtMeasure + since);
        // A stream the server dropped plays nothing more, but the clock must
        // go on for the pictures: it then runs on the monotonic clock.
        return m_failed ? played : std::min(played, written);
    }

private:
    void write(const Pull& pull)
    {
        constexpr int piece = sampleRate / 100;
        std::vector<float> buffer(size_t(piece) * channels);
        while (m_running) {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            pull(buffer.data(), piece); // what it leaves is silence
            int error = 0;
            if (pa_simple_write(m_stream, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
                std::lock_guard lock(m_measureMutex);
                if (!m_measured) {
                    m_measured = true;
                    m_writtenAtMeasure = 0;
                    m_latencyAtMeasure = 0;
                    m_measureTime = MonotonicClock::now();
                }
                m_failed = true;
                break;
            }
            m_written += piece;
            const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
            std::lock_guard lock(m_measureMutex);
            m_measured = true;
            m_writtenAtMeasure = m_written;
            m_latencyAtMeasure = latency == pa_usec_t(-1) ? 0 : double(latency) / 1e6;
            m_measureTime = MonotonicClock::now();
        }
    }

    pa_simple* m_stream;
    std::thread m_thread;
    std::atomic<bool> m_running {false};
    int64_t m_written = 0; // writer thread only

    mutable std::mutex m_measureMutex; // guards the five below
    bool m_measured = false;
    bool m_failed = false;
    int64_t m_writtenAtMeasure = 0;
    double m_latencyAtMeasure = 0;
    MonotonicClock::time_point m_measureTime;
};

} // namespace

std::unique_ptr<SoundOutput> SoundOutput::pulseAudio()
{
    pa_sample_spec format {};
    format.format = PA_SAMPLE_FLOAT32LE;
    format.rate = sampleRate;
    format.channels = channels;
    // A short buffer keeps seeks and pauses quick to hear.
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(sampleRate / 20 * channels * sizeof(float)); // 50 ms
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    const QByteArray app = QCoreApplication::applicationName().toUtf8();
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, app.isEmpty() ? "Orlentis" : app.constData(), PA_STREAM_PLAYBACK,
        nullptr, "Editor preview", &format, nullptr, &attributes, &error);
    if (!stream)
        return nullptr;
    return std::make_unique<PulseSoundOutput>(stream);
}

} // namespace orlentis
