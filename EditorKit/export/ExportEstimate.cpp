// Measuring an export's size on a sample (see ExportEstimate.h).
#include "EditorKit/export/ExportEstimate.h"

#include "EditorKit/export/RecordingExporter.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/ScratchFolder.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace orlentis {

QList<std::pair<double, double>> ExportEstimate::sampleWindows(double outputDuration, const Sampling& how)
{
    if (!(outputDuration > 0))
        return {};
    if (outputDuration <= how.seconds * how.count)
        return {{0, outputDuration}};
    // The first at the very start, where an export's one-off costs are (see
    // measure()).
    QList<std::pair<double, double>> windows {{0, how.seconds}};
    if (how.spread) {
        // Each of the others in the middle of an equal share of the rest.
        const double share = (outputDuration - how.seconds) / (how.count - 1);
        for (int i = 0; i < how.count - 1; ++i) {
            const double start = how.seconds + share * i + (share - how.seconds) / 2;
            windows.append({start, start + how.seconds});
        }
        return windows;
    }
    const double rest = how.seconds * (how.count - 1);
    const double start = std::clamp((how.seconds + outputDuration - rest) / 2, how.seconds, outputDuration - rest);
    windows.append({start, start + rest});
    return windows;
}

EditModel ExportEstimate::sampleEdit(const EditModel& edit, const QList<std::pair<double, double>>& windows)
{
    EditModel sample = edit;
    sample.segments.clear();
    for (const auto& [from, to] : windows) {
        double start = 0; // output time at which the clip begins
        for (const SourceRange& clip : edit.segments) {
            const double length = clip.outputDuration();
            const double a = std::max(from, start);
            const double b = std::min(to, start + length);
            if (b > a) {
                const double speed = clip.outputDuration() > 0 ? clip.duration() / length : 1;
                sample.segments.append(SourceRange(clip.start + (a - start) * speed,
                    std::min(clip.end, clip.start + (b - start) * speed), clip.speed));
            }
            start += length;
        }
    }
    return sample;
}

double ExportEstimate::measure(const QString& bundle, const EditModel& edit, const ExportSettings& settings,
    std::shared_ptr<const SceneResources> resources, const CancellationToken& token)
{
    const double duration = edit.outputDuration();
    const QList<std::pair<double, double>> windows = sampleWindows(duration, sampling(settings.format));
    if (windows.isEmpty())
        return 0;
    const EditModel sample = sampleEdit(edit, windows);
    const double sampled = sample.outputDuration();
    if (!(sampled > 0))
        return 0;
    // Should this process be killed meanwhile, the next launch removes it.
    ScratchFolder folder(QStringLiteral("estimate"));
    if (!folder.isValid())
        throw FileError(QObject::tr("The size couldn’t be estimated"), ENOSPC, folder.errorString());
    const auto bytesOf = [&](const EditModel& part, const QString& name) {
        const QString written = RecordingExporter::exportRecording(
            bundle, part, settings, folder.filePath(name + QLatin1Char('.') + rawValue(settings.format)), resources, {}, token);
        return double(QFileInfo(written).size());
    };
    const double sampleBytes = bytesOf(sample, QStringLiteral("sample"));
    if (windows.size() < 2)
        return sampleBytes * duration / sampled;
    // What an export costs once (the container's header, the first whole
    // picture: all of a GIF of a still screen) is paid once however long
    // it is, and must not grow with the length: the start alone measures
    // it, and only what the later windows add is scaled.
    const EditModel start = sampleEdit(edit, {windows.first()});
    const double startSeconds = start.outputDuration();
    const double startBytes = bytesOf(start, QStringLiteral("start"));
    if (!(sampled - startSeconds > 0))
        return sampleBytes * duration / sampled;
    const double perSecond = std::max(0.0, sampleBytes - startBytes) / (sampled - startSeconds);
    return startBytes + perSecond * (duration - startSeconds);
}

} // namespace orlentis
