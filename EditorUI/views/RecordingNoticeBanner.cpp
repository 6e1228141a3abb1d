// The editor's banner on what happened to a recording (see RecordingNoticeBanner.h).
#include "views/RecordingNoticeBanner.h"

#include "OrlentisCore/NumberText.h"
#include "RecordingBundle/RecordingTracks.h"
#include "RecordingBundle/TrackName.h"

#include <QStringList>
#include <cmath>

namespace orlentis {
namespace {

// "0:03", "12:40": whole minutes and seconds, as the recorder counts them.
QString clockText(double seconds)
{
    // Negative, infinite and not-a-number times read 0:00; they are sorted out before the cast,
    // which is undefined for values the integer cannot hold. 59.9 is cut to 0:59, not rounded up.
    const qint64 whole = seconds > 0 && std::isfinite(seconds) ? qint64(std::floor(seconds)) : 0;
    return minutesSecondsText(whole);
}

// "The microphone was disconnected." at 3.2 → "The microphone was disconnected at 0:03."
QString incidentText(const RecordingManifest::Incident& incident)
{
    // Final full stops go because the time and a new full stop follow; text without one passes
    // unchanged.
    QString what = incident.what.trimmed();
    while (what.endsWith(QLatin1Char('.')))
        what.chop(1);
    return RecordingNoticeBanner::tr("%1 at %2.").arg(what, clockText(incident.at));
}

// Pictures are counted and sound is given as a share of its total. The total is what was dropped
// plus what was appended, so 5 dropped and 95 appended read "5 of 100"; a missing or negative
// appended count is taken as 0.
QString droppedText(const QString& name, const RecordingManifest::Track& track)
{
    const qint64 dropped = track.dropped.value_or(0);
    const qint64 total = dropped + std::max<qint64>(track.appended.value_or(0), 0);
    const QString title = RecordingTracks::title(name);
    if (name == TrackName::screen || name == TrackName::camera)
        return RecordingNoticeBanner::tr("%1: %2 of %3 pictures were dropped.").arg(title, wholeText(dropped), wholeText(total));
    // Sound is dropped in blocks of varying length: its share says how much.
    const double share = total > 0 ? 100.0 * double(dropped) / double(total) : 100.0;
    // A small loss must not read as 0%: 3 of 1000 is 0.3 and becomes "less than 1", while 1.6
    // rounds to 2.
    const QString percent = share < 1 ? QStringLiteral("less than 1") : wholeText(std::lround(share));
    return RecordingNoticeBanner::tr("%1: %2% of its sound was dropped.").arg(title, percent);
}

// The tracks in the order the editor names them everywhere.
QStringList trackNames(const RecordingManifest& manifest)
{
    // The four known tracks come first in a fixed order, then the others as the manifest's
    // container yields them; the check against names keeps a known track from appearing twice.
    QStringList names;
    for (const QString& name : {TrackName::screen, TrackName::system, TrackName::mic, TrackName::camera}) {
        if (manifest.tracks.contains(name))
            names << name;
    }
    for (auto it = manifest.tracks.constBegin(); it != manifest.tracks.constEnd(); ++it) {
        if (!names.contains(it.key()))
            names << it.key();
    }
    return names;
}

} // namespace

QStringList RecordingNoticeBanner::lines(const RecordingManifest& manifest, std::optional<double> kept)
{
    // The stop reason leads, then the incidents of every track, then the drops of every track. The
    // kept length is told only together with a stop reason, and only when it is above zero.
    QStringList result;
    if (manifest.stopReason && !manifest.stopReason->trimmed().isEmpty()) {
        QString line = manifest.stopReason->trimmed();
        if (kept && *kept > 0)
            line += QLatin1Char(' ') + tr("What was recorded until then is kept: %1.").arg(clockText(*kept));
        result << line;
    }
    for (const QString& name : trackNames(manifest)) {
        for (const RecordingManifest::Incident& incident : manifest.tracks.value(name).incidents)
            result << incidentText(incident);
    }
    for (const QString& name : trackNames(manifest)) {
        const RecordingManifest::Track track = manifest.tracks.value(name);
        if (track.dropped.value_or(0) > 0)
            result << droppedText(name, track);
    }
    return result;
}

RecordingNoticeBanner::RecordingNoticeBanner(const RecordingManifest& manifest, std::optional<double> kept, QWidget* parent)
    : QLabel(parent)
{
    // The style sheet below selects by this name, so the two must change together.
    setObjectName(QStringLiteral("recordingNotice"));
    setText(lines(manifest, kept).join(QLatin1Char('\n')));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(12, 8, 12, 8);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setStyleSheet(QStringLiteral("#recordingNotice { background: rgba(255, 149, 0, 0.22); }"));
    // Depends on the text set above: with no lines the text is empty and the banner takes no room
    // in a layout.
    setVisible(!text().isEmpty());
}

} // namespace orlentis
