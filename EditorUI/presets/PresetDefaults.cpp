/*
 * Copies the default preset of each of four libraries into an edit; a library without a default
 * leaves its part of the edit as it was.
 */
#include "EditorUI/presets/PresetDefaults.h"

#include "EditorUI/presets/SharedPresets.h"

namespace orlentis {

std::optional<QString> PresetDefaults::apply(EditModel& edit, const QString& bundle,
    const BackgroundPresetImage::ImageImport& import)
{
    return apply(edit, bundle, import,
        Libraries {backgroundPresets(), cameraPresets(), audioPresets(), transcriptPresets()});
}

std::optional<QString> PresetDefaults::apply(EditModel& edit, const QString& bundle,
    const BackgroundPresetImage::ImageImport& import, const Libraries& libraries)
{
    std::optional<QString> problem;
    if (const std::optional<Background> background = libraries.background.defaultValue()) {
        // A failed image import is kept as text instead of ending the call, so camera, volume and
        // captions still get their defaults. The throw comes before the assignment, which leaves
        // edit.background unchanged.
        try {
            edit.background = BackgroundPresetImage::forBundle(*background, bundle, import);
        } catch (const Error& error) {
            problem = QStringLiteral("Couldn't add the image: ") + localizedDescription(error);
        }
    }
    if (const std::optional<CameraLayout> camera = libraries.camera.defaultValue())
        edit.camera = *camera;
    if (const std::optional<AudioPreset> audio = libraries.audio.defaultValue())
        edit.audio.volume = audio->volume;
    // Only the captions are taken; the preset's localeID is not copied.
    if (const std::optional<TranscriptPreset> transcript = libraries.transcript.defaultValue())
        edit.captions = transcript->captions;
    return problem;
}

} // namespace orlentis
