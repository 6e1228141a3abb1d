// The media layer's private glue to FFmpeg: owning handles, error checks,
// logging, and the pieces every reader and writer here shares. The larger
// parts live beside it: opening inputs (InputFile.h), the video and audio
// encoders (VideoEncoder.h, AudioEncoder.h), the output file (OutputFile.h),
// and filter graphs and picture conversion (FilterGraph.h). Not for use
// outside MediaKit.
#pragma once

#include "MediaKit/MediaError.h"
#include "MediaKit/MediaInfo.h"
#include "MediaKit/MediaTypes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <functional>
#include <memory>
#include <optional>

namespace orlentis::media::av {

// Throws MediaError for a negative return code; passes others through.
int check(int code);

// Routes FFmpeg's log lines away from the terminal; once per process, called
// by everything here that opens a file.
void quietLogging();

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
// Closes an input and what it reads through (see openInput()).
void closeInput(AVFormatContext* input);
struct InputClose {
    void operator()(AVFormatContext* f) const { closeInput(f); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

FramePtr makeFrame();
PacketPtr makePacket();

AVPixelFormat toAv(PixelFormat format);
AVColorSpace toAv(ColourMatrix matrix);
// AVCOL_SPC_UNSPECIFIED for a matrix named by none of ours.
ColourMatrix fromAv(AVColorSpace space);

// The YUV matrix of a picture: `named` when the picture names one, otherwise
// the one its size implies, as players read untagged video: BT.709 from 1280
// columns or more than 576 lines, BT.601 below (standard-definition video).
// The one rule for every reader, converter and encoder here, so that a
// picture keeps its colours between the film strip, the editor's preview, a
// conversion and an export.
AVColorSpace colourMatrix(AVColorSpace named, int width, int height);

// The options that keep FFmpeg's I/O to local files; the caller frees them.
AVDictionary* localOnly();

// A fresh, unopened context for encoding with `codec`, the result of one of
// FFmpeg's encoder look-ups. Throws MediaError when there was no such encoder
// or no memory.
CodecContextPtr allocateEncoder(const AVCodec* codec);

// A frame's presentation time in the stream's time base (best effort).
int64_t framePts(const AVFrame* frame);

// A usable channel layout for frames whose layout has no order.
AVChannelLayout frameLayout(const AVFrame* frame);

using PacketSink = std::function<void(AVPacket*)>;

// Hands every packet the encoder has ready to `sink`.
void drain(AVCodecContext* encoder, AVPacket* packet, const PacketSink& sink);

} // namespace orlentis::media::av
