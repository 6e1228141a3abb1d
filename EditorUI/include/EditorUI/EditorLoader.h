// Opening a recording bundle for an editor window: the work that makes its
// EditorModel, off the main thread where it reads files.
#pragma once

#include "EditorUI/EditorModel.h"
#include "EditorUI/EditorServices.h"

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <memory>

class QObject;
class QUndoStack;

namespace orlentis {

class EditorLoader {
    Q_DECLARE_TR_FUNCTIONS(EditorLoader)

public:
    struct LoadResult {
        std::unique_ptr<EditorModel> model; // null on failure
        QString errorMessage; // the failure's description
    };
    // Opens `bundlePath` for an editor window whose undo history is `undoStack`:
    // reads the manifest and the edit (applying the default presets when the
    // bundle had no edit.json), loads the scene resources off the main
    // thread, makes the model, runs the first preview build, then starts the
    // film strip and waveform. Calls `completion` on the main thread, once,
    // unless `context` is gone by then. Main thread.
    static void load(const QString& bundlePath, QUndoStack* undoStack, EditorServices services, QObject* context,
        std::function<void(LoadResult)> completion);
};

} // namespace orlentis
