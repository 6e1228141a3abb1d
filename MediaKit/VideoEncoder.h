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
        bool largeTransforms = true; // H.264's 8×8 transforms beside the 4×4 ones
        QString profile; // the encoder's profile ("high", "main"); empty: high for H.264, the encoder's own for HEVC
        std::optional<int> crf; // constant quality
        // Without crf: the average bits a second. With crf: the most they
        // may take, over `bufferSeconds`; the quality gives way beyond it.
        std::optional<qint64> bitRate;
        double bufferSeconds = 1;
        // Timed pictures: the reserve the first picture finds, in seconds of
        // the budget (a detailed screen's first keyframe takes several); 0:
        // `bufferSeconds`. From the second picture on, `bufferSeconds`.
        double startSeconds = 0;
        // Timed pictures with crf: the constant quality of a new picture,
        // when it differs from crf, which the repeats keep.
        std::optional<int> changeCrf;
        // Pictures that come when something changes, at their own times,
        // and repeats of the last one while the screen rests. Constant
        // quality weighs each as one frame at the nominal rate, however long
        // it shows: a picture shown for a second is not given a second's
        // worth. The budget is credited over the pictures' own times (see
        // spendReserve()). Each goes out at once; keyframes come on new
        // pictures (see sendConverted()).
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

    // Timed pictures: the last picture encoded once more, at `pts`, which
    // sharpens whatever the encoder kept coarse of it. Returns whether it
    // still did: false once there is nothing left to sharpen. The first
    // repeat after new pictures hands over the budget they kept aside, which
    // only the next can spend: after a picture the budget held back, it
    // answers true.
    bool repeat(int64_t pts, const PacketSink& sink);
    // A repeat has sharpened nothing when it takes no more than this share
    // of a frame's budget, nor more than `settledBytes` (what a repeat that
    // changes nothing takes, its slices' headers), at a quantiser no more
    // than `heldBackQuantisers` above the constant quality it was encoded at.
    static constexpr double settledShare = 0.05;
    static constexpr int settledBytes = 256;
    static constexpr int heldBackQuantisers = 4;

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
    // Encodes the picture converted into m_scaled; a new one (not a
    // repeat) may be made a keyframe.
    void sendConverted(int64_t pts, bool fresh, const PacketSink& sink);
    void makeScaled();
    // Timed pictures with a capped constant quality: what x264 credits its
    // budget after this picture (see the .cpp).
    void spendReserve(int64_t pts, bool fresh);
    // The budget's reserve of `seconds`, in bits as x264 takes it.
    int bufferBits(double seconds) const;
    // The share of a frame's worth each new picture keeps aside, up to
    // `keptSeconds` of the budget: what a detailed page takes to come sharp
    // again once it rests after a change that spent the rest.
    static constexpr double keptShare = 0.5;
    static constexpr double keptSeconds = 2;
    Config m_config;
    CodecContextPtr m_context;
    FramePtr m_scaled;
    SwsPtr m_sws;
    ScalerKey m_scalerKey;
    PacketPtr m_packet;
    bool m_drained = false;
    bool m_hasScaled = false; // m_scaled holds the last picture (timed pictures)
    int m_sinceKeyframe = 0; // new timed pictures encoded since the last keyframe
    int64_t m_bytes = 0; // the size of the packets received, for repeat()
    double m_lastQuantiser = 0; // of the last picture, as the encoder tells it
    std::optional<int> m_crfInUse; // the encoder's constant quality now
    double m_kept = 0; // bits of the budget kept aside (see spendReserve())
    int64_t m_lastPts = AV_NOPTS_VALUE;
};

} // namespace orlentis::media::av
