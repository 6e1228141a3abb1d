// The program's command-line usage (see Usage.h).
#include "Usage.h"

namespace orlentis::Usage {

// main prints this for --help or -h before it creates the QApplication, so building the text must
// not need one. The result has to equal the text block under the README's Usage heading character
// for character, final newline included: the usage test compares the two, so a change here goes
// into the README as well.
QString text()
{
    // The adjacent literals join into one string, so each line carries its own newline. The tool
    // ids are typed out here, not taken from ToolCatalog::toolIDs(), which main passes to the
    // command-line parser: a tool added to the catalogue appears in this text only once its id is
    // written in.
    return QStringLiteral(
        "Usage: orlentis [OPTION]... [FILE]...\n"
        "Everyday tools for your own files, on your own machine: opens the main window,\n"
        "or what the options ask for. Recordings (.orrec) among the FILEs open in the\n"
        "recording editor; other files are not opened by any tool.\n"
        "\n"
        "Options:\n"
        "  --open-tool ID      open one tool's page\n"
        "  --settings          open Settings\n"
        "  --library           open the recordings library\n"
        "  --edit PATH.orrec   open a recording in the editor\n"
        "  --toggle-recording  start or stop a recording, as the recorder's shortcut does\n"
        "  --autorecord S      record the first display for S seconds, then quit\n"
        "  --no-mic            with --autorecord: record without the microphone\n"
        "  --no-system-audio   with --autorecord: record without the system sound\n"
        "  --camera            with --autorecord: record the camera too\n"
        "  --fps N             with --autorecord: N frames a second, 1 to 240 (60)\n"
        "  -h, --help          print this usage and end\n"
        "  --                  take every argument after it as a FILE\n"
        "\n"
        "Tool ids: images.convert, images.optimize, video.convert-video,\n"
        "video.record-screen, windows.window-manager, files.free-up-space.\n"
        "\n"
        "Only one Orlentis runs per user: a second launch hands its arguments to the\n"
        "running one and ends. An unattended recording (--autorecord) refuses to run\n"
        "beside another Orlentis.\n"
        "\n"
        "Exit status:\n"
        "  0   the program ended normally\n"
        "  1   an unattended recording failed (\"autorecord failed: \" and the reason on\n"
        "      standard error), or no display could be opened\n"
        "  2   the command line was refused: one line on standard error names the\n"
        "      unknown option or the value that cannot be used\n");
}

} // namespace orlentis::Usage
