// What the export panel shows about the chosen export before it runs: the
// frame rates worth offering, the output dimensions, the estimated file size
// and the progress line. Plain functions of the choice and the recording.
#pragma once

#include "EditorKit/export/ExportSettings.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>

namespace orlentis {

// GIF: 10, 15, 24; movies: 30, 60 and the recording's rate; only those not
// above the recording's rate (at least 1), without duplicates, ascending.
QList<int> frameRateChoices(ExportSettings::Format format, int sourceFPS);
// The rate the picker marks: the chosen one, else the rate the export uses.
int shownFrameRate(const ExportSettings& settings, int sourceFPS);
// "1920 × 1080": the render size of the canvas for the choice.
QString dimensionsText(const ExportSettings& settings, QSizeF canvas);
// The size choice that names what the choice writes for this canvas: the
// first in the list that writes the same dimensions ("Original" for a
// 1366 × 768 recording and 1080p, which would only enlarge it).
ExportSettings::Size shownSize(const ExportSettings& settings, QSizeF canvas);
// The sizes that write what a choice before them writes (larger than the
// recording): not offered, as they would name a size that is not written.
QList<ExportSettings::Size> sizesLargerThanRecording(const ExportSettings& settings, QSizeF canvas);
// Why such a size is not offered (its tool tip).
QString sizeLargerThanRecordingText(const ExportSettings& settings, QSizeF canvas);
// "≈ 12 MB": a measured estimate cut to whole bytes, in file-manager units;
// "Unknown" when it could not be measured.
QString estimateText(std::optional<double> bytes);
// The sizes a GIF cannot have for this canvas: those the GIF limit of
// ExportSettings::gifMaxShortSide makes smaller. None for a movie format.
QList<ExportSettings::Size> sizesUnavailableForGif(const ExportSettings& settings, QSizeF canvas);
// What the size row says about them ("GIFs are at most 540 pixels on the
// short side: every size gives 960 × 540."); empty when no size is.
QString gifSizeLimitText(const ExportSettings& settings, QSizeF canvas);
// Why a size segment is unavailable (its tool tip).
QString gifSizeUnavailableText();
// Why there is no export of an edit `duration` seconds long; empty when there is one.
QString nothingToExportText(double duration);
// "<prefix>42%": progress × 100 cut to a whole number.
QString progressText(const QString& prefix, double progress);

} // namespace orlentis
