// Converts a local movie into a new MOV or MP4 file: its first video stream
// re-encoded as H.264 or HEVC (optionally scaled down to fit a box), every
// sound stream as AAC, the display rotation and the file's descriptive
// metadata kept, anything else left out. Decoding and encoding use FFmpeg's
// own threads; progress is reported and cancellation checked between packets.
#pragma once

#include "MediaKit/MediaError.h"
#include "MediaKit/MediaInfo.h"
#include "MediaKit/MediaTypes.h"
#include "OrlentisCore/Cancellation.h"

#include <QSize>
#include <functional>
#include <memory>
#include <optional>

namespace orlentis::media {

class Transcoder {
public:
    struct Settings {
        Container container = Container::mp4;
        VideoCodec codec = VideoCodec::h264;
        int crf = 18; // constant quality
        QString preset = QStringLiteral("medium"); // encoder speed
        // Longer × shorter side of the box the picture must fit in; none keeps the size.
        std::optional<QSize> box;
        qint64 audioBitRate = 192000; // per stream
        bool fastStart = false; // the index at the front of the file
    };

    // Opens the source and reads its facts. Throws MediaError, also for a
    // movie cut short (MediaInfo::truncated): its copy would lack its end.
    explicit Transcoder(const QString& input);
    ~Transcoder();
    Transcoder(const Transcoder&) = delete;
    Transcoder& operator=(const Transcoder&) = delete;

    const MediaInfo& source() const;

    // The encoded picture size for a stored size: scaled down to fit `box`
    // (oriented like the picture) keeping the aspect ratio when larger,
    // never enlarged, both sides even.
    static QSize outputSize(int width, int height, const std::optional<QSize>& box);

    // Writes the whole conversion to `output` (a new file; the caller removes
    // it after a failure). `progress` receives the fraction written, at most
    // every 0.2 s, from this thread. Throws MediaError, or CancellationError
    // once `cancellation` is cancelled. Runs once per Transcoder.
    void run(const QString& output, const Settings& settings, const std::function<void(double)>& progress,
        const CancellationToken& cancellation);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orlentis::media
