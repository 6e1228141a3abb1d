/*
 * Describes the video tool and builds its page. The manifest's id also marks the jobs the page
 * submits and picks its conversions from the engine's list, and every page made here works on the
 * shared engine.
 */
#include "VideoTool/VideoToolModule.h"

#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/ToolPage.h"
#include "VideoView.h"

namespace orlentis {

const ToolManifest& VideoToolModule::staticManifest()
{
    // Built on the first call and kept, so the reference stays valid and has the same address each
    // time.
    static const ToolManifest manifest {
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

QWidget* VideoToolModule::makeView(const QStringList& initialFiles)
{
    return new ToolPage(manifest(), new VideoView(JobEngine::shared(), initialFiles));
}

} // namespace orlentis
