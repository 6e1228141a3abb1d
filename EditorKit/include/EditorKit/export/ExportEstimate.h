// How large an export will be, measured rather than guessed. Screen
// recordings compress very differently by what they show (a still screen to
// almost nothing, scrolling or video to a great deal), so no rate per pixel
// holds for them: a few seconds of the edited recording are exported with
// the very settings chosen, and their size is scaled to the whole length.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/export/ExportSettings.h"
#include "OrlentisCore/Cancellation.h"

#include <QList>
#include <QString>
#include <memory>
#include <utility>

namespace orlentis {

struct SceneResources;

class ExportEstimate {
public:
    ExportEstimate() = delete;

    // A sample stretch lasts one keyframe interval of the movie encoder, so
    // that it holds the same mix of key and other frames as the export.
    static constexpr double windowSeconds = 2;
    static constexpr int windowCount = 3;

    // What is exported as the sample, in output seconds: the whole edited
    // length when it is no longer than the stretches together, else
    // `windowCount` stretches spread evenly over it.
    static QList<std::pair<double, double>> sampleWindows(double outputDuration);
    // The edit that plays only `windows` of `edit`, one after another: its
    // clips cut to them, all else as it was (zooms, sounds, captions and
    // mutes are placed by recording time).
    static EditModel sampleEdit(const EditModel& edit, const QList<std::pair<double, double>>& windows);

    // The bytes an export of `edit` with `settings` will take: the sample
    // exported into a temporary folder, scaled to the edited length. Throws
    // what the export throws, CancellationError when `token` is cancelled.
    static double measure(const QString& bundle, const EditModel& edit, const ExportSettings& settings,
        std::shared_ptr<const SceneResources> resources, const CancellationToken& token);
};

} // namespace orlentis
