// Building the edited timeline (see EditTimeline.h).
#include "EditorKit/timeline/EditTimeline.h"

#include "RecordingBundle/BundlePath.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <variant>

namespace orlentis {

namespace {

// A recorded track besides the screen that joins the composition.
struct Source {
    int target = 0; // its composition track
    Ticks offset = 0; // where it starts relative to the screen track
    TickRange range; // its own time range inside its file
};

TickRange rangeOf(double start, double duration)
{
    return {ticks::fromSeconds(start), ticks::fromSeconds(duration)};
}

// The named track as a source, or nothing when it cannot take part.
std::optional<Source> sourceFor(const QString& name, bool video, const OpenedRecording& recording,
    Composition& composition, const EditTimeline::MediaProbe& probe)
{
    const RecordingManifest& manifest = recording.manifest;
    const auto entry = manifest.tracks.constFind(name);
    if (entry == manifest.tracks.constEnd() || !entry->hostStart)
        return std::nullopt;
    const auto offset = manifest.offset(name);
    const auto path = manifest.trackPath(recording.bundle, name);
    if (!offset || !path)
        return std::nullopt;
    TickRange range;
    try {
        const media::MediaInfo info = probe(*path);
        if (video) {
            if (!info.video)
                return std::nullopt;
            range = rangeOf(info.video->start, info.video->duration);
        } else {
            if (!info.audio)
                return std::nullopt;
            range = rangeOf(info.audio->start, info.audio->duration);
        }
    } catch (const std::exception&) {
        return std::nullopt; // the recording simply plays without it
    }
    if (range.isEmpty())
        return std::nullopt;
    const auto kind = name == QLatin1String("system") ? CompositionTrack::Kind::system
        : name == QLatin1String("mic")                ? CompositionTrack::Kind::mic
                                                      : CompositionTrack::Kind::camera;
    return Source {composition.addTrack(kind, *path), ticks::fromSeconds(*offset), range};
}

// `probe` asked once per file: the recording's length, its sources and the
// added sounds all look at the same files, which do not change during one
// build. A file that could not be read fails again the same way.
MediaProbe probedOnce(MediaProbe probe)
{
    using Answer = std::variant<media::MediaInfo, std::exception_ptr>;
    auto answers = std::make_shared<std::map<QString, Answer>>();
    return [probe = std::move(probe), answers](const QString& path) {
        auto answer = answers->find(path);
        if (answer == answers->end()) {
            try {
                answer = answers->emplace(path, probe(path)).first;
            } catch (...) {
                answer = answers->emplace(path, std::current_exception()).first;
            }
        }
        if (const auto* error = std::get_if<std::exception_ptr>(&answer->second))
            std::rethrow_exception(*error);
        return std::get<media::MediaInfo>(answer->second);
    };
}

} // namespace

EditTimeline::Failure::Failure(Kind kind)
    : Error(QStringLiteral("The recording has no readable screen track."))
    , m_kind(kind)
{
}

EditTimeline::MediaProbe EditTimeline::fileProbe()
{
    return mediaFileProbe();
}

EditTimeline EditTimeline::build(const OpenedRecording& recording, const EditModel& edit, QSize renderSize,
    std::shared_ptr<const RenderScene> scene, std::optional<int> fps, const MediaProbe& probeFile)
{
    const MediaProbe probe = probedOnce(probeFile);
    EditTimeline timeline;
    Composition& composition = timeline.composition;

    // 1. The screen track. A damaged one plays what is left of it; one that
    // cannot be read at all leaves the background alone in its place.
    const std::optional<QString> screenPath = RecordingTracks::screenPath(recording);
    const RecordingTracks::Track screen = RecordingTracks::screen(recording, probe);
    const std::optional<double> length = RecordingTracks::length(screen, recording, probe);
    if (!length)
        throw Failure(Failure::Kind::noScreenTrack);
    const int screenTrack = composition.addTrack(CompositionTrack::Kind::screen, screenPath.value_or(QString()));
    const double recordingSeconds = std::max(0.0, *length);

    // 2, 3. Recorded sound, then the camera when it is shown.
    std::vector<Source> sound;
    for (const QString& name : {QStringLiteral("system"), QStringLiteral("mic")})
        if (auto source = sourceFor(name, false, recording, composition, probe))
            sound.push_back(*source);
    std::optional<Source> camera;
    if (edit.camera.visible)
        camera = sourceFor(QStringLiteral("camera"), true, recording, composition, probe);

    // 4. The kept segments, end to end.
    struct Placed {
        TickRange output;
        double sourceStart;
        double speed;
    };
    std::vector<Placed> placed;
    Ticks cursor = 0;
    for (const SourceRange& segment : edit.segments) {
        // Kept to the recording before becoming ticks: a hand-edited time
        // near 1e17 s does not fit in them.
        const Ticks start = ticks::fromSeconds(std::clamp(segment.start, 0.0, recordingSeconds));
        const Ticks end = ticks::fromSeconds(std::clamp(segment.end, 0.0, recordingSeconds));
        if (end <= start)
            continue;
        if (screen.isReadable())
            composition.insert(screenTrack, TickRange::fromBounds(start, end), cursor);
        std::vector<const Source*> sources;
        for (const Source& s : sound)
            sources.push_back(&s);
        if (camera)
            sources.push_back(&*camera);
        for (const Source* s : sources) {
            const Ticks from = start - s->offset;
            const Ticks cutStart = std::max(from, s->range.start);
            const Ticks cutEnd = std::min(end - s->offset, s->range.end());
            if (cutEnd > cutStart)
                composition.insert(s->target, TickRange::fromBounds(cutStart, cutEnd), cursor + (cutStart - from));
        }
        Ticks duration = end - start;
        // A speed of zero or below (a hand-edited file) would divide by zero:
        // it is kept inside the range the edit document allows.
        const double speed = SourceRange::sanitizedSpeed(segment.speed);
        if (std::abs(speed - 1) > 0.001) {
            const Ticks scaled = ticks::fromSeconds(ticks::toSeconds(duration) / speed);
            composition.scale({cursor, duration}, scaled);
            duration = scaled;
        }
        if (duration <= 0)
            continue;
        placed.push_back({{cursor, duration}, ticks::toSeconds(start), speed});
        cursor += duration;
    }

    // 5. Tracks that received nothing take no further part.
    std::vector<int> keptSound;
    for (const Source& s : sound) {
        if (composition.track(s.target)->isEmpty())
            composition.removeTrack(s.target);
        else
            keptSound.push_back(s.target);
    }
    std::optional<int> cameraTrack;
    if (camera) {
        if (composition.track(camera->target)->isEmpty())
            composition.removeTrack(camera->target);
        else
            cameraTrack = camera->target;
    }

    // 6. The audio mix: recorded sound first, then the added clips.
    const auto muted = mutedOutputRanges(edit);
    std::vector<AudioMixInputParameters> parameters;
    for (int track : keptSound)
        parameters.push_back(recordedSoundParameters(track, edit.audio.volume, muted));
    for (auto& clip : addClips(edit, recording.bundle, composition, cursor, probe))
        parameters.push_back(std::move(clip));
    if (!parameters.empty())
        timeline.audioMix = AudioMix {std::move(parameters)};

    // 7. The video composition.
    VideoComposition& video = timeline.videoComposition;
    video.renderSize = renderSize;
    const int recorded = int(std::clamp<int64_t>(recording.manifest.source.fps, 0, 1000));
    video.frameRate = std::max(1, std::min(recorded, fps.value_or(recorded)));
    for (const Placed& p : placed) {
        const TimeRange range {ticks::toSeconds(p.output.start), ticks::toSeconds(p.output.duration)};
        video.instructions.push_back(
            std::make_shared<const RenderInstruction>(range, screenTrack, cameraTrack, p.sourceStart, p.speed, scene));
    }

    // 8.
    timeline.duration = cursor;
    return timeline;
}

QSize EditTimeline::renderSize(QSizeF source, std::optional<double> shortSide)
{
    const double w = source.width();
    const double h = source.height();
    double scale = 1;
    if (shortSide) {
        double m = std::min(w, h);
        if (!(m > 1))
            m = 1;
        scale = std::min(*shortSide / m, 1.0);
    }
    const auto even = [](double side) {
        const double half = std::floor(side / 2);
        if (!(half >= 1))
            return 2;
        return int(std::min(half, double(std::numeric_limits<int>::max() / 2))) * 2;
    };
    return QSize(even(w * scale), even(h * scale));
}

std::vector<std::pair<double, double>> EditTimeline::mutedOutputRanges(const EditModel& edit)
{
    std::vector<std::pair<double, double>> ranges;
    for (const SourceRange& mute : edit.audio.mutes)
        for (const ClosedRange& r : edit.outputRanges(mute))
            ranges.emplace_back(r.lower, r.upper);
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    return merged;
}

AudioMixInputParameters EditTimeline::recordedSoundParameters(
    int trackID, double volume, const std::vector<std::pair<double, double>>& muted)
{
    AudioMixInputParameters parameters;
    parameters.trackID = trackID;
    parameters.volume = float(volume);
    for (const auto& [a, b] : muted) {
        const double r = std::min((b - a) * 0.5, 0.05);
        const Ticks length = ticks::fromSeconds(r);
        parameters.ramps.push_back({{ticks::fromSeconds(a), length}, float(volume), 0.0f});
        parameters.ramps.push_back({{ticks::fromSeconds(b - r), length}, 0.0f, float(volume)});
    }
    return parameters;
}

std::vector<AudioMixInputParameters> EditTimeline::addClips(const EditModel& edit, const QString& bundle,
    Composition& composition, Ticks duration, const MediaProbe& probe)
{
    std::vector<AudioMixInputParameters> result;
    for (const AudioClip& clip : edit.audio.clips) {
        // A name that leads out of the bundle is treated as a missing file.
        const auto path = BundlePath::inside(bundle, clip.file, BundlePath::Names::withFolders);
        if (!path)
            continue;
        TickRange range;
        try {
            const media::MediaInfo info = probe(*path);
            if (!info.audio)
                continue;
            range = rangeOf(info.audio->start, info.audio->duration);
        } catch (const std::exception&) {
            continue;
        }
        if (range.isEmpty())
            continue;
        const Ticks at = ticks::fromSeconds(edit.outputTimeOrNext(clip.start));
        const Ticks length = std::min(range.duration, duration - at);
        if (length <= 0)
            continue;
        const int track = composition.addTrack(CompositionTrack::Kind::clip, *path);
        composition.insert(track, {range.start, length}, at);
        AudioMixInputParameters parameters;
        parameters.trackID = track;
        parameters.volume = float(clip.volume);
        result.push_back(std::move(parameters));
    }
    return result;
}

} // namespace orlentis
