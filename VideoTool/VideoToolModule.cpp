#include "VideoTool/VideoToolModule.h"

#include <QLabel>

namespace orlentis {

const ToolManifest& VideoToolModule::staticManifest()
{
    static const ToolManifest manifest{
        "video.convert-video",
        "Convert Video",
        "Convert videos to MP4 or MOV, with H.264 or HEVC encoding.",
        ToolCategory::video,
        "arrow.trianglehead.2.clockwise.rotate.90",
        {"mp4", "mov", "m4v", "h264", "hevc", "encode", "transcode", "resize"},
        {UniformType::movie()},
        {},
    };
    return manifest;
}

QWidget* VideoToolModule::makeView(const QStringList&)
{
    // Until the tool's page lands: its title and summary.
    auto* label = new QLabel(manifest().title + "\n\n" + manifest().summary);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace orlentis
