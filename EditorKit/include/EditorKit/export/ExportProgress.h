// Progress of a long export handed to its caller at most every 0.2 s (the
// caller may redraw on each call), and exactly 1 once the file is complete.
#pragma once

#include <chrono>
#include <functional>

namespace orlentis {

class ExportProgress {
public:
    using Sink = std::function<void(double fraction)>;

    explicit ExportProgress(Sink sink, std::chrono::milliseconds interval = std::chrono::milliseconds(200))
        : m_sink(std::move(sink))
        , m_interval(interval)
    {
    }

    // A fraction below 1; dropped when the last report is too recent.
    void report(double fraction)
    {
        if (!m_sink)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (m_reported && now - m_last < m_interval)
            return;
        m_reported = true;
        m_last = now;
        m_sink(std::min(fraction, 0.999999));
    }

    // The file is complete.
    void finish()
    {
        if (m_sink)
            m_sink(1.0);
    }

private:
    Sink m_sink;
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_last;
    bool m_reported = false;
};

} // namespace orlentis
