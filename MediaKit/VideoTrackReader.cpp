// Frame-accurate random access to one video track (see VideoTrackReader.h).
#include "MediaKit/VideoTrackReader.h"

#include "InputFile.h"
#include "MediaKit/PictureScaler.h"
#include "StreamDecoder.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace orlentis::media {

using namespace av;

namespace {

// Frames whose time is this close after the time asked for count as on
// screen: times computed by callers carry rounding errors, frame times do not.
constexpr double slack = 1e-6;

} // namespace

struct VideoTrackReader::Impl {
    // A decoded frame with its presentation time in seconds from the file's start.
    struct Decoded {
        FramePtr frame;
        double time = 0;
    };

    // Pictures that callers let go of, kept for the next frames: a fresh 1080p
    // picture costs a zero-filled 8 MB allocation and its page faults, more than
    // the conversion that fills it. Shared with the pictures handed out, so that
    // one outliving its reader is still returned safely.
    struct PicturePool {
        static constexpr std::size_t kept = 12;
        std::mutex mutex;
        std::vector<std::unique_ptr<Picture>> free;

        PicturePool() { free.reserve(kept); }

        static std::shared_ptr<Picture> take(const std::shared_ptr<PicturePool>& pool)
        {
            std::unique_ptr<Picture> picture;
            {
                std::lock_guard lock(pool->mutex);
                if (!pool->free.empty()) {
                    picture = std::move(pool->free.back());
                    pool->free.pop_back();
                }
            }
            if (!picture)
                picture = std::make_unique<Picture>();
            return std::shared_ptr<Picture>(picture.release(), [pool](Picture* returned) {
                std::unique_ptr<Picture> owned(returned);
                std::lock_guard lock(pool->mutex);
                if (pool->free.size() < kept) // within the reserved room: no allocation here
                    pool->free.push_back(std::move(owned));
            });
        }
    };

    Options options;
    InputPtr input;
    MediaInfo info;
    int index = -1;
    AVStream* stream = nullptr;
    std::optional<StreamDecoder> decoder;
    PictureScaler scaler;
    double start = 0; // the file's first time, seconds
    double frameLength = 1.0 / 30;
    double reorderDelay = 0; // seconds between a frame's decoding and presentation times, at most

    std::optional<Decoded> current; // the last frame handed out, time ≤ the last request
    VideoFrameRef currentPicture; // its BGRA form, made on demand
    std::optional<Decoded> ahead; // the first frame after the last request, already decoded
    int seeks = 0;
    std::shared_ptr<PicturePool> pool = std::make_shared<PicturePool>();

    double seconds(int64_t pts) const
    {
        // Divided rather than multiplied by the time base, so that a frame at
        // 3/25 s reads as exactly the double a caller computes for 3/25.
        return pts == AV_NOPTS_VALUE ? 0 : double(pts) * stream->time_base.num / stream->time_base.den - start;
    }
    int64_t streamTime(double seconds) const
    {
        return int64_t(std::floor((seconds + start) / av_q2d(stream->time_base)));
    }

    std::optional<Decoded> decodeNext()
    {
        FramePtr frame = makeFrame();
        if (!decoder->next(frame.get()))
            return std::nullopt;
        Decoded decoded;
        decoded.time = seconds(framePts(frame.get()));
        decoded.frame = std::move(frame);
        return decoded;
    }

    void forget()
    {
        current.reset();
        currentPicture.reset();
        ahead.reset();
    }

    // Positions the decoder at a keyframe at or before `seconds` (or the
    // file's start) and returns the first frame decoded from there.
    std::optional<Decoded> seekTo(double seconds)
    {
        ++seeks;
        forget();
        int status = -1;
        if (seconds > 0)
            status = av_seek_frame(input.get(), index, streamTime(seconds), AVSEEK_FLAG_BACKWARD);
        if (status < 0)
            check(avformat_seek_file(input.get(), -1, INT64_MIN, input->start_time != AV_NOPTS_VALUE ? input->start_time : 0,
                INT64_MAX, 0));
        decoder->restart();
        return decodeNext();
    }

    // The decoder moved to just before `target`: `ahead` holds the first frame
    // at or before it, unless the track starts after it.
    void seekBefore(double target)
    {
        // The demuxer seeks by decoding time, which runs ahead of presentation
        // by the reorder delay: aim that much earlier, and go further back
        // while the first frame still lands after the target.
        double back = reorderDelay + frameLength;
        for (;;) {
            const double at = target - back;
            std::optional<Decoded> first = seekTo(at);
            if (!first || first->time <= target + slack || at <= 0) {
                ahead = std::move(first);
                return;
            }
            back = back * 2 + 0.5;
        }
    }

    // Whether decoding on from where the decoder stands is slower than a seek:
    // the target is behind, or a keyframe lies between here and the target.
    bool shouldSeek(double target) const
    {
        const std::optional<Decoded>& newest = ahead ? ahead : current;
        if (!newest)
            return seeks > 0 || decoder->ended(); // decoding on is right only from the start of the file
        if (current && target + slack < current->time)
            return true;
        if (ahead && target + slack < ahead->time)
            return false;
        const int entry = av_index_search_timestamp(stream, streamTime(target - reorderDelay), AVSEEK_FLAG_BACKWARD);
        if (entry >= 0) {
            const AVIndexEntry* key = avformat_index_get_entry(stream, entry);
            return key && seconds(key->timestamp) > newest->time + frameLength / 2;
        }
        return target - newest->time > 1.0; // no index: about one keyframe interval
    }

    VideoFrameRef picture()
    {
        if (currentPicture)
            return currentPicture;
        std::shared_ptr<Picture> converted = PicturePool::take(pool);
        // A recycled picture of this size keeps its buffer.
        scaler.scale(current->frame.get(), 0, 0, *converted);
        converted->time = current->time;
        currentPicture = std::move(converted);
        return currentPicture;
    }
};

VideoTrackReader::VideoTrackReader(const QString& path)
    : VideoTrackReader(path, Options {})
{
}

VideoTrackReader::VideoTrackReader(const QString& path, Options options)
    : d(std::make_unique<Impl>())
{
    d->options = options;
    d->input = openInput(path);
    d->info = describe(d->input.get());
    d->index = bestVideoStream(d->input.get());
    if (d->index < 0)
        throw MediaError::fromCode(AVERROR_STREAM_NOT_FOUND);
    d->stream = d->input->streams[d->index];
    if (d->input->start_time != AV_NOPTS_VALUE)
        d->start = double(d->input->start_time) / AV_TIME_BASE;
    const AVRational rate = d->stream->avg_frame_rate.num > 0 ? d->stream->avg_frame_rate : d->stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        d->frameLength = av_q2d(av_inv_q(rate));
    d->reorderDelay = std::max(d->stream->codecpar->video_delay, 2) * d->frameLength;
    d->decoder.emplace(d->input.get(), d->index, openDecoder(d->stream, options.frameThreads, options.threads));
}

VideoTrackReader::~VideoTrackReader() = default;

const MediaInfo& VideoTrackReader::info() const
{
    return d->info;
}

int VideoTrackReader::seekCount() const
{
    return d->seeks;
}

VideoFrameRef VideoTrackReader::frameAt(double seconds)
{
    if (!std::isfinite(seconds))
        return nullptr;
    if (d->shouldSeek(seconds))
        d->seekBefore(seconds);
    for (;;) {
        if (!d->ahead) {
            if (d->decoder->ended())
                break;
            d->ahead = d->decodeNext();
            if (!d->ahead)
                break;
        }
        if (d->ahead->time > seconds + slack)
            break;
        d->current = std::move(d->ahead);
        d->ahead.reset();
        d->currentPicture.reset();
    }
    // Past the last frame the track holds it: a screen that ends still has
    // no frame after its last change but the one repeated at its end, and a
    // track cut short ends at its last whole frame. How long the track lasts
    // is the container's word (MediaInfo), not this frame's.
    if (!d->current)
        return nullptr;
    return d->picture();
}

} // namespace orlentis::media
