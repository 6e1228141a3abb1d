// The preset menus of the inspector's background, camera, audio and
// transcript panels, each wired to an editor model: what the panel shows is
// compared with the presets and saved by "Save", and choosing a preset
// changes the edit in one undo step. A background image travels by its
// absolute path and is copied into this recording when applied.
#pragma once

class QWidget;

namespace orlentis {

class EditorModel;
class PresetMenu;

namespace PresetMenus {

PresetMenu* background(EditorModel& model, QWidget* parent = nullptr); // "Apply Background Preset"
PresetMenu* camera(EditorModel& model, QWidget* parent = nullptr); // "Apply Camera Preset"
PresetMenu* audio(EditorModel& model, QWidget* parent = nullptr); // "Apply Audio Preset"
PresetMenu* transcript(EditorModel& model, QWidget* parent = nullptr); // "Apply Caption Preset"

} // namespace PresetMenus
} // namespace orlentis
