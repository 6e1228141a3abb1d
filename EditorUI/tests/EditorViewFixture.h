// An editor model for view tests, without any media: a manifest with a
// screen and a microphone track, a 30-second edit of three clips, an undo
// stack of its own, and services whose previews are empty timelines as long
// as the edit (so the player can seek) and that save nowhere, so a commit
// shows only as an undo step.
#pragma once

#include "EditorUI/testing/EditorFixtures.h"
#include "EditorUI/EditorModel.h"
#include "testsupport/TestSupport.h"

#include <QUndoStack>
#include <memory>

namespace orlentis::testing {

inline RecordingManifest viewTestManifest(bool sound = true)
{
    RecordingManifest manifest;
    manifest.finished = true;
    manifest.source.pixelSize = QSizeF(1920, 1080);
    manifest.source.fps = 30;
    manifest.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 0.0, {}, {}, {}});
    if (sound)
        manifest.tracks.insert(QStringLiteral("mic"), {QStringLiteral("mic.mov"), 0.0, {}, {}, {}});
    return manifest;
}

// Clips 0–10 s, 12–20 s and 22–30 s of a 30-second recording (26 s edited).
inline EditModel threeClipEdit()
{
    EditModel edit(30, true, Background::none());
    edit.segments = {SourceRange(0, 10, 1), SourceRange(12, 20, 1), SourceRange(22, 30, 1)};
    return edit;
}

struct ViewTestModel {
    QUndoStack undo;
    std::unique_ptr<EditorModel> model;

    explicit ViewTestModel(EditModel edit = threeClipEdit(), RecordingManifest manifest = viewTestManifest(),
        QString bundlePath = QStringLiteral("/nowhere/Test.orrec"))
    {
        EditorServices services;
        services.build = [](PreviewBuildRequest request, std::function<void(PreviewBuildResult)> done) {
            done({editortest::FakeBuilds::timelineFor(request.edit), {}});
        };
        services.saveEdit = [](const EditModel&, const QString&) {};
        services.settings = std::make_shared<QSettings>();
        model = std::make_unique<EditorModel>(OpenedRecording {std::move(bundlePath), std::move(manifest)},
            std::move(edit), nullptr, &undo, std::move(services));
        bool built = false;
        model->rebuild([&built](bool) { built = true; });
        waitUntil([&built] { return built; });
    }

    // The names of the undo steps, oldest first.
    QStringList steps() const { return editortest::undoSteps(undo); }
};

} // namespace orlentis::testing
