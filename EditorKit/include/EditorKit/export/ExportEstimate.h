// How large an export will be, measured rather than guessed. Screen
// recordings compress very differently by what they show (a still screen to
// almost nothing, scrolling or video to a great deal), so no rate per pixel
// holds for them: a few seconds of the edited recording are exported with
// the very settings chosen, and what they add beyond the export's one-off
// costs is scaled to the whole length.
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

    // A sample stretch lasts one keyframe interval of the movie encoder (or
    // a whole number of them), so that it holds the same mix of key and
    // other frames as the export.
    static constexpr double windowSeconds = 2;
    static constexpr int windowCount = 3;

    // What is exported as the sample, in output seconds: the whole edited
    // length when it is no longer than the stretches together, else
    // one stretch at the start and the length of `windowCount` − 1 more in
    // the middle of the rest.
    static QList<std::pair<double, double>> sampleWindows(double outputDuration);
    // The edit that plays only `windows` of `edit`, one after another: its
    // clips cut to them, all else as it was (zooms, sounds, captions and
    // mutes are placed by recording time).
    static EditModel sampleEdit(const EditModel& edit, const QList<std::pair<double, double>>& windows);

    // The bytes an export of `edit` with `settings` will take: the sample and
    // its first stretch alone exported into a temporary folder; the first
    // stretch's bytes (the one-off costs with it) plus what the others add,
    // per second, times the rest of the edited length. Throws
    // what the export throws, CancellationError when `token` is cancelled.
    static double measure(const QString& bundle, const EditModel& edit, const ExportSettings& settings,
        std::shared_ptr<const SceneResources> resources, const CancellationToken& token);
};

} // namespace orlentis
