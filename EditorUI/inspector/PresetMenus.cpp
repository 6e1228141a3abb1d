/*
 * Builds preset menus that read from an editor model and write back to it through callbacks. The
 * camera, audio and transcript menus pass a reader and a writer to PresetMenu::make, while the
 * background menu fills in a PresetMenu::Host by hand, because its picture has to be matched,
 * imported and stored per bundle. The callbacks hold the model through a QPointer and test it
 * before use, so a menu may outlast its model; reading then yields a default value and applying
 * does nothing.
 */
#include "inspector/PresetMenus.h"

#include "EditorUI/EditorModel.h"
#include "EditorUI/presets/BackgroundPresetImage.h"
#include "EditorUI/presets/PresetMenu.h"
#include "EditorUI/presets/SharedPresets.h"

#include <QPointer>

namespace orlentis::PresetMenus {
PresetMenu* background(EditorModel& model, QWidget* parent)
{
    QPointer<EditorModel> guard(&model);
    // The callbacks keep this library by reference, so it has to outlive the menu.
    PresetLibrary<Background>& library = backgroundPresets();
    PresetMenu::Host host;
    // A preset whose picture this recording already has, under any name, is
    // the background it shows.
    host.holdsCurrent = [&library, guard](qsizetype i) {
        // With the model gone, no preset is reported as the current one.
        return guard && BackgroundPresetImage::holds(library.presets().at(i).value, guard->edit().background, guard->bundlePath());
    };
    host.apply = [&library, guard](qsizetype i) {
        // Applying may copy a picture into the bundle.
        if (!guard || guard->refusedAsReadOnly())
            return;
        // The import lambda below captures this local by reference, so it may run only during the
        // forBundle() call.
        const QString bundle = guard->bundlePath();
        // The edit is changed last: if making the background throws an Error, setBackground() is
        // skipped, the old background stays and the message is shown.
        try {
            const Background background = BackgroundPresetImage::forBundle(
                library.presets().at(i).value, bundle,
                [&](const QString& image) { return EditorImports::importFileNow(bundle, image, QStringLiteral("backgrounds")); },
                guard->edit().background);
            guard->commands().setBackground(background, QStringLiteral("Apply Background Preset"));
        } catch (const Error& error) {
            guard->alerts().setErrorMessage(QStringLiteral("Couldn't add the image: ") + error.message());
        }
    };
    // Saves the form that storedForm() makes from the background and the bundle path, not the
    // edit's own value.
    host.saveCurrent = [&library, guard](const QString& name) {
        library.save(name, guard ? BackgroundPresetImage::storedForm(guard->edit().background, guard->bundlePath()) : Background());
    };
    return new PresetMenu(library, std::move(host), parent);
}

PresetMenu* camera(EditorModel& model, QWidget* parent)
{
    QPointer<EditorModel> guard(&model);
    // The preset is the whole camera layout, so applying one replaces every camera setting of the
    // edit.
    return PresetMenu::make<CameraLayout>(
        cameraPresets(), [guard] { return guard ? guard->edit().camera : CameraLayout(); },
        [guard](const CameraLayout& camera) {
            if (guard)
                guard->commands().commitChange([&](EditModel& edit) { edit.camera = camera; }, QStringLiteral("Apply Camera Preset"));
        },
        parent);
}

PresetMenu* audio(EditorModel& model, QWidget* parent)
{
    QPointer<EditorModel> guard(&model);
    // Volume is the one audio setting read and written here; the rest of edit.audio is left as it
    // is. The fallback volume is 1.
    return PresetMenu::make<AudioPreset>(
        audioPresets(), [guard] { return AudioPreset {guard ? guard->edit().audio.volume : 1}; },
        [guard](const AudioPreset& preset) {
            if (guard)
                guard->commands().commitChange([&](EditModel& edit) { edit.audio.volume = preset.volume; }, QStringLiteral("Apply Audio Preset"));
        },
        parent);
}

PresetMenu* transcript(EditorModel& model, QWidget* parent)
{
    QPointer<EditorModel> guard(&model);
    // A preset pairs the transcript language, which the model keeps apart from the edit's
    // captions, with the caption style.
    return PresetMenu::make<TranscriptPreset>(
        transcriptPresets(),
        [guard] { return guard ? TranscriptPreset {guard->transcriptLocale(), guard->edit().captions} : TranscriptPreset(); },
        [guard](const TranscriptPreset& preset) {
            if (!guard)
                return;
            // The language goes through the model's own setter; the commit that follows carries
            // the captions alone.
            guard->setTranscriptLocale(preset.localeID);
            guard->commands().commitChange([&](EditModel& edit) { edit.captions = preset.captions; }, QStringLiteral("Apply Caption Preset"));
        },
        parent);
}

} // namespace orlentis::PresetMenus
