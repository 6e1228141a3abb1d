// A process of its own for one conversion, so that its peak memory is that
// conversion's alone: converts the file named by its arguments once and
// prints by how many bytes its resident size rose at the peak, then the
// conversion's estimate of that (ImageConversion::memoryNeed).
//   ImageOpsPeakHelper FORMAT MAX-PIXEL-SIZE KEEP-METADATA INPUT OUTPUT-FOLDER
// (MAX-PIXEL-SIZE 0: no resizing; KEEP-METADATA 0 or 1). Exits 1 when the
// conversion fails, 2 on wrong arguments, 3 when the system keeps no peak.
#include "ImageOps/ImageConversion.h"
#include "OrlentisCore/ProcessMemory.h"

#include <QCoreApplication>
#include <cstdio>

using namespace orlentis;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ProcessMemory::configure(); // as the application does
    const QStringList args = application.arguments();
    if (args.size() != 6)
        return 2;
    const std::optional<ImageConversion::Format> format = ImageConversion::formatFromRawValue(args.at(1));
    if (!format)
        return 2;
    const int maxPixelSize = args.at(2).toInt();
    const ImageConversion conversion(*format, 0.85, maxPixelSize > 0 ? std::optional<int>(maxPixelSize) : std::nullopt,
        args.at(3) == QLatin1String("1"));
    // Made first, as a batch makes it before the item starts: libvips has
    // started by then, and its start is the process's, not the conversion's.
    const qint64 estimate = conversion.memoryNeed(args.at(4));
    JobContext context;
    context.output = OutputPolicy(OutputPolicy::Destination::inFolder(args.at(5)), args.at(5));
    if (!ProcessMemory::restartPeakResidentBytes())
        return 3;
    const qint64 before = ProcessMemory::residentBytes();
    try {
        conversion.run(args.at(4), context);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("%lld %lld\n", static_cast<long long>(ProcessMemory::peakResidentBytes() - before),
        static_cast<long long>(estimate));
    return 0;
}
