/*
 * Describes a recording bundle as text and also gives its length and a small still picture.
 * report() reads the manifest, then has trackSummary() open the track files and eventsLine() count
 * the logged events. A track or events file that cannot be used becomes a word in its line,
 * UNREADABLE or MISSING, so the rest of the report is still made. duration() leaves the measuring
 * to RecordingTracks, while thumbnail() decodes the screen file itself and does not need a
 * manifest. The functions share no state beyond a constant codec table.
 */
#include "RecordingBundle/RecordingInspector.h"

#include "MediaKit/MediaReader.h"
#include "OrlentisCore/RegularFile.h"
#include "RecordingBundle/BundlePath.h"
#include "RecordingBundle/EventsFile.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingTracks.h"
#include "RecordingBundle/TrackName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringDecoder>
#include <cmath>

namespace orlentis::RecordingInspector {

namespace {

// The four-character codes a QuickTime movie names its codecs by.
QString codecCode(const QString& ffmpegName)
{
    static const QHash<QString, QString> codes {
        {QStringLiteral("h264"), QStringLiteral("avc1")},
        {QStringLiteral("hevc"), QStringLiteral("hvc1")},
        {QStringLiteral("aac"), QStringLiteral("aac")},
        {QStringLiteral("prores"), QStringLiteral("apcn")},
        {QStringLiteral("pcm_s16le"), QStringLiteral("lpcm")},
        {QStringLiteral("pcm_f32le"), QStringLiteral("lpcm")},
        {QStringLiteral("mjpeg"), QStringLiteral("jpeg")},
    };
    const QString trimmed = ffmpegName.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    // A codec without an entry is shown under its own name, so a new one still appears in the
    // report.
    return codes.value(trimmed, trimmed);
}

QString wholeNumber(double value)
{
    if (!std::isfinite(value) || std::abs(value) > 9.2e18)
        return QStringLiteral("0");
    return QString::number(static_cast<qint64>(value));
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Returns nothing when the file cannot be opened or has neither picture nor sound; report() then
// prints UNREADABLE. The parts are joined by two spaces, as in "12.50s  video avc1 1920x1080
// 60.0fps  45 pictures, 3.6 per second".
std::optional<QString> trackSummary(const QString& path, std::optional<int> chosenFps, std::optional<int64_t> pictures)
{
    // Declared outside the try block because the reader is gone at its end and the facts are still
    // needed below.
    std::optional<media::MediaInfo> info;
    try {
        media::MediaReader reader(path);
        info = reader.info();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!info->video && !info->audio)
        return std::nullopt;
    QStringList parts {QString::asprintf("%.2fs", info->duration)};
    if (const auto& video = info->video) {
        // A screen stream sends a picture only when the screen changed: its
        // file's average rate is how often it changed, not the rate chosen.
        const double rate = chosenFps && *chosenFps > 0 ? double(*chosenFps) : video->frameRate;
        parts << QStringLiteral("video %1 %2x%3 %4fps")
                     .arg(codecCode(video->codec), wholeNumber(video->width), wholeNumber(video->height),
                         QString::asprintf("%.1f", rate));
        if (pictures) {
            QString written = *pictures == 1 ? QStringLiteral("1 picture") : QStringLiteral("%1 pictures").arg(*pictures);
            // A file of zero length gets the count alone, as the division would have no meaning.
            // 45 pictures in 12.5 seconds give 3.6 per second.
            if (info->duration > 0)
                written += QString::asprintf(", %.1f per second", double(*pictures) / info->duration);
            parts << written;
        }
    }
    if (const auto& audio = info->audio)
        parts << QStringLiteral("audio ") + codecCode(audio->codec);
    return parts.join(QStringLiteral("  "));
}

// A path that is absent and a file that cannot be read give the same line, since to the reader of
// the report the events are missing either way.
QString eventsLine(const std::optional<QString>& path)
{
    if (!path)
        return QStringLiteral("events: MISSING");
    try {
        return eventsLineOf(RegularFile::read(*path));
    } catch (const FileError&) {
        return QStringLiteral("events: MISSING");
    }
}

QString eventsLineOf(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // Bytes that are not valid UTF-8 discount the whole file; no partial count is given.
    if (decoder.hasError())
        return QStringLiteral("events: MISSING");

    // A QMap keeps its keys sorted, so the types come out in the same order whatever order they
    // were logged in.
    QMap<QString, int> counts;
    std::optional<double> first;
    double last = 0;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
        // A line that does not parse, such as one cut off in the middle, is passed over, and the
        // lines around it still count.
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        const QJsonValue type = object.value(QStringLiteral("type"));
        const QJsonValue t = object.value(QStringLiteral("t"));
        if (!type.isString() || !t.isDouble())
            continue;
        ++counts[type.toString()];
        if (!first)
            first = t.toDouble();
        // Taken in file order, not as a maximum: the span is the last counted line's time minus
        // the first's. Times 2.0, 9.0 and 14.5 give 12.5; a single event gives 0.0.
        last = t.toDouble();
    }
    QStringList parts;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        parts << it.key() + QLatin1Char(' ') + QString::number(it.value());
    const double span = first ? last - *first : 0.0;
    return QStringLiteral("events: %1 over %2s")
        .arg(parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", ")), QString::asprintf("%.1f", span));
}

// Without a manifest nothing else can be located, so the report then ends after the heading and
// the error line.
QString report(const QString& bundle)
{
    QStringList lines {QStringLiteral("# ") + QFileInfo(QDir::cleanPath(bundle)).fileName()};
    RecordingManifest manifest;
    try {
        manifest = RecordingManifest::read(bundle);
    } catch (const std::exception& error) {
        lines << QStringLiteral("ERROR: no readable project.json or recovery.json (%1)").arg(localizedDescription(error));
        return lines.join(QLatin1Char('\n'));
    }
    lines << QStringLiteral("finished: %1  recovered: %2").arg(yesNo(manifest.finished), yesNo(manifest.recovered.value_or(false)));
    // Why a recording ended by itself ("Recording stopped: the disk is full.").
    if (manifest.stopReason)
        lines << *manifest.stopReason;
    const auto& source = manifest.source;
    lines << QStringLiteral("source: %1  %2x%3 px @%4x  %5 fps")
                 .arg(source.kind, wholeNumber(source.pixelSize.width()), wholeNumber(source.pixelSize.height()),
                     QString::fromLatin1(EventsFile::number(source.scale)), QString::number(source.fps));
    // value() gives an empty Track when the manifest lists no screen, so this line needs no check
    // of its own.
    const auto screen = manifest.tracks.value(TrackName::screen);
    for (auto it = manifest.tracks.constBegin(); it != manifest.tracks.constEnd(); ++it) {
        const auto& track = it.value();
        const auto path = manifest.trackPath(bundle, it.key());
        // The screen track shows the rate chosen and the pictures written.
        const bool isScreen = it.key() == TrackName::screen;
        const auto summary = path ? trackSummary(*path, isScreen ? std::optional<int>(source.fps) : std::nullopt,
                                 isScreen ? track.appended : std::nullopt)
                                  : std::nullopt;
        QString line = it.key() + QStringLiteral(": ") + summary.value_or(QStringLiteral("UNREADABLE"));
        // Positive when the track began after the screen: starts of 100.25 and 100.00 give
        // "+0.250s", and the screen itself shows "+0.000s". A track that has a start while the
        // screen has none gets neither note.
        if (track.hostStart && manifest.tracks.contains(TrackName::screen) && screen.hostStart)
            line += QString::asprintf("  offset %+.3fs", *track.hostStart - *screen.hostStart);
        else if (!track.hostStart)
            line += QStringLiteral("  (no samples)");
        if (track.dropped && *track.dropped > 0)
            line += QStringLiteral("  dropped ") + QString::number(*track.dropped);
        if (track.error)
            line += QStringLiteral("  error: ") + *track.error;
        lines << line;
        // What happened to the track on the way, seconds into the recording.
        for (const auto& incident : track.incidents)
            lines << QStringLiteral("  at %1s: %2").arg(QString::asprintf("%.2f", incident.at), incident.what);
    }
    lines << eventsLine(manifest.eventsPath(bundle));
    return lines.join(QLatin1Char('\n'));
}

// Relies on the manifest staying empty when reading throws: RecordingTracks then finds no track
// listed, looks for the screen file by its usual name and has no other tracks to consider.
std::optional<double> duration(const QString& bundle)
{
    OpenedRecording recording {bundle, {}};
    try {
        recording.manifest = RecordingManifest::read(bundle);
    } catch (const FileError&) {
        // None to read: the screen file is still found by its usual name.
    } catch (const ManifestDecodingError&) {
        // The same with one that cannot be read.
    }
    const std::optional<double> seconds = RecordingTracks::length(recording);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // lengths.
    if (!seconds || !(*seconds > 0))
        return std::nullopt;
    return seconds;
}

std::optional<QImage> thumbnail(const QString& bundle, const QSizeF& maxSize)
{
    try {
        const auto screen = BundlePath::readable(bundle, TrackName::fileName(TrackName::screen));
        if (!screen)
            return std::nullopt;
        media::MediaReader reader(*screen);
        const auto& video = reader.info().video;
        if (!video || video->width <= 0 || video->height <= 0)
            return std::nullopt;
        // The stored picture, scaled so that its displayed form fits.
        const int rotation = video->rotation();
        // The limits apply to the picture as shown, so a quarter turn swaps the sides. Stored
        // 1920x1080 with rotation 90 is shown as 1080x1920; for a 320x320 limit the scale is
        // 320/1920, the decoded picture 320x180 and the turned one 180x320.
        const bool quarterTurn = rotation == 90 || rotation == 270;
        const double shownWidth = quarterTurn ? video->height : video->width;
        const double shownHeight = quarterTurn ? video->width : video->height;
        // The 1.0 keeps a small picture from being enlarged. A limit of zero or less makes the
        // scale useless, and the next check ends there.
        const double scale = std::min({1.0, maxSize.width() / shownWidth, maxSize.height() / shownHeight});
        if (!(scale > 0))
            return std::nullopt;
        // A very flat picture could round to nothing: 4000x2 scaled by 0.08 has a height of 0.16,
        // which is raised to 1.
        const int width = std::max(1, int(std::lround(video->width * scale)));
        const int height = std::max(1, int(std::lround(video->height * scale)));
        // The picture on screen at half a second: in a shorter recording its
        // last, in one whose screen was still then the one shown since.
        reader.seek(0.5);
        const auto picture = reader.nextPicture(width, height);
        if (!picture)
            return std::nullopt;
        // This QImage constructor only wraps the decoder's buffer. copy() gives the image its own
        // pixels, without which it would point at freed memory once the picture is gone.
        QImage image = QImage(picture->data.data(), picture->width, picture->height, picture->strides[0], QImage::Format_ARGB32).copy();
        if (rotation != 0)
            image = image.transformed(QTransform().rotate(rotation));
        return image;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace orlentis::RecordingInspector
