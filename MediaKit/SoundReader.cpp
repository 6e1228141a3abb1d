// Decoding and converting a file's sound to the caller's layout (see SoundReader.h).
#include "MediaKit/SoundReader.h"

#include "InputFile.h"
#include "StreamDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include <QByteArrayView>

namespace orlentis::media {

using namespace av;

namespace {

// Decoding a compressed track from a seek point gets its first samples wrong
// (they depend on the packets before), so seeking starts this much early.
constexpr double kSeekLeadIn = 0.2;

} // namespace

struct SoundReader::Impl {
    QString path;
    SoundFormat format;
    AVSampleFormat outFormat = AV_SAMPLE_FMT_FLT;
    int frameBytes = 0; // bytes of one interleaved sample frame going out

    InputPtr input;
    int stream = -1;
    AVRational timeBase {1, 1};
    double start = 0;
    double length = 0;
    std::optional<StreamDecoder> decoder;
    FramePtr frame = makeFrame();

    SwrPtr swr;
    int inRate = 0;
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout inLayout {};

    // Converted samples not yet handed out; read only once it is used up.
    std::vector<uint8_t> pending;
    size_t pendingOffset = 0;
    // Sample positions at the output rate on the file's clock (time × rate).
    bool anchored = false; // `end` is known (after the first frame of a run)
    int64_t end = 0; // just past the last converted sample
    int64_t target = INT64_MIN; // samples before it are dropped
    int64_t limit = INT64_MAX; // samples from it on are dropped
    bool ended = false; // nothing more will come

    ~Impl() { av_channel_layout_uninit(&inLayout); }

    // Opens the file and its first sound track, ready to read from the start.
    void open(const QString& path)
    {
        InputPtr opened = openInput(path);
        const int found = bestAudioStream(opened.get());
        if (found < 0)
            throw MediaError::fromCode(AVERROR_STREAM_NOT_FOUND);
        CodecContextPtr codec = openDecoder(opened->streams[found], false);
        // The decoder reads the input it was made for: both are replaced together.
        decoder.reset();
        input = std::move(opened);
        stream = found;
        const AVStream* track = input->streams[stream];
        timeBase = track->time_base;
        const double fileStart = input->start_time != AV_NOPTS_VALUE ? double(input->start_time) / AV_TIME_BASE : 0;
        start = track->start_time != AV_NOPTS_VALUE ? track->start_time * av_q2d(track->time_base) : fileStart;
        const bool trackLength = track->duration != AV_NOPTS_VALUE && track->duration > 0;
        if (trackLength)
            length = track->duration * av_q2d(track->time_base);
        else if (input->duration > 0)
            length = std::max(0.0, double(input->duration) / AV_TIME_BASE - (start - fileStart));
        // QuickTime and MP4 state exactly where the sound ends (their edit
        // list); the encoder's padding of its last frame stays out. Elsewhere
        // the length may be an estimate, so everything decoded is kept.
        const bool exactLength = trackLength && QByteArrayView(input->iformat->name).contains("mp4");
        limit = exactLength ? std::llround((start + length) * format.sampleRate) : INT64_MAX;
        decoder.emplace(input.get(), stream, std::move(codec));
        restartRun();
    }

    // Forgets everything decoded: the next frame starts a new run.
    void restartRun()
    {
        swr.reset();
        pending.clear();
        pendingOffset = 0;
        anchored = false;
        ended = false;
    }

    // Runs `count` input samples (nullptr: what the resampler still holds)
    // through the resampler into `pending`, less what lies before `target`.
    void convert(const uint8_t** data, int count)
    {
        const int capacity = swr_get_out_samples(swr.get(), count);
        if (capacity <= 0)
            return;
        const size_t old = pending.size();
        pending.resize(old + size_t(capacity) * frameBytes);
        uint8_t* out = pending.data() + old;
        const int produced = swr_convert(swr.get(), &out, capacity, data, count);
        if (produced < 0) {
            pending.resize(old);
            check(produced);
        }
        const int64_t drop = target > end ? std::min<int64_t>(target - end, produced) : 0;
        const int64_t keep = std::clamp<int64_t>(limit - (end + drop), 0, produced - drop);
        if (drop > 0)
            std::memmove(out, out + drop * frameBytes, size_t(keep) * frameBytes);
        pending.resize(old + size_t(keep) * frameBytes);
        end += produced;
    }

    // A resampler from the frame's layout, once the previous one (if any)
    // has given up what it holds.
    void prepareResampler(const AVFrame* decoded)
    {
        AVChannelLayout layout = frameLayout(decoded);
        const bool same = swr && inRate == decoded->sample_rate && inFormat == decoded->format
            && av_channel_layout_compare(&layout, &inLayout) == 0;
        if (same) {
            av_channel_layout_uninit(&layout);
            return;
        }
        if (swr)
            convert(nullptr, 0);
        AVChannelLayout outLayout {};
        av_channel_layout_default(&outLayout, format.channels);
        SwrContext* raw = nullptr;
        const int status = swr_alloc_set_opts2(&raw, &outLayout, outFormat, format.sampleRate, &layout,
            AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        SwrPtr fresh(raw);
        const int ready = status < 0 ? status : swr_init(fresh.get());
        if (ready < 0) {
            av_channel_layout_uninit(&layout);
            check(ready);
        }
        swr = std::move(fresh);
        inRate = decoded->sample_rate;
        inFormat = AVSampleFormat(decoded->format);
        av_channel_layout_uninit(&inLayout);
        inLayout = layout;
    }

    void takeFrame(const AVFrame* decoded)
    {
        if (decoded->nb_samples <= 0 || decoded->sample_rate <= 0)
            return;
        prepareResampler(decoded);
        int skip = 0;
        if (!anchored) {
            // The first frame of a run fixes where the output stands. It
            // starts on a sample that both rates share, so the output falls
            // on the same sample grid wherever reading began.
            const int64_t pts = framePts(decoded);
            const double time = pts == AV_NOPTS_VALUE ? start : pts * av_q2d(timeBase);
            const int64_t first = std::llround(time * inRate);
            const int64_t shared = std::gcd(int64_t(inRate), int64_t(format.sampleRate));
            const int64_t inStep = inRate / shared;
            const int64_t outStep = format.sampleRate / shared;
            const int64_t rest = ((first % inStep) + inStep) % inStep;
            skip = int(rest ? inStep - rest : 0);
            if (skip >= decoded->nb_samples)
                return;
            end = (first + skip) / inStep * outStep;
            anchored = true;
        }
        const int channels = decoded->ch_layout.nb_channels;
        const int sampleBytes = av_get_bytes_per_sample(AVSampleFormat(decoded->format));
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(decoded->format));
        std::vector<const uint8_t*> planes(planar ? channels : 1);
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i] = decoded->extended_data[i] + size_t(skip) * sampleBytes * (planar ? 1 : channels);
        convert(planes.data(), decoded->nb_samples - skip);
    }

    // Decodes until some samples are pending or the sound has ended.
    void produce()
    {
        while (pending.empty() && !ended) {
            if (!decoder->next(frame.get())) {
                if (swr)
                    convert(nullptr, 0);
                ended = true;
                return;
            }
            takeFrame(frame.get());
            av_frame_unref(frame.get());
        }
    }
};

SoundReader::SoundReader(const QString& path, SoundFormat format)
    : d(std::make_unique<Impl>())
{
    if (format.sampleRate <= 0 || format.channels <= 0 || format.channels > 64)
        throw MediaError::fromCode(AVERROR(EINVAL));
    d->format = format;
    d->outFormat = format.sample == SoundFormat::Sample::Int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
    d->frameBytes = av_get_bytes_per_sample(d->outFormat) * format.channels;

    d->path = path;
    d->open(path);
}

SoundReader::~SoundReader() = default;

const SoundFormat& SoundReader::format() const
{
    return d->format;
}

double SoundReader::duration() const
{
    return d->length;
}

double SoundReader::startTime() const
{
    return d->start;
}

void SoundReader::seek(double seconds)
{
    const AVStream* stream = d->input->streams[d->stream];
    double leadIn = kSeekLeadIn;
    if (stream->codecpar->seek_preroll > 0 && stream->codecpar->sample_rate > 0)
        leadIn += double(stream->codecpar->seek_preroll) / stream->codecpar->sample_rate;
    const double from = seconds - leadIn;
    if (from <= d->start) {
        // Near the start, reading begins as when the file was opened: the
        // demuxer then hands the decoder its priming along with the first
        // packets, which a seek to the first packet would leave out.
        d->open(d->path);
    } else {
        const int64_t timestamp = std::llround(from / av_q2d(d->timeBase));
        check(avformat_seek_file(d->input.get(), d->stream, INT64_MIN, timestamp, timestamp, 0));
        d->decoder->restart();
        d->restartRun();
    }
    d->target = std::llround(seconds * d->format.sampleRate);
}

size_t SoundReader::read(void* interleaved, size_t maxFrames)
{
    auto* out = static_cast<uint8_t*>(interleaved);
    size_t done = 0;
    while (done < maxFrames) {
        if (d->pending.empty()) {
            d->produce();
            if (d->pending.empty())
                break;
        }
        const size_t available = (d->pending.size() - d->pendingOffset) / d->frameBytes;
        const size_t count = std::min(available, maxFrames - done);
        std::memcpy(out + done * d->frameBytes, d->pending.data() + d->pendingOffset, count * d->frameBytes);
        done += count;
        d->pendingOffset += count * d->frameBytes;
        if (d->pendingOffset >= d->pending.size()) {
            d->pending.clear();
            d->pendingOffset = 0;
        }
    }
    return done;
}

} // namespace orlentis::media
