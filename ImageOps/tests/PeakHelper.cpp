// A process of its own for one conversion or optimization, so that its peak
// memory is that operation's alone: runs it once on the file named by its
// arguments and prints by how many bytes its resident size rose at the
// peak, then the operation's estimate of that (memoryNeed).
//   ImageOpsPeakHelper OPERATION MAX-PIXEL-SIZE KEEP-METADATA INPUT OUTPUT-FOLDER
// (OPERATION: a conversion's format, or an optimizer's mode; MAX-PIXEL-SIZE
// 0: no resizing; KEEP-METADATA 0 or 1). Exits 1 when the operation fails,
// 2 on wrong arguments, 3 when the system keeps no peak.
#include "ImageOps/ImageConversion.h"
#include "ImageOps/ImageOptimization.h"
#include "OrlentisCore/ProcessMemory.h"
#include "OrlentisCore/NumberText.h"

#include <QCoreApplication>
#include <cstdio>
#include <functional>

using namespace orlentis;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    orlentis::keepNumbersReadAsWritten();
    ProcessMemory::configure(); // as the application does
    const QStringList args = application.arguments();
    if (args.size() != 6)
        return 2;
    const int maxPixelSize = args.at(2).toInt();
    const bool keepMetadata = args.at(3) == QLatin1String("1");
    const QString input = args.at(4);
    JobContext context;
    context.output = OutputPolicy(OutputPolicy::Destination::inFolder(args.at(5)), args.at(5));
    // The estimate is made first, as a batch makes it before the item
    // starts: libvips has started by then, and its start is the process's,
    // not the operation's.
    qint64 estimate = 0;
    std::function<void()> run;
    if (const auto format = ImageConversion::formatFromRawValue(args.at(1))) {
        const ImageConversion conversion(
            *format, 0.85, maxPixelSize > 0 ? std::optional<int>(maxPixelSize) : std::nullopt, keepMetadata);
        estimate = conversion.memoryNeed(input);
        run = [conversion, input, &context] { conversion.run(input, context); };
    } else if (const auto mode = ImageOptimization::modeFromRawValue(args.at(1))) {
        ImageOptimization optimization;
        optimization.mode = *mode;
        optimization.removeMetadata = !keepMetadata;
        estimate = optimization.memoryNeed(input);
        run = [optimization, input, &context] { optimization.run(input, context); };
    } else {
        return 2;
    }
    if (!ProcessMemory::restartPeakResidentBytes())
        return 3;
    const qint64 before = ProcessMemory::residentBytes();
    try {
        run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("%lld %lld\n", static_cast<long long>(ProcessMemory::peakResidentBytes() - before),
        static_cast<long long>(estimate));
    return 0;
}
