// Opening a recording bundle for an editor window (see EditorLoader.h).
#include "EditorUI/EditorLoader.h"

#include "BundleLock.h"
#include "EditClamp.h"
#include "EditorUI/EditorModel.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/MainThread.h"
#include "OrlentisCore/WorkerPool.h"
#include "RecordingBundle/RecordingManifest.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUndoStack>

namespace orlentis {

void EditorLoader::load(const QString& bundlePath, QUndoStack* undoStack, EditorServices services, QObject* context,
    std::function<void(LoadResult)> completion)
{
    struct Loaded {
        OpenedRecording recording;
        EditModel edit;
        bool hadEditFile = false;
        std::optional<double> recordingLength;
        std::shared_ptr<const SceneResources> resources;
        QString damage; // which tracks are damaged, for the user
        std::optional<double> length; // of what can be played
        bool noPicture = false; // it ended before its first picture
        std::shared_ptr<BundleLock> lock; // none: another process edits the bundle
        QString setAsideAs; // where an unreadable edit.json went
        QString unreadableBecause; // and why it did not read
        bool outOfRange = false; // the stored edit held values no control sets
        QString error;
    };
    QPointer<QObject> guard(context);
    QPointer<QUndoStack> stack(undoStack);
    auto shared = std::make_shared<EditorServices>(std::move(services));
    WorkerPool::shared().start([bundlePath, guard, stack, shared, completion = std::move(completion)] {
        auto loaded = std::make_shared<Loaded>();
        try {
            loaded->recording = OpenedRecording::read(bundlePath);
            loaded->hadEditFile = QFileInfo::exists(bundlePath + QLatin1Char('/') + RecordingManifest::editFile);
            // Another Orlentis editing this bundle keeps this editor from
            // writing anything into it.
            loaded->lock = BundleLock::take(bundlePath);
            EditOpener::Opened opened = shared->loadEdit(
                bundlePath, loaded->lock ? EditOpener::Access::readWrite : EditOpener::Access::readOnly);
            loaded->edit = std::move(opened.edit);
            loaded->setAsideAs = std::move(opened.setAsideAs);
            loaded->unreadableBecause = std::move(opened.unreadableBecause);
            // Each track file is read once for both its length and its damage.
            const std::optional<RecordingTracks> tracks = shared->checkTracks
                ? std::optional(shared->checkTracks(loaded->recording))
                : std::nullopt;
            // A new edit was made with the measured length; a stored one is
            // kept to it here, with every value in its control's range, off
            // the window's thread.
            if (loaded->hadEditFile && tracks)
                loaded->recordingLength = tracks->length();
            const EditModel stored = loaded->edit;
            loaded->edit = clampedEdit(std::move(loaded->edit), loaded->recordingLength);
            loaded->outOfRange = loaded->hadEditFile && loaded->setAsideAs.isEmpty() && loaded->edit != stored;
            // A damaged track opens all the same, with a word on what is left of it.
            if (tracks) {
                loaded->damage = tracks->notice();
                loaded->length = tracks->length();
                // A recording that ended before its first picture has nothing
                // to place its other tracks on: it is said to be that, not a
                // failure to read it.
                loaded->noPicture = RecordingTracks::hasNoPicture(loaded->recording);
                if (!loaded->length && loaded->noPicture)
                    loaded->damage = RecordingTracks::noPictureText();
            }
            loaded->resources = std::make_shared<const SceneResources>(
                shared->loadResources(loaded->recording));
        } catch (const std::exception& error) {
            loaded->error = localizedDescription(error);
        }
        postToMainThread([bundlePath, guard, stack, shared, loaded, completion] {
            if (!guard)
                return;
            if (!loaded->error.isEmpty()) {
                completion({nullptr, loaded->error});
                return;
            }
            EditModel edit = loaded->edit;
            std::optional<QString> presetProblem;
            std::optional<FileError> unsaved;
            const bool readOnly = !loaded->lock;
            // Read-only, the presets' pictures could not be copied in.
            if (!loaded->hadEditFile && !readOnly && shared->applyPresetDefaults) {
                const QString imageBefore = edit.background.fill.path;
                presetProblem = shared->applyPresetDefaults(edit, bundlePath);
                // A default background picture was copied into the bundle:
                // the edit that uses it is kept, or the next opening would
                // copy it again.
                const QString image = edit.background.fill.path;
                if (image != imageBefore && !image.isEmpty() && !image.startsWith(QLatin1Char('/'))) {
                    try {
                        shared->saveEdit(edit, bundlePath);
                    } catch (const std::exception& error) {
                        unsaved = EditorCommands::saveFailure(error);
                    }
                }
            }
            auto model = std::make_unique<EditorModel>(
                loaded->recording, edit, loaded->resources, stack.data(), *shared);
            if (!loaded->damage.isEmpty())
                model->alerts().showNotice(loaded->damage);
            if (!loaded->resources->pointer.problem().isEmpty())
                model->alerts().showNotice(loaded->resources->pointer.problem());
            if (presetProblem)
                model->alerts().setErrorMessage(presetProblem);
            if (unsaved)
                model->alerts().showFailure(*unsaved);
            model->m_lock = loaded->lock;
            model->m_recordedLength = loaded->length;
            model->m_hasNoPicture = loaded->noPicture;
            model->m_readOnly = readOnly;
            if (readOnly)
                model->alerts().showNotice(EditorModel::readOnlyNotice());
            if (!loaded->setAsideAs.isEmpty()) {
                // The new edit is kept at once: the next opening reads it
                // rather than starting yet another one.
                try {
                    shared->saveEdit(edit, bundlePath);
                } catch (const std::exception& error) {
                    model->alerts().showFailure(EditorCommands::saveFailure(error));
                }
                model->alerts().showNotice(tr("The edit of this recording couldn\u2019t be read, so the recording opens with a new "
                                              "one. The unreadable file was kept as \u201C%1\u201D in the recording\u2019s folder, "
                                              "\u201C%2\u201D.")
                                               .arg(QFileInfo(loaded->setAsideAs).fileName(), QDir::toNativeSeparators(bundlePath))
                    + (loaded->unreadableBecause.isEmpty() ? QString() : QLatin1Char(' ') + loaded->unreadableBecause));
            }
            if (loaded->outOfRange) {
                // Kept at once where the bundle may be written, so that the
                // user is told once, as for an edit set aside.
                if (!readOnly) {
                    try {
                        shared->saveEdit(edit, bundlePath);
                    } catch (const std::exception& error) {
                        model->alerts().showFailure(EditorCommands::saveFailure(error));
                    }
                }
                model->alerts().showNotice(tr("Some settings in the edit of this recording were out of range, so the "
                                              "recording opens with each at the nearest value the editor allows."));
            }
            if (!loaded->hadEditFile && shared->defaultTranscriptLocale) {
                if (const auto locale = shared->defaultTranscriptLocale())
                    model->setTranscriptLocale(*locale);
            }
            EditorModel* raw = model.get();
            auto holder = std::make_shared<std::unique_ptr<EditorModel>>(std::move(model));
            raw->rebuild([raw, holder, guard, completion](bool) {
                if (raw->player()->currentItem()) {
                    raw->player()->pause();
                    raw->setIsPlaying(false);
                    raw->player()->seek(0);
                    raw->setCurrentTime(0);
                }
                raw->loadThumbnails();
                raw->loadWaveform();
                if (guard)
                    completion({std::move(*holder), QString()});
            });
        });
    });
}

} // namespace orlentis
