// The pictures an export is made of, drawn as the exporter draws them, for
// measuring what an exported file keeps of them and for handing them to
// other programs as they are.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/export/ExportSettings.h"

#include <QSize>
#include <QString>

namespace orlentis {

struct ExportFrames {
    QSize size;
    int fps = 0;
    int count = 0;
};

// Draws every picture of the export of `edit` with `settings` (its size, its
// rate) and writes them one after another as raw BGRA into `path` (for
// ffmpeg: -f rawvideo -pix_fmt bgra -s W×H -r fps). Throws what the
// exporter's reading and drawing throw, FileError when `path` cannot be
// written.
ExportFrames writeExportFrames(const QString& bundle, const EditModel& edit, const ExportSettings& settings, const QString& path);

// The PSNR of the colours of every picture of the movie or GIF at `file`
// against those pictures as written by writeExportFrames() into `frames`, in
// dB, from their squared errors over all; 0 when they differ in number or
// size. Throws MediaError.
double colourPsnrAgainst(const QString& file, const QString& frames, const ExportFrames& written);

} // namespace orlentis
