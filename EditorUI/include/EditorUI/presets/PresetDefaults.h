// What the default presets do to a new edit: the default background and
// camera layout replace the edit's whole, the default audio preset sets the
// recording's volume and the default transcript preset the caption style
// (its language is the editor model's to apply). Only for a bundle without
// an edit document.
#pragma once

#include "EditorUI/presets/AudioPreset.h"
#include "EditorUI/presets/BackgroundPresetImage.h"
#include "EditorUI/presets/PresetLibrary.h"
#include "EditorUI/presets/TranscriptPreset.h"

#include "EditorKit/EditModel.h"

#include <optional>

namespace orlentis {

struct PresetDefaults {
    struct Libraries {
        const PresetLibrary<Background>& background;
        const PresetLibrary<CameraLayout>& camera;
        const PresetLibrary<AudioPreset>& audio;
        const PresetLibrary<TranscriptPreset>& transcript;
    };

    // With the shared libraries. `bundle` is the recording the edit belongs
    // to; `import` copies a default background's image into it. Returns the
    // message to show when the image could not be copied (the background
    // then stays as the new edit had it); nothing otherwise.
    static std::optional<QString> apply(EditModel& edit, const QString& bundle,
        const BackgroundPresetImage::ImageImport& import);
    static std::optional<QString> apply(EditModel& edit, const QString& bundle,
        const BackgroundPresetImage::ImageImport& import, const Libraries& libraries);
};

} // namespace orlentis
