// The default output's monitor read back by a second client.
#include "MonitorReader.h"

#include "Bench.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <pulse/simple.h>

namespace orlentis::bench {

pa_simple* openPlayback(const char* name, double ahead, int* error)
{
    const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, MonitorReader::rate, 1};
    pa_buffer_attr attributes;
    std::fill_n(reinterpret_cast<unsigned char*>(&attributes), sizeof attributes, 0xff);
    attributes.tlength = uint32_t(std::lround(MonitorReader::rate * ahead)) * uint32_t(sizeof(float));
    return pa_simple_new(nullptr, "orlentis-bench", PA_STREAM_PLAYBACK, nullptr, name, &format, nullptr, &attributes, error);
}

double MonitorReader::hostNow()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

MonitorReader::MonitorReader()
{
    const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, rate, 1};
    pa_buffer_attr attributes;
    std::fill_n(reinterpret_cast<unsigned char*>(&attributes), sizeof attributes, 0xff);
    attributes.fragsize = uint32_t(rate / 200 * sizeof(float));
    const QByteArray monitor = defaultMonitor().toUtf8();
    m_stream = pa_simple_new(nullptr, "orlentis-bench", PA_STREAM_RECORD, monitor.isEmpty() ? nullptr : monitor.constData(),
        "truth", &format, nullptr, &attributes, &m_error);
    if (m_stream)
        m_thread = std::thread([this] { read(); });
}

MonitorReader::~MonitorReader()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_stream)
        pa_simple_free(m_stream);
}

std::vector<double> MonitorReader::onsets() const
{
    std::lock_guard lock(m_mutex);
    std::vector<double> result;
    for (int64_t onset : m_onsets) {
        // Host time of the monitor's sample 0, by the blocks from the one
        // that holds the onset on: a cycle the reader missed before the
        // onset shifts all of them alike, one it missed later only makes
        // those after it arrive later than they would.
        double first = std::numeric_limits<double>::infinity();
        for (const auto& [end, arrived] : m_arrivals)
            if (end > onset && end - onset <= rate / 2)
                first = std::min(first, arrived - double(end) / rate);
        if (std::isfinite(first))
            result.push_back(first + double(onset) / rate);
    }
    return result;
}

void MonitorReader::read()
{
    std::vector<float> samples(rate / 200);
    int64_t readSoFar = 0;
    int64_t loudAt = std::numeric_limits<int64_t>::min() / 2;
    const double opened = hostNow();
    int error = 0;
    while (!m_stop) {
        if (pa_simple_read(m_stream, samples.data(), samples.size() * sizeof(float), &error) < 0)
            return;
        const double now = hostNow();
        std::lock_guard lock(m_mutex);
        for (float sample : samples) {
            if (std::fabs(sample) >= 0.3) {
                if (readSoFar - loudAt > rate / 20)
                    m_onsets.push_back(readSoFar);
                loudAt = readSoFar;
            }
            ++readSoFar;
        }
        // A starting stream may hand over what it kept: its first second does not count.
        if (now - opened >= 1.0)
            m_arrivals.emplace_back(readSoFar, now);
    }
}

} // namespace orlentis::bench
