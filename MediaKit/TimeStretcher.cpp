// Pitch-keeping speed change through libavfilter (see TimeStretcher.h).
#include "MediaKit/TimeStretcher.h"

#include "InputFile.h"
#include "FilterGraph.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <QByteArrayList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace orlentis::media {

using namespace av;

namespace {

// Builds the filter text for one tempo. For atempo the stage factors multiply back to the tempo: 3
// gives atempo=2,atempo=1.5, and 0.25 gives atempo=0.5,atempo=0.5. The tempo must be above zero,
// since halving or doubling zero would keep the first loop going for good; the constructor's check
// and clamp see to that.
QByteArray filterChain(TimeStretcher::Algorithm algorithm, double tempo)
{
    if (algorithm == TimeStretcher::Algorithm::rubberband)
        return QByteArray("rubberband=tempo=") + QByteArray::number(tempo, 'g', 10);
    // atempo takes 0.5…2 per stage here; chain stages for the rest.
    QByteArrayList stages;
    double rest = tempo;
    while (rest < 0.5) {
        stages.append("atempo=0.5");
        rest /= 0.5;
    }
    while (rest > 2) {
        stages.append("atempo=2");
        rest /= 2;
    }
    stages.append("atempo=" + QByteArray::number(rest, 'g', 10));
    return stages.join(',');
}

} // namespace

// Sound goes in through Graph::push, is drained into `ready` by collect(), and leaves through
// pull(). The stretcher's delay is settled on the way, so what a caller pulls lines up with its
// input position divided by the tempo.
struct TimeStretcher::Impl {
    // One filter graph: buffer source → stretch → interleaved float → sink.
    struct Graph {
        FilterGraph filters;
        int channels = 2;
        // Input frames sent so far, which is also the time stamp of the next block, because the
        // source's time base is one frame.
        int64_t pushed = 0;
        bool ended = false;
        FramePtr frame = makeFrame();

        Graph(int sampleRate, int channels, TimeStretcher::Algorithm algorithm, double tempo)
            : channels(channels)
        {
            // The layout is passed to the filters by name, so the channel count is turned into
            // FFmpeg's default layout for it and then into text; two channels become "stereo".
            AVChannelLayout layout {};
            av_channel_layout_default(&layout, channels);
            char layoutName[64] = {};
            av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
            av_channel_layout_uninit(&layout);
            const QByteArray arguments = QStringLiteral("sample_rate=%1:sample_fmt=flt:channel_layout=%2:time_base=1/%1")
                                             .arg(sampleRate)
                                             .arg(QString::fromLatin1(layoutName))
                                             .toLatin1();
            // The closing aformat fixes what the sink hands out, whatever sample format the
            // stretch filter prefers. drain() depends on it: it reads data[0] alone as interleaved
            // floats.
            filters = makeFilterGraph(false, arguments,
                filterChain(algorithm, tempo) + ",aformat=sample_fmts=flt:channel_layouts=" + QByteArray(layoutName));
        }

        void push(const float* samples, int frames, int sampleRate)
        {
            if (frames <= 0 || ended)
                return;
            // The samples are copied into a frame of their own, which the graph takes over, so the
            // caller may reuse its buffer as soon as this returns.
            FramePtr in = makeFrame();
            in->format = AV_SAMPLE_FMT_FLT;
            in->sample_rate = sampleRate;
            av_channel_layout_default(&in->ch_layout, channels);
            in->nb_samples = frames;
            check(av_frame_get_buffer(in.get(), 0));
            std::memcpy(in->data[0], samples, size_t(frames) * channels * sizeof(float));
            // Blocks of 1024 frames are stamped 0, 1024, 2048 and so on, without gaps.
            in->pts = pushed;
            pushed += frames;
            check(av_buffersrc_add_frame_flags(filters.source, in.get(), 0));
        }

        void end()
        {
            if (ended)
                return;
            ended = true;
            // A null frame tells the buffer source that the input is over; after that the sink can
            // reach AVERROR_EOF and drain() can return true.
            check(av_buffersrc_add_frame_flags(filters.source, nullptr, 0));
        }

        // Appends what the sink has ready to `out`; true once the sink has ended.
        bool drain(std::vector<float>& out)
        {
            for (;;) {
                const int status = av_buffersink_get_frame(filters.sink, frame.get());
                if (status == AVERROR(EAGAIN))
                    return false;
                if (status == AVERROR_EOF)
                    return true;
                check(status);
                const auto* data = reinterpret_cast<const float*>(frame->data[0]);
                out.insert(out.end(), data, data + size_t(frame->nb_samples) * channels);
                av_frame_unref(frame.get());
            }
        }
    };

    // The stretcher's own delay in output frames, measured once per setting: a
    // click after a stretch of silence comes out this much later than its input
    // position divided by the tempo.
    static int64_t measuredDelay(int sampleRate, int channels, TimeStretcher::Algorithm algorithm, double tempo)
    {
        static std::mutex mutex;
        static std::map<std::tuple<int, int, int, double>, int64_t> known;
        const auto key = std::make_tuple(sampleRate, channels, int(algorithm), tempo);
        {
            // The lock covers the lookup and, later, the store, but not the measuring between
            // them. Two threads asking for a new setting at once may both measure it, and neither
            // holds up callers whose setting is already known.
            std::lock_guard lock(mutex);
            if (auto it = known.find(key); it != known.end())
                return it->second;
        }
        Graph graph(sampleRate, channels, algorithm, tempo);
        // At 48000 Hz this makes 12000 silent frames, a burst of 240 and 24000 more silent ones,
        // the last giving a late burst room to come out.
        const int lead = sampleRate / 4;
        const int click = sampleRate / 200; // a 5 ms burst
        std::vector<float> input(size_t(lead + click + sampleRate / 2) * channels, 0.0f);
        for (int i = 0; i < click; ++i) {
            // The window raises the 1 kHz tone from nothing and lets it fall again, so its loudest
            // point lies near the middle of the burst, where the expected position below is taken.
            const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / click);
            const float v = float(0.9 * window * std::sin(2 * M_PI * 1000.0 * i / sampleRate));
            for (int c = 0; c < channels; ++c)
                input[size_t(lead + i) * channels + c] = v;
        }
        // In blocks, drained as they go: rubberband refuses input queued behind
        // its final chunk.
        std::vector<float> output;
        const int frames = int(input.size() / channels);
        for (int at = 0; at < frames; at += 1024) {
            graph.push(input.data() + size_t(at) * channels, std::min(1024, frames - at), sampleRate);
            graph.drain(output);
        }
        graph.end();
        graph.drain(output);
        int64_t peak = 0;
        float loudest = 0;
        for (size_t i = 0; i < output.size(); ++i) {
            if (std::abs(output[i]) > loudest) {
                loudest = std::abs(output[i]);
                // `i` counts single values, so it is divided by the channels to get a frame: value
                // 14001 of stereo output lies in frame 7000.
                peak = int64_t(i) / channels;
            }
        }
        // Where the middle of the burst would land without delay. At 48000 Hz and tempo 2 that is
        // (12000 + 120) / 2 = 6060, so a peak at frame 7000 means a delay of 940. Output with no
        // peak above 0.01 counts as no delay.
        const auto expected = int64_t(std::llround((lead + click / 2.0) / tempo));
        // Signed: slowed down, some chains hand sound out a little early.
        const int64_t delay = loudest > 0.01f ? peak - expected : 0;
        std::lock_guard lock(mutex);
        known[key] = delay;
        return delay;
    }

    int sampleRate = 48000;
    int channels = 2;
    double tempo = 1;
    std::unique_ptr<Graph> graph;
    std::vector<float> ready; // interleaved, from `readAt` on
    // Index of the first unread value in `ready`, counted in floats rather than frames. It moves
    // by whole frames, so it stays a multiple of `channels`.
    size_t readAt = 0;
    int64_t toSkip = 0; // frames of the stretcher's delay still to drop
    bool sinkEnded = false;

    void collect()
    {
        if (sinkEnded)
            return;
        // Values already read are erased once they fill more than half of the buffer. Erasing at
        // each pull would move the unread rest every time; not erasing at all would let the buffer
        // grow with the sound.
        if (readAt > 0 && readAt * 2 > ready.size()) {
            ready.erase(ready.begin(), ready.begin() + std::ptrdiff_t(readAt));
            readAt = 0;
        }
        sinkEnded = graph->drain(ready);
        const auto have = int64_t((ready.size() - readAt) / channels);
        // The delay may span several calls: with 940 frames to skip and 500 at hand, all 500 go
        // and 440 remain for the next call. Until the count reaches zero, available() therefore
        // stays at zero.
        const int64_t skip = std::min(toSkip, have);
        readAt += size_t(skip) * channels;
        toSkip -= skip;
    }
};

TimeStretcher::Algorithm TimeStretcher::bestAlgorithm()
{
    static const Algorithm best = avfilter_get_by_name("rubberband") ? Algorithm::rubberband : Algorithm::atempo;
    return best;
}

TimeStretcher::TimeStretcher(int sampleRate, int channels, double tempo, Algorithm algorithm)
    : d(std::make_unique<Impl>())
{
    // Written as !(tempo > 0) so that a NaN is refused too; it would pass a test for tempo <= 0.
    if (sampleRate <= 0 || channels <= 0 || !(tempo > 0))
        throw MediaError::fromCode(AVERROR(EINVAL));
    d->sampleRate = sampleRate;
    d->channels = channels;
    // A positive tempo outside the range is limited, not refused: 10 becomes 4. The graph and the
    // delay measurement both use the limited value, and tempo() reports it.
    d->tempo = std::clamp(tempo, 0.25, 4.0);
    d->graph = std::make_unique<Impl::Graph>(sampleRate, channels, algorithm, d->tempo);
    const int64_t delay = Impl::measuredDelay(sampleRate, channels, algorithm, d->tempo);
    if (delay >= 0)
        d->toSkip = delay;
    else
        d->ready.assign(size_t(-delay) * channels, 0.0f); // early: held back by that much
}

TimeStretcher::~TimeStretcher() = default;

double TimeStretcher::tempo() const
{
    return d->tempo;
}

void TimeStretcher::push(const float* samples, int frames)
{
    // After finish() this has no effect, since the graph takes no samples once it has ended.
    d->graph->push(samples, frames, d->sampleRate);
    d->collect();
}

void TimeStretcher::finish()
{
    if (d->graph->ended)
        return;
    // The filters keep their last stretch of input to themselves until more
    // follows: silence pushes it out before the end.
    const std::vector<float> silence(size_t(d->sampleRate / 4) * d->channels, 0.0f);
    // Half a second of silence in two blocks, sent before end() because the graph ignores later
    // input. It is stretched like the rest, so what comes out of it can be pulled after the real
    // sound.
    for (int i = 0; i < 2; ++i)
        push(silence.data(), d->sampleRate / 4);
    d->graph->end();
    d->collect();
}

int TimeStretcher::available() const
{
    return int((d->ready.size() - d->readAt) / d->channels);
}

bool TimeStretcher::finished() const
{
    // Both conditions matter: the sink may have ended while frames still wait in `ready`, and an
    // empty buffer before the sink's end just means that more input is needed.
    return d->sinkEnded && available() == 0;
}

int TimeStretcher::pull(float* out, int maxFrames)
{
    // May give fewer frames than asked for, and 0 when none are ready or maxFrames is not
    // positive. Reading just moves `readAt`; the space is reclaimed by a later collect().
    const int count = std::min(maxFrames, available());
    if (count <= 0)
        return 0;
    const size_t values = size_t(count) * d->channels;
    std::memcpy(out, d->ready.data() + d->readAt, values * sizeof(float));
    d->readAt += values;
    return count;
}

} // namespace orlentis::media
