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

    // Where the sample is taken, by format: `count` stretches of `seconds`.
    // A movie's stretch lasts one keyframe interval of its encoder (or a
    // whole number of them), so that it holds the same mix of key and other
    // pictures as the export; its stretches after the first lie in one piece
    // in the middle, since each jump between them costs a keyframe the
    // export does not pay. A GIF's pictures hold only what changed, also
    // across a jump, so its stretches are short and spread over the whole
    // length, to meet what costs most wherever it comes (a terminal that
    // has begun to scroll).
    struct Sampling {
        double seconds;
        int count;
        bool spread;
    };
    static constexpr Sampling movieSampling {2, 3, false};
    static constexpr Sampling gifSampling {1, 8, true};
    static constexpr Sampling sampling(ExportSettings::Format format)
    {
        return format == ExportSettings::Format::gif ? gifSampling : movieSampling;
    }

    // What is exported as the sample, in output seconds: the whole edited
    // length when it is no longer than the stretches together, else one
    // stretch at the start and the others as `how` lays them.
    static QList<std::pair<double, double>> sampleWindows(double outputDuration, const Sampling& how = movieSampling);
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
