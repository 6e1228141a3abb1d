#include "EditorUI/presets/SharedPresets.h"

namespace orlentis {

// Function-local statics: made once, also when first reached from several
// threads; never destroyed before the application object.
PresetLibrary<Background>& backgroundPresets()
{
    static auto* library = new PresetLibrary<Background>(QStringLiteral("background"));
    return *library;
}

PresetLibrary<CameraLayout>& cameraPresets()
{
    static auto* library = new PresetLibrary<CameraLayout>(QStringLiteral("camera"));
    return *library;
}

PresetLibrary<AudioPreset>& audioPresets()
{
    static auto* library = new PresetLibrary<AudioPreset>(QStringLiteral("audio"));
    return *library;
}

PresetLibrary<TranscriptPreset>& transcriptPresets()
{
    static auto* library = new PresetLibrary<TranscriptPreset>(QStringLiteral("transcript"));
    return *library;
}

} // namespace orlentis
