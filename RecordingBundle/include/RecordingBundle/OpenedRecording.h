// A recording as the editor, the export and their helpers open it: the
// bundle's folder and the manifest read from it, handed on as one value so
// that what reads the bundle's files always has that bundle's own manifest.
#pragma once

#include "RecordingBundle/RecordingManifest.h"

#include <QString>

namespace orlentis {

struct OpenedRecording {
    QString bundle; // the bundle's folder
    RecordingManifest manifest;

    // The bundle with its manifest; throws RecordingManifest::read()'s errors.
    static OpenedRecording read(const QString& bundle) { return {bundle, RecordingManifest::read(bundle)}; }
};

} // namespace orlentis
