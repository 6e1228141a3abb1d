// The line-by-line reading of a bundle's pointer-event file, as the
// inspector summarises it: any bytes give one line of text.
#include "FuzzSupport.h"
#include "RecordingBundle/RecordingInspector.h"

using namespace orlentis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = RecordingInspector::eventsLineOf(fuzzing::bytes(data, size));
    fuzzing::require(line.startsWith(QStringLiteral("events: ")), "the summary is one events line");
    return 0;
}
