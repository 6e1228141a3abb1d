// The condition of a recording's track files (see RecordingTracks.h).
#include "RecordingBundle/RecordingTracks.h"

#include "MediaKit/MediaReader.h"
#include "OrlentisCore/Error.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/TrackName.h"
#include "OrlentisCore/NumberText.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>

namespace orlentis {

namespace {

using Track = RecordingTracks::Track;

// The order tracks are named in.
const QStringList& trackOrder()
{
    // check() ranks the tracks by their position here, from screen at 0 to camera at 3.
    static const QStringList order {TrackName::screen, TrackName::system, TrackName::mic, TrackName::camera};
    return order;
}

// Any other name, even one unknown to this code, counts as a sound track, so conditionOf() looks
// for an audio stream in its file.
bool isPictureTrack(const QString& name)
{
    return name == TrackName::screen || name == TrackName::camera;
}

// A track's condition from its file's facts; its end on its own clock.
Track conditionOf(const QString& name, const media::MediaInfo& info)
{
    // Only the stream of the expected kind counts: a microphone file that holds just video comes
    // out as empty.
    Track track;
    track.name = name;
    double start = 0;
    double duration = 0;
    bool present = false;
    if (isPictureTrack(name) && info.video) {
        present = true;
        start = info.video->start;
        duration = info.video->duration;
    } else if (!isPictureTrack(name) && info.audio) {
        present = true;
        start = info.audio->start;
        duration = info.audio->duration;
    }
    // The negated comparison catches NaN as well as zero and negative lengths. Infinite values are
    // refused too, as they would spoil the ends computed below and the length of the whole
    // recording.
    if (!present || !(duration > 0) || !std::isfinite(duration) || !std::isfinite(start)) {
        track.state = Track::State::empty;
        return track;
    }
    track.state = info.truncated ? Track::State::truncated : Track::State::intact;
    // The readable time leaves out the stream's start, while the end includes it: a sound stream
    // that starts at 0.5 and lasts 10 seconds has 10 readable seconds and ends at 10.5.
    track.readable = duration;
    // The screen's end is its file's, as the recording's length has always been taken.
    track.end = name == TrackName::screen && info.duration > 0 ? info.duration : start + duration;
    return track;
}

Track unreadable(const QString& name, const QString& details)
{
    Track track;
    track.name = name;
    track.state = Track::State::unreadable;
    track.details = details;
    return track;
}

// Turns any standard exception from the probe into a state, so one bad file does not keep the
// other tracks from being checked.
Track probed(const QString& name, const std::optional<QString>& path, const MediaProbe& probe)
{
    if (!path)
        return unreadable(name, QStringLiteral("The manifest names no file inside the bundle."));
    try {
        return conditionOf(name, probe(*path));
    } catch (const std::exception& error) {
        Track track = unreadable(name, localizedDescription(error));
        const int code = systemErrorNumber(error);
        // Kept apart from unreadable because notice() words it differently and does not count it
        // as damage.
        if (code == EACCES || code == EPERM)
            track.state = Track::State::forbidden; // nothing says it is damaged
        return track;
    }
}

// Every track besides the screen that has a place on the screen's clock,
// with its end moved onto that clock; with `placedOnly`, those without a
// place (the screen never started) are not even looked at.
std::vector<Track> otherTracks(const OpenedRecording& recording, const MediaProbe& probe, bool placedOnly = false)
{
    const RecordingManifest& manifest = recording.manifest;
    std::vector<Track> tracks;
    for (auto it = manifest.tracks.constBegin(); it != manifest.tracks.constEnd(); ++it) {
        const QString& name = it.key();
        // A track that never received a sample is not damaged, only empty by nature.
        if (name == TrackName::screen || !it->hostStart)
            continue;
        // There is no offset when the screen has no start time. check() still wants the condition
        // of such a track, so it is probed, but its end is dropped below because it cannot be
        // compared with the screen's.
        const std::optional<double> offset = manifest.offset(name);
        if (placedOnly && !offset)
            continue;
        Track track = probed(name, manifest.trackPath(recording.bundle, name), probe);
        // A microphone that ends at 30.0 on its own clock and began 0.25 seconds after the screen
        // ends at 30.25 here. One that began well before the screen can end at zero or less, and
        // latestEnd() passes over it.
        if (track.end && offset)
            *track.end += *offset;
        else
            track.end.reset();
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// A recording lasts as long as its longest readable track, the screen's
// last picture held to the end: a screen that ends still has no picture after
// its last change, and in a recording whose process died its file ends there
// while the sound and the camera go on.
std::optional<double> latestEnd(const Track& screen, const std::vector<Track>& others)
{
    // With a screen that ends at 12.0 and a microphone that ends at 30.25 the result is 30.25. An
    // unreadable screen adds nothing, and the other tracks then decide alone; with no usable end
    // at all the result is empty.
    std::optional<double> end = screen.isReadable() ? screen.end : std::nullopt;
    for (const Track& track : others) {
        if (track.isReadable() && track.end && *track.end > 0)
            end = std::max(end.value_or(0.0), *track.end);
    }
    return end;
}

// "12.3 seconds", "2:05.3".
QString lengthText(double seconds)
{
    // Rounded down so the text does not promise more than can be read: 12.39 becomes 12.3.
    // Negative values count as zero.
    const double tenths = std::floor(std::max(seconds, 0.0) * 10) / 10;
    // The value already cut to tenths is compared, so 59.99 reads "59.9 seconds" and not "60.0
    // seconds".
    if (tenths < 60)
        return QStringLiteral("%1 seconds").arg(decimalText(tenths, 1));
    // Multiplying a decimal fraction by ten can land just beside the whole number, so it is
    // rounded and not cut: 125.3 gives 1253 tenths, shown as "2:05.3".
    const auto count = qint64(std::llround(tenths * 10));
    return minutesSecondsTenthsText(count);
}

} // namespace

MediaProbe mediaFileProbe()
{
    return [](const QString& path) { return media::MediaReader::probe(path); };
}

// The screen is put in even when the manifest does not list it, so the result has at least one
// track. Others appear only if they received a sample.
RecordingTracks RecordingTracks::check(const OpenedRecording& recording, const MediaProbe& probe)
{
    RecordingTracks result;
    // Remembered for notice(), which then does not report truncated tracks as damage.
    result.m_stoppedEarly = recording.manifest.stopReason.has_value();
    result.m_tracks.push_back(screen(recording, probe));
    for (Track& track : otherTracks(recording, probe))
        result.m_tracks.push_back(std::move(track));
    // Names missing from the order share the rank after the last known one. The stable sort keeps
    // them in the order they were added.
    std::stable_sort(result.m_tracks.begin(), result.m_tracks.end(), [](const Track& a, const Track& b) {
        const auto rank = [](const QString& name) {
            const qsizetype index = trackOrder().indexOf(name);
            return index < 0 ? trackOrder().size() : index;
        };
        return rank(a.name) < rank(b.name);
    });
    return result;
}

// The usual file name is tried only when the manifest lists no screen. If it lists one whose file
// cannot be used, the result is empty and there is no second attempt.
std::optional<QString> RecordingTracks::screenPath(const OpenedRecording& recording)
{
    if (recording.manifest.tracks.contains(TrackName::screen))
        return recording.manifest.trackPath(recording.bundle, TrackName::screen);
    return BundlePath::readable(recording.bundle, TrackName::fileName(TrackName::screen));
}

RecordingTracks::Track RecordingTracks::screen(const OpenedRecording& recording, const MediaProbe& probe)
{
    return probed(TrackName::screen, screenPath(recording), probe);
}

// The pointer leads into m_tracks, so it must not be kept beyond the life of this object. It is
// null for a track that was not checked.
const RecordingTracks::Track* RecordingTracks::track(const QString& name) const
{
    for (const Track& track : m_tracks) {
        if (track.name == name)
            return &track;
    }
    return nullptr;
}

// A track that is empty or forbidden makes this false too, not just a damaged one.
bool RecordingTracks::isIntact() const
{
    return std::all_of(m_tracks.begin(), m_tracks.end(), [](const Track& t) { return t.state == Track::State::intact; });
}

// Works from the conditions check() has already found and opens no file. The static forms below
// probe the files themselves.
std::optional<double> RecordingTracks::length() const
{
    const Track* screen = track(TrackName::screen);
    if (!screen)
        return std::nullopt;
    std::vector<Track> others;
    for (const Track& t : m_tracks) {
        if (t.name != TrackName::screen)
            others.push_back(t);
    }
    return latestEnd(*screen, others);
}

// For a caller that has already probed the screen, whose file is then not opened again. Tracks
// without a place on the screen's clock are skipped before their files are opened, as they could
// not change the result.
std::optional<double> RecordingTracks::length(
    const Track& screen, const OpenedRecording& recording, const MediaProbe& probe)
{
    return latestEnd(screen, otherTracks(recording, probe, true));
}

std::optional<double> RecordingTracks::length(const OpenedRecording& recording, const MediaProbe& probe)
{
    return length(screen(recording, probe), recording, probe);
}

// Needs two signs together: a listed screen track without a start time, and a file that is absent
// or has zero bytes. A file with content gives false even without a start, since it may still hold
// something to read.
bool RecordingTracks::hasNoPicture(const OpenedRecording& recording)
{
    // The recorder lists its screen track from the start; a sample gives it its start time.
    const auto screen = recording.manifest.tracks.constFind(TrackName::screen);
    if (screen == recording.manifest.tracks.constEnd() || screen->hostStart)
        return false;
    const std::optional<QString> path = screenPath(recording);
    return !path || !QFileInfo::exists(*path) || QFileInfo(*path).size() == 0;
}

QString RecordingTracks::noPictureText()
{
    return QStringLiteral("This recording has no picture: it ended before the first picture of the screen was recorded.");
}

// A name without a title of its own is returned as it is, so notice() can still name the track.
QString RecordingTracks::title(const QString& name)
{
    if (name == TrackName::screen)
        return QStringLiteral("Screen");
    if (name == TrackName::system)
        return QStringLiteral("System Sound");
    if (name == TrackName::mic)
        return QStringLiteral("Microphone");
    if (name == TrackName::camera)
        return QStringLiteral("Camera");
    return name;
}

QString RecordingTracks::notice() const
{
    // With nothing readable the editor has nothing to use, and opening the
    // recording fails with its own message: one is enough.
    if (!length())
        return {};
    QStringList lines;
    bool damaged = false;
    for (const Track& track : m_tracks) {
        const QString title = RecordingTracks::title(track.name);
        // When the recording stopped by itself, a truncated track is the expected result and not
        // damage, and it gets no line below either.
        const bool cutShort = m_stoppedEarly && track.state == Track::State::truncated;
        damaged = damaged || (track.state != Track::State::intact && track.state != Track::State::forbidden && !cutShort);
        switch (track.state) {
        case Track::State::intact:
            break;
        case Track::State::forbidden:
            lines << (track.name == TrackName::screen
                    ? QStringLiteral("%1: you don\u2019t have permission to read it; the background shows in its place.")
                          .arg(title)
                    : QStringLiteral("%1: you don\u2019t have permission to read it.").arg(title));
            break;
        case Track::State::truncated:
            if (m_stoppedEarly)
                break;
            lines << QStringLiteral("%1: only the first %2 can be read.").arg(title, lengthText(track.readable));
            break;
        // An empty track and an unreadable one read the same to the user, as neither gives the
        // editor anything to show or play.
        case Track::State::empty:
        case Track::State::unreadable:
            lines << (track.name == TrackName::screen
                    ? QStringLiteral("%1: nothing in it can be read; the background shows in its place.").arg(title)
                    : QStringLiteral("%1: nothing in it can be read.").arg(title));
            break;
        }
    }
    if (lines.isEmpty())
        return {};
    QString heading;
    // One damaged track is enough for this heading, even if others are merely forbidden; without
    // any, each line is about permission. The wording follows the number of lines, so one
    // truncated and one forbidden track give "Some tracks".
    if (damaged) {
        heading = lines.size() == 1
            ? QStringLiteral("A track of this recording is damaged. The editor uses what can still be read.")
            : QStringLiteral("Some tracks of this recording are damaged. The editor uses what can still be read.");
    } else {
        heading = lines.size() == 1 ? QStringLiteral("A track of this recording can\u2019t be read: you don\u2019t have "
                                                     "permission to read it. The editor uses what it can read.")
                                    : QStringLiteral("Some tracks of this recording can\u2019t be read: you don\u2019t "
                                                     "have permission to read them. The editor uses what it can read.");
    }
    return heading + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}

} // namespace orlentis
