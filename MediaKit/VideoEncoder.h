// The video encoder shared by the movie writer and the transcoder.
#pragma once

#include "AvSupport.h"
#include "MediaKit/MovieWriter.h"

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
        bool largeTransforms = true; // H.264's 8×8 transforms beside the 4×4 ones
        QString profile; // the encoder's profile ("high", "main"); empty: high for H.264, the encoder's own for HEVC
        std::optional<int> crf; // constant quality
        // Without crf: the average bits a second. With crf: the most they
        // may take, over `bufferSeconds`; the quality gives way beyond it.
        std::optional<qint64> bitRate;
        double bufferSeconds = 1;
        // Pictures that come when something changes, at their own times,
        // and repeats of the last one while the screen rests (repeat()),
        // each out at once. Their caller sets their quality and budget
        // (setQuality()) and asks for their keyframes; this is the first
        // picture's (crf, bitRate and gopSize are not used).
        std::optional<PictureQuality> realTime;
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
    // base), as a keyframe where `keyframe`; packets go to `sink`. nullptr
    // drains the encoder. Returns what it made of the picture (the packets
    // that came out of this call).
    EncodedPicture encode(const AVFrame* frame, const PacketSink& sink, bool keyframe = false);

    // Real time: the quality and budget from the next picture on. libx264's
    // wrapper hands a changed crf, maximum rate or reserve to x264 before
    // the next picture it is given; x264 keeps what its reserve holds.
    void setQuality(const PictureQuality& quality);

    // Real time: the last picture encoded once more, at `pts`, which
    // sharpens whatever the encoder kept coarse of it.
    EncodedPicture repeat(int64_t pts, const PacketSink& sink);

private:
    // What the converter was made for; another picture makes a new one.
    struct ScalerKey {
        int width = 0, height = 0, format = -1, colorSpace = -1, fullRange = -1, targetWidth = 0, targetHeight = 0;
        bool operator==(const ScalerKey&) const = default;
    };
    // Makes and opens the codec context for m_config.
    void open();
    void receive(const PacketSink& sink);
    void prepareScaler(const ScalerKey& key);
    // Encodes the picture converted into m_scaled.
    EncodedPicture sendConverted(int64_t pts, bool keyframe, const PacketSink& sink);
    void makeScaled();
    Config m_config;
    CodecContextPtr m_context;
    FramePtr m_scaled;
    SwsPtr m_sws;
    ScalerKey m_scalerKey;
    PacketPtr m_packet;
    bool m_drained = false;
    bool m_hasScaled = false; // m_scaled holds the last picture (real time)
    EncodedPicture m_received; // what the packets of this call hold
    std::optional<int> m_crfInUse; // the encoder's constant quality now
};

} // namespace orlentis::media::av
