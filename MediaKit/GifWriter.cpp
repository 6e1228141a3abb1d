// Animated GIF writing through FFmpeg's palette filters and GIF encoder (see GifWriter.h).
#include "MediaKit/GifWriter.h"

#include "FilterGraph.h"
#include "MediaKit/PictureScaler.h"
#include "OutputFile.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orlentis::media {

using namespace av;

struct GifWriter::Impl {
    QString path;
    int width = 0;
    int height = 0;
    AVRational timeBase {1, 100};
    double frameRate = 10;
    int fixedDelay = 0; // hundredths; 0: from the frame rate

    std::unique_ptr<OutputFile> file;
    CodecContextPtr encoder;
    FilterGraph filters;
    FramePtr reduced = makeFrame(); // a palette picture out of the graph
    PacketPtr packet = makePacket();
    PictureScaler scaler;
    int count = 0;
    bool finished = false;
    QByteArray previousPalette; // of the last picture handed to the encoder

    void open()
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
        encoder = allocateEncoder(codec);
        encoder->width = width;
        encoder->height = height;
        encoder->pix_fmt = AV_PIX_FMT_PAL8;
        encoder->time_base = timeBase;
        check(avcodec_open2(encoder.get(), codec, nullptr));

        // Each picture gets the palette that suits it best.
        const QByteArray arguments = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=1/1")
                                         .arg(width)
                                         .arg(height)
                                         .arg(int(AV_PIX_FMT_BGRA))
                                         .arg(timeBase.num)
                                         .arg(timeBase.den)
                                         .toLatin1();
        filters = makeFilterGraph(true, arguments,
            "split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];"
            "[b][p]paletteuse=new=1:dither=sierra2_4a");

        file = std::make_unique<OutputFile>(path, "gif");
        file->addStream(encoder.get());
        file->start(false, false);
    }

    // `converted` handed to the graph without a copy: the frame owns it
    // from here on, for as long as the graph holds the picture.
    static FramePtr frameOf(Picture converted)
    {
        FramePtr frame = makeFrame();
        auto* owned = new Picture(std::move(converted));
        frame->buf[0] = av_buffer_create(
            owned->data.data(), owned->data.size(), [](void* picture, uint8_t*) { delete static_cast<Picture*>(picture); },
            owned, 0);
        if (!frame->buf[0]) {
            delete owned;
            throw MediaError::fromCode(AVERROR(ENOMEM));
        }
        frame->format = AV_PIX_FMT_BGRA;
        frame->width = owned->width;
        frame->height = owned->height;
        frame->data[0] = owned->plane(0);
        frame->linesize[0] = owned->strides[0];
        return frame;
    }

    // Encodes every picture the graph has ready.
    void encodeReady()
    {
        for (;;) {
            const int status = av_buffersink_get_frame(filters.sink, reduced.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            check(status);
            compareWithPrevious();
            const int sent = avcodec_send_frame(encoder.get(), reduced.get());
            av_frame_unref(reduced.get());
            check(sent);
            receive();
        }
    }

    // The encoder writes only the part of a picture that changed, and makes
    // what did not change inside it transparent, by comparing its palette
    // indices with the picture before whenever its palette is the first
    // picture's, also when the picture before had a palette of its own: a
    // screen going back to black after a white flash would keep the flash.
    // The comparison is allowed only where the picture before had the same
    // palette, so that equal indices mean equal colours (the encoder reads
    // its flags for each picture; the tests hold it to that).
    void compareWithPrevious()
    {
        const auto* palette = reduced->data[1];
        const bool same = !previousPalette.isEmpty() && std::memcmp(previousPalette.constData(), palette, AVPALETTE_SIZE) == 0;
        check(av_opt_set(encoder->priv_data, "gifflags", same ? "offsetting+transdiff" : "0", 0));
        previousPalette = QByteArray(reinterpret_cast<const char*>(palette), AVPALETTE_SIZE);
    }

    // The hundredths picture `index` starts at.
    int64_t startOf(int64_t index) const
    {
        return fixedDelay > 0 ? index * fixedDelay : std::llround(index * 100 / frameRate);
    }

    void receive()
    {
        drain(encoder.get(), packet.get(), [this](AVPacket* ready) { file->write(ready, 0, encoder->time_base); });
    }
};

GifWriter::GifWriter(QString path, int width, int height, double frameRate)
    : d(std::make_unique<Impl>())
{
    if (width <= 0 || height <= 0 || frameRate <= 0)
        throw MediaError::fromCode(AVERROR(EINVAL));
    d->path = std::move(path);
    d->width = width;
    d->height = height;
    d->frameRate = frameRate;
}

GifWriter::~GifWriter() = default;

void GifWriter::setFrameDelay(int hundredths)
{
    if (hundredths < 1 || d->file)
        throw MediaError::fromCode(AVERROR(EINVAL));
    d->fixedDelay = hundredths;
}

int GifWriter::frameCount() const
{
    return d->count;
}

void GifWriter::append(const FrameView& frame)
{
    if (d->finished || frame.width <= 0 || frame.height <= 0 || !frame.planes[0])
        throw MediaError::fromCode(AVERROR(EINVAL));
    if (!d->file)
        d->open();
    Picture converted = d->scaler.scale(frame, d->width, d->height);
    if (converted.data.empty())
        throw MediaError::fromCode(AVERROR(EINVAL));
    FramePtr picture = Impl::frameOf(std::move(converted));
    // GIF delays count hundredths of a second.
    picture->pts = d->startOf(d->count);
    check(av_buffersrc_add_frame_flags(d->filters.source, picture.get(), 0));
    ++d->count;
    d->encodeReady();
}

void GifWriter::finish()
{
    if (d->finished)
        return;
    if (!d->file)
        throw MediaError::fromCode(AVERROR(EINVAL)); // no picture was added
    d->finished = true;
    check(av_buffersrc_add_frame_flags(d->filters.source, nullptr, 0));
    d->encodeReady();
    check(avcodec_send_frame(d->encoder.get(), nullptr));
    d->receive();
    // The muxer gives each picture the time to the next one; the last would
    // get the delay of the one before it, which with rounded starts is a
    // hundredth off: it is told its own.
    const int64_t last = std::max<int64_t>(1, d->startOf(d->count) - d->startOf(d->count - 1));
    check(av_opt_set_int(d->file->context()->priv_data, "final_delay", last, 0));
    d->file->finish();
    d->file.reset();
}

} // namespace orlentis::media
