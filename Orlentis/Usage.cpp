// The program's command-line usage (see Usage.h).
#include "Usage.h"

#include <cstring>

namespace orlentis::Usage {

bool isAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

QString text()
{
    return QStringLiteral(
        "Usage:\n"
        "orlentis [FILE\u2026]                 # the main window; recordings (.orrec) among the files open in the editor\n"
        "orlentis --open-tool ID          # opens one tool's page\n"
        "orlentis --settings              # opens Settings\n"
        "orlentis --library               # opens the recordings library\n"
        "orlentis --edit PATH.orrec       # opens a recording in the editor\n"
        "orlentis --toggle-recording      # starts or stops a recording, as the recorder's shortcut does\n"
        "orlentis --autorecord S          # records the first display for S seconds and quits\n"
        "orlentis --help                  # prints this usage and ends (also -h)\n"
        "\n"
        "Tool ids: images.convert, images.optimize, video.convert-video,\n"
        "video.record-screen, windows.window-manager, files.free-up-space.\n"
        "Only one Orlentis runs per user: a second launch hands its arguments to the\n"
        "running one and ends.\n"
        "\n"
        "With --autorecord, --no-mic, --no-system-audio, --camera and --fps N choose\n"
        "the sources. It refuses to run beside another Orlentis, and a recording that\n"
        "cannot start, stops early or cannot be finished ends with exit status 1 and\n"
        "\"autorecord failed: \" with the reason on standard error.\n");
}

} // namespace orlentis::Usage
