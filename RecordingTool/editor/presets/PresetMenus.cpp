/*
 * Builds the editor's four preset menus. PresetMenu::make gets a preset list, a function that
 * reads the current value from the model and one that applies a chosen preset to it. The functions
 * hold the model through a QPointer, so a menu that outlives its model reads defaults and applies
 * nothing.
 */
#include "editor/presets/PresetMenus.h"

#include "RecordingTool/editor/EditorModel.h"
#include "editor/presets/BackgroundPresetImage.h"
#include "editor/presets/PresetMenu.h"
#include "editor/presets/SharedPresets.h"

#include <QPointer>

namespace orlentis::PresetMenus {
namespace {

// Commits `change` applied to a copy of the edit, when it changes anything.
void commitChange(EditorModel& model, const QString& actionName, const std::function<void(EditModel&)>& change)
{
    // The change works on a copy, and an equal result is dropped: applying the preset already in
    // use commits nothing.
    EditModel edit = model.edit();
    change(edit);
    if (edit != model.edit())
        model.commit(edit, actionName);
}

} // namespace

// Reading turns an image path inside the bundle into an absolute one, so that the preset can be
// used from another bundle; applying goes the other way through forBundle().
PresetMenu* background(EditorModel& model, QWidget* parent)
{
    QPointer<EditorModel> guard(&model);
    return PresetMenu::make<Background>(
        backgroundPresets(),
        [guard] { return guard ? BackgroundPresetImage::storedForm(guard->edit().background, guard->bundlePath()) : Background(); },
        [guard](const Background& preset) {
            if (!guard)
                return;
            const QString bundle = guard->bundlePath();
            // forBundle() may import an image, and that can fail. It runs before setBackground(),
            // so a failure leaves the background unchanged and shows a message.
            try {
                const Background background = BackgroundPresetImage::forBundle(preset, bundle, [&](const QString& image) {
                    return EditorModel::importFileNow(bundle, image, QStringLiteral("backgrounds"));
                });
                guard->setBackground(background, QStringLiteral("Apply Background Preset"));
            } catch (const Error& error) {
                guard->setErrorMessage(QStringLiteral("Couldn't add the image: ") + error.message());
            }
        },
        parent);
}

PresetMenu* camera(EditorModel& model, QWidget* parent)
{
    QPointer<EditorModel> guard(&model);
    return PresetMenu::make<CameraLayout>(
        cameraPresets(), [guard] { return guard ? guard->edit().camera : CameraLayout(); },
        [guard](const CameraLayout& camera) {
            if (guard)
                commitChange(*guard, QStringLiteral("Apply Camera Preset"), [&](EditModel& edit) { edit.camera = camera; });
        },
        parent);
}

PresetMenu* audio(EditorModel& model, QWidget* parent)
{
    QPointer<EditorModel> guard(&model);
    return PresetMenu::make<AudioPreset>(
        audioPresets(), [guard] { return AudioPreset {guard ? guard->edit().audio.volume : 1}; },
        [guard](const AudioPreset& preset) {
            // Only the volume is taken from the preset; other audio settings in the edit stay.
            if (guard)
                commitChange(*guard, QStringLiteral("Apply Audio Preset"), [&](EditModel& edit) { edit.audio.volume = preset.volume; });
        },
        parent);
}

PresetMenu* transcript(EditorModel& model, QWidget* parent)
{
    QPointer<EditorModel> guard(&model);
    return PresetMenu::make<TranscriptPreset>(
        transcriptPresets(),
        [guard] { return guard ? TranscriptPreset {guard->transcriptLocale(), guard->edit().captions} : TranscriptPreset(); },
        [guard](const TranscriptPreset& preset) {
            if (!guard)
                return;
            // Set outside commitChange(), so the locale is applied even if the captions are equal
            // and no commit follows.
            guard->setTranscriptLocale(preset.localeID);
            commitChange(*guard, QStringLiteral("Apply Caption Preset"), [&](EditModel& edit) { edit.captions = preset.captions; });
        },
        parent);
}

} // namespace orlentis::PresetMenus
