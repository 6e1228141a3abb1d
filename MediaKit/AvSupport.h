// The media layer's private glue to FFmpeg: owning handles, error checks,
// safe opening of input files, filter graphs, and the encoders and output
// file shared by the movie writer and the transcoder. Not for use outside
// MediaKit.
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

// sws_scale and sws_scale_frame, with the upper vector state cleared first:
// swscale's SSE code runs at half speed after AVX code left it set.
int scale(SwsContext* context, const uint8_t* const source[], const int sourceStrides[], int sliceY, int sliceHeight,
    uint8_t* const target[], const int targetStrides[]);
int scaleFrame(SwsContext* context, AVFrame* target, const AVFrame* source);

struct CodecContextFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct SwsFree { void operator()(SwsContext* s) const { sws_freeContext(s); } };
struct SwrFree { void operator()(SwrContext* s) const { swr_free(&s); } };
struct FifoFree { void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); } };
struct InputClose { void operator()(AVFormatContext* f) const { avformat_close_input(&f); } };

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

// Opens a local file for demuxing with its stream information read. Only the
// "file" protocol is allowed, and formats that pull in other files or the
// network (playlists, concatenation lists, image sequences, session
// descriptions) are refused, so a dropped file cannot make us read anything
// but itself. Throws MediaError.
InputPtr openInput(const QString& path);

// The 2x2 part of a stream's display matrix (a, b, c, d in the sense
// x' = a·x + c·y, y' = b·x + d·y); identity when the stream has none.
std::array<double, 4> displayTransform(const AVStream* stream);

// The first video stream that is not a cover picture, or -1.
int bestVideoStream(const AVFormatContext* input);
// The first sound stream, or -1.
int bestAudioStream(const AVFormatContext* input);

// The facts of an opened input.
MediaInfo describe(const AVFormatContext* input);

// A fresh, unopened context for encoding with `codec`, the result of one of
// FFmpeg's encoder look-ups. Throws MediaError when there was no such encoder
// or no memory.
CodecContextPtr allocateEncoder(const AVCodec* codec);

// A decoder for the stream, opened with FFmpeg's own threads: frame threads
// for throughput (whole-file conversion), slice threads only for low latency
// (pictures on demand, seeking).
CodecContextPtr openDecoder(const AVStream* stream, bool frameThreads);
// The same with a fixed number of threads (0: as many as FFmpeg likes).
CodecContextPtr openDecoder(const AVStream* stream, bool frameThreads, int threads);

// A frame's presentation time in the stream's time base (best effort).
int64_t framePts(const AVFrame* frame);

// A usable channel layout for frames whose layout has no order.
AVChannelLayout frameLayout(const AVFrame* frame);

struct FilterGraphFree { void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); } };
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFree>;

// A filter graph with one input and one output, run on one thread: a buffer
// source, the filters of `description` (FFmpeg's filter-graph syntax) and a
// buffer sink.
struct FilterGraph {
    FilterGraphPtr graph;
    AVFilterContext* source = nullptr; // feed with av_buffersrc_add_frame_flags
    AVFilterContext* sink = nullptr; // read with av_buffersink_get_frame
};
// `video` picks "buffer"/"buffersink", else "abuffer"/"abuffersink";
// `sourceArguments` describe what is fed in. Throws MediaError.
FilterGraph makeFilterGraph(bool video, const QByteArray& sourceArguments, const QByteArray& description);

using PacketSink = std::function<void(AVPacket*)>;

// Hands every packet the encoder has ready to `sink`.
void drain(AVCodecContext* encoder, AVPacket* packet, const PacketSink& sink);

// H.264 (libx264) or HEVC (libx265) into yuv420p, scaling and converting any
// picture it is given to its own size.
class VideoEncoder {
public:
    struct Config {
        VideoCodec codec = VideoCodec::h264;
        int width = 0;
        int height = 0;
        AVRational timeBase {1, 90000};
        AVRational frameRate {30, 1};
        AVRational sampleAspect {0, 1};
        QString preset = QStringLiteral("medium");
        QString tune; // the encoder's tuning ("zerolatency", "film"); empty: none
        QString profile; // the encoder's profile ("high", "main"); empty: high for H.264, the encoder's own for HEVC
        std::optional<int> crf;
        std::optional<qint64> bitRate;
        int gopSize = 0; // frames between keyframes; 0: the encoder's default
        int threads = 0;
        int conversionThreads = 1; // threads converting a picture of another size or layout; 0: by size and cores
        bool fastConversion = false; // bilinear filtering, for pictures that must keep up with real time
        PictureFit fit = PictureFit::stretch;
        AVColorSpace colorSpace = AVCOL_SPC_BT709;
        AVColorPrimaries colorPrimaries = AVCOL_PRI_BT709;
        AVColorTransferCharacteristic colorTransfer = AVCOL_TRC_BT709;
        bool globalHeader = true;
    };

    explicit VideoEncoder(const Config& config);
    AVCodecContext* context() const { return m_context.get(); }

    // Encodes `frame` (any size and pixel format; pts in the encoder's time
    // base); packets go to `sink`. nullptr drains the encoder.
    void encode(const AVFrame* frame, const PacketSink& sink);

private:
    // What the converter was made for; another picture makes a new one.
    struct ScalerKey {
        int width = 0, height = 0, format = -1, colorSpace = -1, fullRange = -1, targetWidth = 0, targetHeight = 0;
        bool operator==(const ScalerKey&) const = default;
    };
    void receive(const PacketSink& sink);
    void prepareScaler(const ScalerKey& key);
    // Encodes the picture converted into m_scaled.
    void sendConverted(int64_t pts, const PacketSink& sink);
    Config m_config;
    CodecContextPtr m_context;
    FramePtr m_scaled;
    SwsPtr m_sws;
    ScalerKey m_scalerKey;
    PacketPtr m_packet;
};

// AAC (FFmpeg's encoder) from samples of any layout, rate and format, cut into
// the encoder's frames; timestamps count samples from a start set by the caller.
class AudioEncoder {
public:
    AudioEncoder(int sampleRate, const AVChannelLayout& layout, qint64 bitRate, bool globalHeader);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;
    AVCodecContext* context() const { return m_context.get(); }

    // The pts (in 1/sampleRate) of the first sample queued next.
    void setStart(int64_t pts);
    bool hasStart() const { return m_hasStart; }
    // Pts just past the last sample queued.
    int64_t end() const { return m_start + m_queued; }

    // Converts `count` samples from their own layout and queues them.
    void write(const uint8_t* const* data, int count, AVSampleFormat format, const AVChannelLayout& layout,
        int sampleRate, const PacketSink& sink);
    void writeSilence(int count, const PacketSink& sink);
    // Encodes what is queued, including a short last frame, and drains.
    void finish(const PacketSink& sink);

private:
    // Resamples into the queue; nullptr empties the resampler.
    void convert(const uint8_t* const* data, int count);
    void queue(uint8_t** data, int count);
    void encodeQueued(bool all, const PacketSink& sink);
    void receive(const PacketSink& sink);

    CodecContextPtr m_context;
    SwrPtr m_swr;
    FifoPtr m_fifo;
    PacketPtr m_packet;
    FramePtr m_frame;
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout m_inLayout {};
    int m_inRate = 0;
    int64_t m_start = 0;
    int64_t m_queued = 0; // samples queued since the start
    int64_t m_encoded = 0; // samples sent to the encoder since the start
    bool m_hasStart = false;
};

// A file being written by one of FFmpeg's muxers ("mov", "mp4", "gif").
// Closes (without an index) when destroyed before finish().
class OutputFile {
public:
    OutputFile(const QString& path, const char* muxer);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    AVFormatContext* context() const { return m_context; }
    // A stream carrying what `encoder` produces; returns its index.
    int addStream(const AVCodecContext* encoder);
    // A stream carrying `source`'s packets as they are.
    int addCopiedStream(const AVStream* source);
    AVStream* stream(int index) const { return m_context->streams[index]; }

    // Fragmented: self-contained fragments, each written through to the file
    // as soon as it is cut, of about `fragmentSeconds` of media (0: only
    // where cutFragment() cuts).
    void start(bool fragmented, bool fastStart, double fragmentSeconds = 1);
    // Rescales from `timeBase` to the stream's and writes, interleaved.
    void write(AVPacket* packet, int stream, AVRational timeBase);
    // Ends the current fragment of a fragmented file and writes it to the file.
    void cutFragment();
    void finish();

private:
    AVFormatContext* m_context = nullptr;
    bool m_started = false;
    bool m_finished = false;
    bool m_fragmented = false;
};

} // namespace orlentis::media::av
