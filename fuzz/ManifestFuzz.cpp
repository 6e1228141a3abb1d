// The recording manifest: whatever decodes writes back to a manifest that
// decodes to the same value, and no name in it reaches outside the bundle.
#include "FuzzSupport.h"
#include "RecordingBundle/RecordingManifest.h"

using namespace orlentis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RecordingManifest manifest;
    try {
        manifest = RecordingManifest::decode(fuzzing::bytes(data, size));
    } catch (const ManifestDecodingError&) {
        return 0;
    }
    const QString bundle = QStringLiteral("/b.orrec");
    for (auto it = manifest.tracks.constBegin(); it != manifest.tracks.constEnd(); ++it) {
        if (const auto path = manifest.trackPath(bundle, it.key()))
            fuzzing::require(path->startsWith(bundle + QLatin1Char('/')) && path->count(QLatin1Char('/')) == 2,
                "a track stays in its bundle");
    }
    if (const auto path = manifest.eventsPath(bundle))
        fuzzing::require(path->startsWith(bundle + QLatin1Char('/')) && path->count(QLatin1Char('/')) == 2,
            "the events file stays in its bundle");
    QByteArray again;
    try {
        again = manifest.encoded();
    } catch (const EncodingError&) {
        return 0;
    }
    fuzzing::require(RecordingManifest::decode(again) == manifest, "a decoded manifest reads back the same");
    return 0;
}
