#include "RecordingTool/RecordScreenTool.h"

#include <QLabel>

namespace orlentis {

const ToolManifest& RecordScreenTool::staticManifest()
{
    static const ToolManifest manifest{
        "video.record-screen",
        "Record Screen",
        "Record a display, window or area with camera, microphone and system audio.",
        ToolCategory::video,
        "record.circle",
        {"capture", "screencast", "video", "camera", "microphone"},
        {},
        {Permission::screenRecording},
    };
    return manifest;
}

QWidget* RecordScreenTool::makeView(const QStringList&)
{
    // Until the tool's page lands: its title and summary.
    auto* label = new QLabel(manifest().title + "\n\n" + manifest().summary);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace orlentis
