// The video encoder shared by the movie writer and the transcoder.
#pragma once

#include "AvSupport.h"

#include <optional>

namespace orlentis::media::av {

// The encoder FFmpeg knows `codec` by ("libx264", "libx265").
const char* encoderName(VideoCodec codec);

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
        std::optional<int> crf; // constant quality
        // Without crf: the average bits a second. With crf: the most they
        // may take, over `bufferSeconds`; the quality gives way beyond it.
        std::optional<qint64> bitRate;
        double bufferSeconds = 1;
        // Pictures that come when something changes, at their own times:
        // rate control weighs each by how long it shows (to the next one's
        // pts) rather than by the nominal rate. x264 then holds one picture
        // until the next comes.
        bool timedPictures = false;
        int gopSize = 0; // frames between keyframes; 0: the encoder's default
        int threads = 0;
        int conversionThreads = 1; // threads converting a picture of another size or layout; 0: by size and cores
        bool fastConversion = false; // bilinear filtering, for pictures that must keep up with real time
        PictureFit fit = PictureFit::stretch;
        // What the encoded YUV stands for, as tagged in the stream; pictures
        // of other colours are converted to it.
        AVColorSpace colorSpace = AVCOL_SPC_BT709;
        bool fullRange = false;
        AVColorPrimaries colorPrimaries = AVCOL_PRI_BT709;
        AVColorTransferCharacteristic colorTransfer = AVCOL_TRC_BT709;
        bool globalHeader = true;
    };

    explicit VideoEncoder(const Config& config);
    AVCodecContext* context() const { return m_context.get(); }

    // Encodes `frame` (any size and pixel format; pts in the encoder's time
    // base); packets go to `sink`. nullptr drains the encoder.
    void encode(const AVFrame* frame, const PacketSink& sink);

    // Timed pictures: whether the encoder holds back the last picture given
    // (until the next one's time closes it).
    bool holdsPicture() const { return m_holding; }
    // Hands a held picture on, lasting as long as the one before it did;
    // the encoder starts afresh for the next (a keyframe), in the same
    // stream. The context changes then: ask for it again.
    void release(const PacketSink& sink);

private:
    // What the converter was made for; another picture makes a new one.
    struct ScalerKey {
        int width = 0, height = 0, format = -1, colorSpace = -1, fullRange = -1, targetWidth = 0, targetHeight = 0;
        bool operator==(const ScalerKey&) const = default;
    };
    // Makes and opens the codec context for m_config.
    void open();
    void receive(const PacketSink& sink);
    // `sink`, keeping count of the rate control's reserve on the way.
    PacketSink counted(const PacketSink& sink);
    void prepareScaler(const ScalerKey& key);
    // Encodes the picture converted into m_scaled.
    void sendConverted(int64_t pts, const PacketSink& sink);
    Config m_config;
    CodecContextPtr m_context;
    FramePtr m_scaled;
    SwsPtr m_sws;
    ScalerKey m_scalerKey;
    PacketPtr m_packet;
    bool m_holding = false;
    bool m_drained = false; // the next picture opens the encoder afresh
    std::optional<double> m_reserve; // bits, with a capped constant quality
    int64_t m_reservePts = AV_NOPTS_VALUE;
};

} // namespace orlentis::media::av
