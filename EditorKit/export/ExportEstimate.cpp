// Measuring an export's size on a sample (see ExportEstimate.h).
#include "EditorKit/export/ExportEstimate.h"

#include "EditorKit/export/RecordingExporter.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/ScratchFolder.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace orlentis {

QList<std::pair<double, double>> ExportEstimate::sampleWindows(double outputDuration)
{
    if (!(outputDuration > 0))
        return {};
    if (outputDuration <= windowSeconds * windowCount)
        return {{0, outputDuration}};
    // Centred in equal thirds: the start, the middle and the end of the
    // recording each have their say.
    QList<std::pair<double, double>> windows;
    const double part = outputDuration / windowCount;
    for (int i = 0; i < windowCount; ++i) {
        const double start = std::clamp(part * (i + 0.5) - windowSeconds / 2, 0.0, outputDuration - windowSeconds);
        windows.append({start, start + windowSeconds});
    }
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
    const QList<std::pair<double, double>> windows = sampleWindows(duration);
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
    const QString written = RecordingExporter::exportRecording(bundle, sample, settings,
        folder.filePath(QStringLiteral("sample.") + rawValue(settings.format)), std::move(resources), {}, token);
    return double(QFileInfo(written).size()) * duration / sampled;
}

} // namespace orlentis
