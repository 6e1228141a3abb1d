// Live movie writing on FFmpeg (see MovieWriter.h).
#include "MediaKit/MovieWriter.h"

#include "VideoEncoder.h"
#include "AudioEncoder.h"
#include "OutputFile.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace orlentis::media {

using namespace av;

struct MovieWriter::Impl {
    QString path;
    Options options;
    std::optional<VideoSettings> videoSettings;
    std::optional<AudioSettings> audioSettings;

    std::mutex mutex;
    std::unique_ptr<OutputFile> file;
    std::unique_ptr<VideoEncoder> video;
    std::unique_ptr<AudioEncoder> audio;
    int videoStream = -1;
    int audioStream = -1;
    FramePtr input = makeFrame();
    int64_t lastVideoPts = AV_NOPTS_VALUE;
    int64_t videoEnd = 0; // in video ticks
    // The picture given a duration of its own, and that duration, in video ticks.
    int64_t lastingPts = AV_NOPTS_VALUE;
    int64_t lastingTicks = 0;
    bool started = false;
    bool finished = false;

    void requireState(bool wantStarted) const
    {
        if (finished || started != wantStarted)
            throw MediaError(wantStarted ? QStringLiteral("The movie writer is not writing.")
                                         : QStringLiteral("The movie writer has already started."),
                AVERROR(EINVAL));
    }

    // A picture at `pts` is given: where the video ends should it be the last.
    void noteVideo(int64_t pts, std::optional<double> duration)
    {
        const int64_t frameTicks = std::max<int64_t>(1, std::llround(videoSettings->timeScale / videoSettings->frameRate));
        if (duration) {
            lastingPts = pts;
            lastingTicks = std::max<int64_t>(1, std::llround(*duration * videoSettings->timeScale));
        }
        videoEnd = pts + (duration ? lastingTicks : frameTicks);
    }

    // Where the video ends, as noteVideo() leaves it: put back where a
    // picture fails to encode, so that the writer is as before it.
    struct VideoEnd {
        int64_t end, lastingPts, lastingTicks;
    };
    VideoEnd videoEndState() const { return {videoEnd, lastingPts, lastingTicks}; }
    void restore(const VideoEnd& state)
    {
        videoEnd = state.end;
        lastingPts = state.lastingPts;
        lastingTicks = state.lastingTicks;
    }

    // Encodes a picture shown from `seconds` on (see appendVideo()).
    std::optional<EncodedPicture> encodeVideo(const FrameView& frame, double seconds, std::optional<double> duration, bool keyframe);

    // Real time: the newest picture's packet, held until the next one, a
    // cut or the end, so that how long it shows is known when it is written
    // (a track that ends just after its last picture needs no picture of
    // its own to last to the end).
    PacketPtr heldVideo;

    bool holdsVideo() const { return heldVideo && heldVideo->data; }

    // Writes the held picture, showing until `until` (video ticks).
    void writeHeldVideo(int64_t until)
    {
        heldVideo->duration = std::max<int64_t>(1, until - heldVideo->pts);
        file->write(heldVideo.get(), videoStream, video->context()->time_base);
        av_packet_unref(heldVideo.get());
    }

    // Where the sound's packets go, of a writer writing sound.
    PacketSink audioSink()
    {
        requireState(true);
        if (!audio)
            throw MediaError::fromCode(AVERROR(EINVAL));
        return sinkFor(audioStream, audio->context()->time_base);
    }

    // What is appended to the sound next starts at `seconds`, to the
    // nearest frame: silence up to there, or right after the sound before
    // where that ends later.
    void placeAudio(double seconds, const PacketSink& sink)
    {
        const int64_t at = std::llround(seconds * audioSettings->sampleRate);
        if (!audio->hasStart())
            audio->setStart(at);
        else if (at > audio->end())
            audio->writeSilence(at - audio->end(), sink);
    }

    PacketSink sinkFor(int stream, AVRational timeBase)
    {
        return [this, stream, timeBase](AVPacket* packet) {
            if (stream == videoStream && heldVideo) {
                if (holdsVideo())
                    writeHeldVideo(packet->dts);
                check(av_packet_ref(heldVideo.get(), packet));
                return;
            }
            // The muxer gives a track's last sample the packet's duration.
            if (stream == videoStream && packet->pts != AV_NOPTS_VALUE && packet->pts == lastingPts)
                packet->duration = lastingTicks;
            file->write(packet, stream, timeBase);
        };
    }
};

std::optional<EncodedPicture> MovieWriter::Impl::encodeVideo(const FrameView& frame, double seconds,
    std::optional<double> duration, bool keyframe)
{
    if (!video)
        throw MediaError::fromCode(AVERROR(EINVAL));
    if (frame.width <= 0 || frame.height <= 0 || !frame.planes[0])
        throw MediaError::fromCode(AVERROR(EINVAL));
    const int64_t pts = std::llround(seconds * videoSettings->timeScale);
    if (lastVideoPts != AV_NOPTS_VALUE && pts <= lastVideoPts)
        return std::nullopt;
    AVFrame* frameIn = input.get();
    av_frame_unref(frameIn);
    frameIn->format = toAv(frame.format);
    frameIn->width = frame.width;
    frameIn->height = frame.height;
    for (int i = 0; i < 3; ++i) {
        frameIn->data[i] = const_cast<uint8_t*>(frame.planes[i]);
        frameIn->linesize[i] = frame.strides[i];
    }
    frameIn->pts = pts;
    // YUV is read with the colours the picture carries (an unspecified
    // matrix as its size implies).
    const bool rgb = isRgb(frame.format);
    frameIn->colorspace = rgb ? AVCOL_SPC_RGB : toAv(frame.colour.matrix);
    if (!rgb)
        frameIn->color_range = frame.colour.range == ColourRange::full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // The picture's end is known to the sink while it encodes (the muxer
    // gives the last picture its duration), and forgotten should it fail.
    const VideoEnd before = videoEndState();
    noteVideo(pts, duration);
    EncodedPicture encoded;
    try {
        encoded = video->encode(frameIn, sinkFor(videoStream, video->context()->time_base), keyframe);
    } catch (...) {
        restore(before);
        for (auto& plane : frameIn->data)
            plane = nullptr;
        throw;
    }
    // The frame borrowed its planes; forget them before the next call.
    for (auto& plane : frameIn->data)
        plane = nullptr;
    lastVideoPts = pts;
    return encoded;
}

MovieWriter::MovieWriter(QString path)
    : MovieWriter(std::move(path), Options())
{
}

MovieWriter::MovieWriter(QString path, Options options)
    : d(std::make_unique<Impl>())
{
    d->path = std::move(path);
    d->options = options;
}

MovieWriter::~MovieWriter() = default;

const QString& MovieWriter::path() const
{
    return d->path;
}

void MovieWriter::addVideo(const VideoSettings& settings)
{
    std::lock_guard lock(d->mutex);
    d->requireState(false);
    if (settings.width < 2 || settings.height < 2 || settings.timeScale <= 0 || settings.frameRate <= 0)
        throw MediaError::fromCode(AVERROR(EINVAL));
    d->videoSettings = settings;
}

void MovieWriter::addAudio(const AudioSettings& settings)
{
    std::lock_guard lock(d->mutex);
    d->requireState(false);
    if (settings.sampleRate <= 0 || settings.channels <= 0)
        throw MediaError::fromCode(AVERROR(EINVAL));
    d->audioSettings = settings;
}

void MovieWriter::start()
{
    std::lock_guard lock(d->mutex);
    d->requireState(false);
    if (!d->videoSettings && !d->audioSettings)
        throw MediaError::fromCode(AVERROR(EINVAL));
    auto file = std::make_unique<OutputFile>(d->path, muxerName(d->options.container).toLatin1().constData());
    if (const auto& s = d->videoSettings) {
        VideoEncoder::Config config;
        config.codec = s->codec;
        // 4:2:0 needs even sizes.
        config.width = s->width & ~1;
        config.height = s->height & ~1;
        config.timeBase = {1, s->timeScale};
        config.frameRate = av_d2q(s->frameRate, 100000);
        config.preset = s->preset;
        config.profile = s->profile;
        config.largeTransforms = s->largeTransforms;
        if (s->realTime)
            config.tune = QStringLiteral("zerolatency");
        config.fastConversion = s->realTime.has_value();
        config.conversionThreads = s->conversionThreads;
        config.fit = s->fit;
        config.crf = s->crf;
        config.bitRate = s->bitRate;
        config.realTime = s->realTime;
        config.gopSize = std::max(1, int(std::lround(s->keyframeInterval * s->frameRate)));
        config.threads = s->threads;
        config.colorSpace = colourMatrix(toAv(s->colour.matrix), config.width, config.height);
        config.fullRange = s->colour.range == ColourRange::full;
        d->video = std::make_unique<VideoEncoder>(config);
        if (s->realTime)
            d->heldVideo = makePacket();
        d->videoStream = file->addStream(d->video->context());
        if (s->rotation % 360 != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(file->stream(d->videoStream), AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            if (!matrix)
                throw MediaError::fromCode(AVERROR(ENOMEM));
            av_display_rotation_set(matrix, double(s->rotation));
        }
    }
    if (const auto& s = d->audioSettings) {
        AVChannelLayout layout {};
        av_channel_layout_default(&layout, s->channels);
        d->audio = std::make_unique<AudioEncoder>(s->sampleRate, layout, s->bitRate, true);
        av_channel_layout_uninit(&layout);
        d->audioStream = file->addStream(d->audio->context());
    }
    file->start(d->options.fragmented, d->options.fastStart, d->options.fragmentSeconds);
    d->file = std::move(file);
    d->started = true;
}

bool MovieWriter::appendVideo(const FrameView& frame, double seconds, std::optional<double> duration)
{
    std::lock_guard lock(d->mutex);
    d->requireState(true);
    return d->encodeVideo(frame, seconds, duration, false).has_value();
}

std::optional<EncodedPicture> MovieWriter::appendVideo(const FrameView& frame, double seconds,
    std::optional<double> duration, const PictureQuality& quality, bool keyframe)
{
    std::lock_guard lock(d->mutex);
    d->requireState(true);
    if (!d->videoSettings || !d->videoSettings->realTime)
        throw MediaError::fromCode(AVERROR(EINVAL));
    d->video->setQuality(quality);
    return d->encodeVideo(frame, seconds, duration, keyframe);
}

void MovieWriter::appendAudio(const void* samples, int frameCount, double seconds)
{
    std::lock_guard lock(d->mutex);
    const auto sink = d->audioSink();
    if (frameCount <= 0)
        return;
    const AudioSettings& s = *d->audioSettings;
    d->placeAudio(seconds, sink);
    AVChannelLayout layout {};
    av_channel_layout_default(&layout, s.channels);
    const auto* data = static_cast<const uint8_t*>(samples);
    d->audio->write(&data, frameCount, s.input == SampleFormat::int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT,
        layout, s.sampleRate, sink);
    av_channel_layout_uninit(&layout);
}

void MovieWriter::appendSilence(double seconds, int64_t frameCount)
{
    std::lock_guard lock(d->mutex);
    const auto sink = d->audioSink();
    if (frameCount <= 0)
        return;
    d->placeAudio(seconds, sink);
    d->audio->writeSilence(frameCount, sink);
}

std::optional<EncodedPicture> MovieWriter::repeatVideo(double seconds, std::optional<double> duration,
    const PictureQuality& quality)
{
    std::lock_guard lock(d->mutex);
    d->requireState(true);
    if (!d->video || !d->videoSettings->realTime || d->lastVideoPts == AV_NOPTS_VALUE)
        throw MediaError::fromCode(AVERROR(EINVAL));
    const int64_t pts = std::llround(seconds * d->videoSettings->timeScale);
    if (pts <= d->lastVideoPts)
        return std::nullopt;
    d->video->setQuality(quality);
    const Impl::VideoEnd before = d->videoEndState();
    d->noteVideo(pts, duration);
    try {
        const EncodedPicture encoded = d->video->repeat(pts, d->sinkFor(d->videoStream, d->video->context()->time_base));
        d->lastVideoPts = pts;
        return encoded;
    } catch (...) {
        d->restore(before);
        throw;
    }
}

bool MovieWriter::lastUntil(double seconds)
{
    std::lock_guard lock(d->mutex);
    d->requireState(true);
    if (!d->video || !d->videoSettings->realTime)
        throw MediaError::fromCode(AVERROR(EINVAL));
    const int64_t until = std::llround(seconds * d->videoSettings->timeScale);
    if (!d->holdsVideo() || until <= d->heldVideo->pts)
        return false;
    d->videoEnd = until;
    return true;
}

void MovieWriter::cutFragment()
{
    std::lock_guard lock(d->mutex);
    d->requireState(true);
    // Real-time pictures reach the muxer as they are given: the stream goes
    // on across the cut, without a keyframe. The newest one goes in too,
    // showing as long as it was given to.
    if (d->holdsVideo())
        d->writeHeldVideo(d->videoEnd);
    d->file->cutFragment();
}

void MovieWriter::finish()
{
    std::lock_guard lock(d->mutex);
    d->requireState(true);
    d->finished = true; // a failure below leaves a writer that accepts nothing more
    if (d->video) {
        d->video->encode(nullptr, d->sinkFor(d->videoStream, d->video->context()->time_base));
        if (d->holdsVideo())
            d->writeHeldVideo(d->videoEnd);
    }
    if (d->audio)
        d->audio->finish(d->sinkFor(d->audioStream, d->audio->context()->time_base));
    d->file->finish();
    d->file.reset();
}

double MovieWriter::duration() const
{
    std::lock_guard lock(d->mutex);
    double seconds = 0;
    if (d->videoSettings && d->lastVideoPts != AV_NOPTS_VALUE)
        seconds = double(d->videoEnd) / d->videoSettings->timeScale;
    if (d->audio && d->audio->hasStart())
        seconds = std::max(seconds, double(d->audio->end()) / d->audioSettings->sampleRate);
    return seconds;
}

} // namespace orlentis::media
