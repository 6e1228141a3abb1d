// Decoding pictures and sound from a local file (see MediaReader.h).
#include "MediaKit/MediaReader.h"

#include "InputFile.h"
#include "FilterGraph.h"
#include "StreamDecoder.h"

#include <cmath>

namespace orlentis::media {

using namespace av;

namespace {

// Picture times this close after the time sought count as at it: times
// computed by callers carry rounding errors, picture times do not.
constexpr double slack = 1e-6;

} // namespace

struct MediaReader::Impl {
    // One kind of stream being decoded (opened on first use), with the time
    // before which frames are skipped after a seek.
    struct Track {
        int index = -1;
        std::optional<StreamDecoder> decoder;
        double skipUntil = -1; // seconds; < 0: nothing to skip

        void reset()
        {
            if (decoder)
                decoder->restart();
        }
    };

    InputPtr input;
    MediaInfo info;
    double start = 0; // the file's first time, in seconds
    Track video;
    Track audio;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    FramePtr shown = makeFrame(); // after a seek: the picture on screen at the target so far
    FramePtr following = makeFrame(); // decoded past the target, the next to hand out
    FramePtr scaled;
    SwsPtr sws;
    SwrPtr swr;
    int swrRate = 0, swrChannels = 0, swrInRate = 0;
    AVSampleFormat swrInFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout swrInLayout {};
    double soundEnd = 0; // just past the last sound handed out

    // What the resampler still holds once the file's sound has ended, once.
    std::optional<SoundBuffer> drainResampler()
    {
        if (!swr)
            return std::nullopt;
        SoundBuffer sound;
        sound.sampleRate = swrRate;
        sound.channels = swrChannels;
        sound.time = soundEnd;
        const int capacity = swr_get_out_samples(swr.get(), 0);
        if (capacity > 0) {
            sound.samples.resize(std::size_t(capacity) * swrChannels);
            uint8_t* out = reinterpret_cast<uint8_t*>(sound.samples.data());
            const int produced = swr_convert(swr.get(), &out, capacity, nullptr, 0);
            sound.samples.resize(std::size_t(std::max(produced, 0)) * swrChannels);
        }
        swr.reset(); // a later seek starts a fresh one
        if (sound.samples.empty())
            return std::nullopt;
        soundEnd += double(sound.frameCount()) / sound.sampleRate;
        return sound;
    }

    double seconds(int64_t pts, int stream) const
    {
        return pts == AV_NOPTS_VALUE ? 0 : pts * av_q2d(input->streams[stream]->time_base) - start;
    }

    // After a seek to `target`: the picture on screen there, the last one
    // whose time is at or before it, into `frame`, with the picture after it
    // kept in `following`; when the file has none that early, its first
    // picture. False when the file has no picture from there on.
    // A picture's packet duration is no guide to how long it shows: a screen
    // recording gives each picture one frame's duration however long it
    // stays, so only the next picture's time says when it is replaced.
    bool pictureAt(double target)
    {
        bool found = false;
        while (decode(video)) {
            const double time = seconds(framePts(frame.get()), video.index);
            if (time > target + slack) {
                av_frame_move_ref(following.get(), frame.get());
                break;
            }
            av_frame_unref(shown.get());
            av_frame_move_ref(shown.get(), frame.get());
            found = true;
        }
        av_frame_move_ref(frame.get(), found ? shown.get() : following.get());
        return frame->buf[0] != nullptr;
    }

    // The next decoded frame of `track` into `frame`, or false at its end;
    // the packets of other streams are passed over.
    bool decode(Track& track)
    {
        if (!track.decoder)
            track.decoder.emplace(input.get(), track.index, openDecoder(input->streams[track.index], false));
        return track.decoder->next(frame.get());
    }
};

MediaReader::MediaReader(const QString& path)
    : d(std::make_unique<Impl>())
{
    d->input = openInput(path);
    d->info = describe(d->input.get());
    if (d->input->start_time != AV_NOPTS_VALUE)
        d->start = double(d->input->start_time) / AV_TIME_BASE;
    d->video.index = bestVideoStream(d->input.get());
    d->audio.index = bestAudioStream(d->input.get());
}

MediaReader::~MediaReader()
{
    av_channel_layout_uninit(&d->swrInLayout);
}

const MediaInfo& MediaReader::info() const
{
    return d->info;
}

MediaInfo MediaReader::probe(const QString& path)
{
    return describe(openInput(path).get());
}

void MediaReader::seek(double seconds)
{
    const auto target = int64_t((std::max(0.0, seconds) + d->start) * AV_TIME_BASE);
    check(avformat_seek_file(d->input.get(), -1, INT64_MIN, target, target, 0));
    for (Impl::Track* track : {&d->video, &d->audio}) {
        track->reset();
        track->skipUntil = seconds;
    }
    av_frame_unref(d->following.get());
    if (d->swr)
        swr_init(d->swr.get()); // forget samples from before the seek
}

std::optional<Picture> MediaReader::nextPicture(int width, int height)
{
    Impl::Track& track = d->video;
    if (track.index < 0)
        throw MediaError::fromCode(AVERROR_STREAM_NOT_FOUND);
    bool decoded = false;
    if (track.skipUntil >= 0) {
        const double target = track.skipUntil;
        track.skipUntil = -1;
        decoded = d->pictureAt(target);
    } else if (d->following->buf[0]) {
        av_frame_move_ref(d->frame.get(), d->following.get());
        decoded = true;
    } else {
        decoded = d->decode(track);
    }
    if (!decoded)
        return std::nullopt;
    AVFrame* frame = d->frame.get();
    Picture picture;
    picture.width = width > 0 ? width : frame->width;
    picture.height = height > 0 ? height : frame->height;
    picture.stride = picture.width * 4;
    picture.time = d->seconds(framePts(frame), track.index);
    av::sizeForScaling(picture.pixels, std::size_t(picture.stride) * picture.height);
    // Accurate rounding keeps the converter off its fast path for pictures
    // of the stored size, which leaves the last columns black when the width
    // is not a multiple of 8 (a 500 or 484 pixels wide recording).
    d->sws.reset(sws_getCachedContext(d->sws.release(), frame->width, frame->height, AVPixelFormat(frame->format),
        picture.width, picture.height, AV_PIX_FMT_BGRA, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!d->sws)
        throw MediaError::fromCode(AVERROR(EINVAL));
    const AVColorSpace space = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace
        : frame->height >= 720                                            ? AVCOL_SPC_BT709
                                                                          : AVCOL_SPC_SMPTE170M;
    const int* table = sws_getCoefficients(space);
    sws_setColorspaceDetails(d->sws.get(), table, frame->color_range == AVCOL_RANGE_JPEG, table, 1, 0, 1 << 16, 1 << 16);
    uint8_t* planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {picture.stride, 0, 0, 0};
    av::scale(d->sws.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    av_frame_unref(frame);
    return picture;
}

std::optional<SoundBuffer> MediaReader::nextSound(int sampleRate, int channels)
{
    Impl::Track& track = d->audio;
    if (track.index < 0)
        throw MediaError::fromCode(AVERROR_STREAM_NOT_FOUND);
    if (sampleRate <= 0 || channels <= 0)
        throw MediaError::fromCode(AVERROR(EINVAL));
    for (;;) {
        if (!d->decode(track))
            return d->drainResampler();
        AVFrame* frame = d->frame.get();
        AVChannelLayout inLayout = frameLayout(frame);
        if (!d->swr || d->swrRate != sampleRate || d->swrChannels != channels || d->swrInRate != frame->sample_rate
            || d->swrInFormat != frame->format || av_channel_layout_compare(&inLayout, &d->swrInLayout)) {
            AVChannelLayout outLayout {};
            av_channel_layout_default(&outLayout, channels);
            SwrContext* raw = nullptr;
            const int status = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate, &inLayout,
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            SwrPtr swr(raw);
            if (status < 0 || swr_init(swr.get()) < 0) {
                av_channel_layout_uninit(&inLayout);
                throw MediaError::fromCode(status < 0 ? status : AVERROR(EINVAL));
            }
            d->swr = std::move(swr);
            d->swrRate = sampleRate;
            d->swrChannels = channels;
            d->swrInRate = frame->sample_rate;
            d->swrInFormat = AVSampleFormat(frame->format);
            av_channel_layout_uninit(&d->swrInLayout);
            av_channel_layout_copy(&d->swrInLayout, &inLayout);
        }
        av_channel_layout_uninit(&inLayout);

        SoundBuffer sound;
        sound.sampleRate = sampleRate;
        sound.channels = channels;
        sound.time = d->seconds(framePts(frame), track.index);
        const int capacity = swr_get_out_samples(d->swr.get(), frame->nb_samples);
        sound.samples.resize(std::size_t(std::max(capacity, 0)) * channels);
        uint8_t* out = reinterpret_cast<uint8_t*>(sound.samples.data());
        const int produced = swr_convert(d->swr.get(), &out, capacity, const_cast<const uint8_t**>(frame->extended_data),
            frame->nb_samples);
        av_frame_unref(frame);
        check(produced);
        sound.samples.resize(std::size_t(produced) * channels);
        if (track.skipUntil >= 0) {
            // After a seek: drop the samples before the target.
            const auto early = std::llround((track.skipUntil - sound.time) * sampleRate);
            if (early >= produced)
                continue;
            if (early > 0) {
                sound.samples.erase(sound.samples.begin(), sound.samples.begin() + early * channels);
                sound.time += double(early) / sampleRate;
            }
            track.skipUntil = -1;
        }
        if (sound.samples.empty())
            continue;
        d->soundEnd = sound.time + double(sound.frameCount()) / sampleRate;
        return sound;
    }
}

} // namespace orlentis::media
