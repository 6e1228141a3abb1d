// Looks at a recording bundle from outside without changing it: a plain-text
// diagnostic report, a thumbnail of the screen track and its duration. Never
// fails: what cannot be read shows in the report or as an absent result.
// Each call stands alone and may run on any thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <optional>

namespace orlentis::RecordingInspector {

// Lines joined by line feeds, none after the last.
QString report(const QString& bundle);
// A frame near 0.5 s of the bundle's screen.mov, scaled down to fit `maxSize`.
std::optional<QImage> thumbnail(const QString& bundle, const QSizeF& maxSize);
// The recording's length in seconds, as the editor and the export take it
// (RecordingTracks::length()); from screen.mov alone when the bundle has no
// readable manifest.
std::optional<double> duration(const QString& bundle);

// One movie file: "61.30s  video avc1 3024x1964 60.0fps", or absent when
// it cannot be read or holds no track. The rate is `chosenFps` when given
// (a screen recording's chosen rate) and the file's average otherwise; with
// `pictures` (those written) the video part is followed by
// "  3600 pictures, 58.7 per second".
std::optional<QString> trackSummary(
    const QString& path, std::optional<int> chosenFps = std::nullopt, std::optional<int64_t> pictures = std::nullopt);
// "events: cursor 5, down 14, move 3020, up 14 over 60.9s" or "events: MISSING".
QString eventsLine(const std::optional<QString>& path);
// The same line for the content of an events file.
QString eventsLineOf(const QByteArray& content);

} // namespace orlentis::RecordingInspector
