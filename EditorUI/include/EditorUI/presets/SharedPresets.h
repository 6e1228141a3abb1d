// The four preset libraries every editor window shares, each made on first
// use (reading the settings store then) and kept for the whole process. Main
// thread only.
#pragma once

#include "EditorUI/presets/AudioPreset.h"
#include "EditorUI/presets/PresetLibrary.h"
#include "EditorUI/presets/TranscriptPreset.h"

#include "EditorKit/Background.h"
#include "EditorKit/EditModel.h"

namespace orlentis {

PresetLibrary<Background>& backgroundPresets(); // kind "background"
PresetLibrary<CameraLayout>& cameraPresets(); // kind "camera"
PresetLibrary<AudioPreset>& audioPresets(); // kind "audio"
PresetLibrary<TranscriptPreset>& transcriptPresets(); // kind "transcript"

} // namespace orlentis
