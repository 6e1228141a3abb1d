// Whole-file conversion on FFmpeg (see Transcoder.h).
#include "MediaKit/Transcoder.h"

#include "InputFile.h"
#include "VideoEncoder.h"
#include "AudioEncoder.h"
#include "OutputFile.h"

#include <chrono>
#include <cmath>

namespace orlentis::media {

using namespace av;

namespace {

// One sound stream of the source on its way to AAC.
struct SoundPath {
    // Index in the input's streams, against which packets are matched; `output` is the index the
    // output file gave the stream made from it.
    int source = -1;
    int output = -1;
    CodecContextPtr decoder;
    std::unique_ptr<AudioEncoder> encoder;
};

int evenAtMost(double value)
{
    // Rounds to the nearest whole number first, then drops an odd one by one: 853 becomes 852,
    // while 607.5 rounds to 608 and stays. Very small values end at 2, so no side becomes zero.
    const int rounded = int(std::lround(value));
    return std::max(2, rounded - rounded % 2);
}

// Stream or file metadata that describes the content rather than how it was
// muxed; the rest the muxer writes anew.
void copyDescriptiveMetadata(AVDictionary** to, const AVDictionary* from)
{
    static const char* const technical[] = {"major_brand", "minor_version", "compatible_brands", "encoder",
        "handler_name", "vendor_id", "duration", "rotate"};
    const AVDictionaryEntry* entry = nullptr;
    // With an empty key and AV_DICT_IGNORE_SUFFIX each call returns the entry after the one passed
    // in, which walks the whole dictionary. Names are compared without regard to case, and
    // av_dict_set with no flags copies key and value, so `from` keeps its own.
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        bool skip = false;
        for (const char* key : technical)
            skip = skip || qstricmp(entry->key, key) == 0;
        if (!skip)
            av_dict_set(to, entry->key, entry->value, 0);
    }
}

} // namespace

struct Transcoder::Impl {
    InputPtr input;
    MediaInfo info;
    // Set by the first run(). Reading moves the input forward and nothing here rewinds it, so one
    // object converts once.
    bool used = false;
};

Transcoder::Transcoder(const QString& input)
    : d(std::make_unique<Impl>())
{
    // Opened and described here rather than in run(), so source() can be asked before any
    // conversion starts.
    d->input = openInput(input);
    d->info = describe(d->input.get());
    // A converted copy of a movie cut short would silently lack its end:
    // such a file stays refused as damaged, as it always was.
    if (d->info.truncated)
        throw MediaError::fromCode(AVERROR_INVALIDDATA);
}

Transcoder::~Transcoder() = default;

const MediaInfo& Transcoder::source() const
{
    return d->info;
}

QSize Transcoder::outputSize(int width, int height, const std::optional<QSize>& box)
{
    double scale = 1;
    if (box && width > 0 && height > 0) {
        // The box is turned to match the picture, so one setting serves both orientations. A
        // 1080x1920 picture with a 1280x720 box is measured against 720x1280: both ratios are 2/3,
        // and the result is 720x1280.
        const int longer = std::max(box->width(), box->height());
        const int shorter = std::min(box->width(), box->height());
        const int boxWidth = width >= height ? longer : shorter;
        const int boxHeight = width >= height ? shorter : longer;
        // The smaller ratio keeps both sides inside the box, and the 1.0 keeps a small picture
        // from being enlarged.
        scale = std::min({1.0, double(boxWidth) / width, double(boxHeight) / height});
    }
    return {evenAtMost(width * scale), evenAtMost(height * scale)};
}

void Transcoder::run(const QString& output, const Settings& settings, const std::function<void(double)>& progress,
    const CancellationToken& cancellation)
{
    if (d->used)
        throw MediaError::fromCode(AVERROR(EINVAL));
    // Set before any further step can throw, so a run that failed or was cancelled cannot be
    // repeated on a half-read input either.
    d->used = true;
    cancellation.check();
    AVFormatContext* input = d->input.get();
    const int videoIndex = bestVideoStream(input);
    if (videoIndex < 0)
        throw MediaError::fromCode(AVERROR_STREAM_NOT_FOUND);
    AVStream* videoStream = input->streams[videoIndex];

    OutputFile file(output, muxerName(settings.container).toLatin1().constData());
    copyDescriptiveMetadata(&file.context()->metadata, input->metadata);

    // Video: decode, fit, encode.
    CodecContextPtr videoDecoder = openDecoder(videoStream, true);
    // Taken from the decoder's stored size, before any display rotation. Without a box the size is
    // still made even.
    const QSize size = outputSize(videoDecoder->width, videoDecoder->height, settings.box);
    VideoEncoder::Config config;
    config.codec = settings.codec;
    config.width = size.width();
    config.height = size.height();
    // The encoder is set up in the source stream's time base, so pumpVideo can hand it picture
    // times without converting them.
    config.timeBase = videoStream->time_base;
    config.frameRate = av_guess_frame_rate(input, videoStream, nullptr);
    // Both sides are scaled by the same factor, so the shape of a single pixel carries over
    // unchanged, apart from the rounding to even sizes.
    config.sampleAspect = videoDecoder->sample_aspect_ratio;
    config.preset = settings.preset;
    config.crf = settings.crf;
    config.colorSpace = colourMatrix(videoDecoder->colorspace, videoDecoder->width, videoDecoder->height);
    config.colorPrimaries = videoDecoder->color_primaries;
    config.colorTransfer = videoDecoder->color_trc;
    VideoEncoder videoEncoder(config);
    const int videoOutput = file.addStream(videoEncoder.context());
    AVStream* videoOut = file.stream(videoOutput);
    size_t matrixSize = 0;
    // The display matrix tells players how to turn the picture. Nothing in run() turns the
    // pictures themselves, so without this copy a movie filmed upright but stored sideways would
    // play sideways. The new buffer belongs to the output stream, hence a copy and not the
    // source's pointer.
    if (const uint8_t* matrix = av_stream_get_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize)) {
        uint8_t* copy = av_stream_new_side_data(videoOut, AV_PKT_DATA_DISPLAYMATRIX, matrixSize);
        if (!copy)
            throw MediaError::fromCode(AVERROR(ENOMEM));
        std::memcpy(copy, matrix, matrixSize);
    }
    copyDescriptiveMetadata(&videoOut->metadata, videoStream->metadata);

    // Sound: every stream, as AAC at its own rate when AAC allows it.
    std::vector<SoundPath> sounds;
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || stream->codecpar->ch_layout.nb_channels <= 0)
            continue;
        SoundPath sound;
        sound.source = int(i);
        sound.decoder = openDecoder(stream, true);
        int rate = 48000;
        // The list ends with a zero. A source at 44100 Hz keeps its rate if the list has it; an
        // unlisted rate, a missing list or a missing encoder leaves 48000.
        for (const int* r = aac ? aac->supported_samplerates : nullptr; r && *r; ++r)
            rate = *r == sound.decoder->sample_rate ? *r : rate;
        AVChannelLayout layout {};
        const int channels = sound.decoder->ch_layout.nb_channels;
        // Mono, stereo and six channels keep their count; others, such as four or eight, become
        // stereo.
        av_channel_layout_default(&layout, channels <= 2 || channels == 6 ? channels : 2);
        sound.encoder = std::make_unique<AudioEncoder>(rate, layout, settings.audioBitRate, true);
        av_channel_layout_uninit(&layout);
        sound.output = file.addStream(sound.encoder->context());
        copyDescriptiveMetadata(&file.stream(sound.output)->metadata, stream->metadata);
        // Of the source's flags just the default mark is kept, so a player still picks the same
        // sound track first.
        file.stream(sound.output)->disposition = stream->disposition & AV_DISPOSITION_DEFAULT;
        sounds.push_back(std::move(sound));
    }

    // Comes after the last addStream() and before the first packet, because a muxer has to know
    // its streams before it can take packets for them.
    file.start(false, settings.fastStart);

    // The container's start is in microseconds: 1400000 is 1.4 seconds. It is taken off picture
    // times so that progress starts near zero in files whose clock does not.
    const double start = input->start_time != AV_NOPTS_VALUE ? double(input->start_time) / AV_TIME_BASE : 0;
    const double duration = d->info.duration;
    double written = 0; // seconds of source time encoded, from the start
    std::chrono::steady_clock::time_point lastReport; // the first report goes out at once
    // Progress follows the furthest picture encoded and so does not run backwards: 15 seconds of a
    // 60-second source is 0.25. Calls are at least 200 ms apart, and with no known duration the
    // sole report is the final 1.
    auto report = [&](double seconds) {
        written = std::max(written, seconds);
        const auto now = std::chrono::steady_clock::now();
        if (progress && duration > 0 && now - lastReport >= std::chrono::milliseconds(200)) {
            lastReport = now;
            progress(std::clamp(written / duration, 0.0, 1.0));
        }
    };

    const AVRational videoTimeBase = videoEncoder.context()->time_base;
    const PacketSink videoSink = [&](AVPacket* packet) { file.write(packet, videoOutput, videoTimeBase); };
    auto frame = makeFrame();
    // Time of the last picture passed to the encoder. If it is still unset after the decoder is
    // drained, not one picture was decoded.
    int64_t lastPts = AV_NOPTS_VALUE;
    int64_t videoEnd = AV_NOPTS_VALUE; // end of the last video packet read, in its time base
    // Empties the decoder until it asks for input or has ended. This has to follow each send(): a
    // decoder left full may answer the next packet with EAGAIN, which send() treats as a failure.
    auto pumpVideo = [&] {
        for (;;) {
            const int status = avcodec_receive_frame(videoDecoder.get(), frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            if (status == AVERROR_INVALIDDATA)
                continue;
            check(status);
            // A picture without a time gets the last one plus one tick, or 0 if it is the first. A
            // picture whose time is not above the last is dropped: after 3000, another 3000 is
            // left out and 3001 is encoded.
            int64_t pts = framePts(frame.get());
            if (pts == AV_NOPTS_VALUE)
                pts = lastPts == AV_NOPTS_VALUE ? 0 : lastPts + 1;
            // Encoders need strictly increasing times; a repeated time is a duplicate picture.
            if (lastPts == AV_NOPTS_VALUE || pts > lastPts) {
                frame->pts = pts;
                // A decoded frame still carries the type it had in the source, and an encoder may
                // take that as an order. Clearing it leaves the choice of key frames to the
                // encoder.
                frame->pict_type = AV_PICTURE_TYPE_NONE;
                videoEncoder.encode(frame.get(), videoSink);
                lastPts = pts;
                report(pts * av_q2d(videoStream->time_base) - start);
            }
            av_frame_unref(frame.get());
        }
    };
    auto pumpSound = [&](SoundPath& sound) {
        const AVStream* stream = input->streams[sound.source];
        AVCodecContext* encoder = sound.encoder->context();
        const PacketSink sink = [&file, &sound, encoder](AVPacket* packet) {
            file.write(packet, sound.output, encoder->time_base);
        };
        for (;;) {
            const int status = avcodec_receive_frame(sound.decoder.get(), frame.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            if (status == AVERROR_INVALIDDATA)
                continue;
            check(status);
            if (!sound.encoder->hasStart()) {
                const int64_t pts = framePts(frame.get());
                // The first frame's time sets where the track begins, which keeps sound that
                // starts late in step with the picture: 45000 in 1/90000 is half a second, or
                // 24000 in 1/48000. Later frames are handed over without their times.
                sound.encoder->setStart(
                    pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, stream->time_base, encoder->time_base));
            }
            AVChannelLayout layout = frameLayout(frame.get());
            sound.encoder->write(frame->extended_data, frame->nb_samples, AVSampleFormat(frame->format), layout,
                frame->sample_rate, sink);
            av_channel_layout_uninit(&layout);
            av_frame_unref(frame.get());
        }
    };
    // A null packet tells the decoder that no more will come, so the next pump brings out the
    // frames it still holds.
    auto send = [](AVCodecContext* decoder, const AVPacket* packet) {
        const int status = avcodec_send_packet(decoder, packet);
        // A damaged packet costs its own picture or sound, not the conversion.
        if (status < 0 && status != AVERROR_INVALIDDATA)
            check(status);
    };

    auto packet = makePacket();
    for (;;) {
        // Asked once per packet read, so a cancelled conversion stops between packets and not in
        // the middle of one.
        cancellation.check();
        const int status = av_read_frame(input, packet.get());
        if (status == AVERROR_EOF)
            break;
        check(status);
        if (packet->stream_index == videoIndex) {
            if (packet->pts != AV_NOPTS_VALUE)
                videoEnd = std::max(videoEnd, packet->pts + std::max<int64_t>(packet->duration, 0));
            send(videoDecoder.get(), packet.get());
            av_packet_unref(packet.get());
            pumpVideo();
            continue;
        }
        for (SoundPath& sound : sounds) {
            if (packet->stream_index == sound.source) {
                send(sound.decoder.get(), packet.get());
                av_packet_unref(packet.get());
                pumpSound(sound);
                break;
            }
        }
        // Drops packets of streams that are not converted, such as subtitles. For a sound packet
        // already released above it does nothing.
        av_packet_unref(packet.get());
    }

    // A file cut short (an interrupted copy or download) reads to a sudden
    // end; converting it would pass off a fragment as the whole video.
    if (videoStream->duration > 0 && videoEnd != AV_NOPTS_VALUE) {
        const double expected = videoStream->duration * av_q2d(videoStream->time_base);
        const double streamStart = videoStream->start_time != AV_NOPTS_VALUE
            ? videoStream->start_time * av_q2d(videoStream->time_base)
            : 0;
        // Measured from the stream's own start, since its times need not begin at zero. The
        // shortfall allowed is 5 percent but at least half a second: a 60-second stream must reach
        // 57 seconds, a 4-second one 3.5.
        const double got = videoEnd * av_q2d(videoStream->time_base) - streamStart;
        if (got < expected - std::max(0.5, expected * 0.05))
            throw MediaError::fromCode(AVERROR_INVALIDDATA);
    }

    cancellation.check();
    // The decoder is drained before the encoder is, since the pictures it held back must still be
    // encoded; a null frame then makes the encoder give up its last packets.
    send(videoDecoder.get(), nullptr);
    pumpVideo();
    if (lastPts == AV_NOPTS_VALUE)
        throw MediaError::fromCode(AVERROR_INVALIDDATA); // not one picture could be decoded
    videoEncoder.encode(nullptr, videoSink);
    // Each sound track goes through the same closing steps: drain the decoder, pass on its last
    // frames, then have the encoder finish.
    for (SoundPath& sound : sounds) {
        send(sound.decoder.get(), nullptr);
        pumpSound(sound);
        AVCodecContext* encoder = sound.encoder->context();
        sound.encoder->finish(
            [&file, &sound, encoder](AVPacket* packet) { file.write(packet, sound.output, encoder->time_base); });
    }
    // Last chance to cancel before the output is completed.
    cancellation.check();
    file.finish();
    // Sent after the file is finished, so 1 means the output is done. It bypasses the 200 ms limit
    // and the need for a known duration.
    if (progress)
        progress(1);
}

} // namespace orlentis::media
