// Files the user chooses for an edit of one editor model (background images,
// added sounds), copied into the bundle so that it carries everything its
// edit uses; a read-only model imports nothing.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace orlentis {

class EditorModel;

class EditorImports : public QObject {
    Q_OBJECT

public:
    // A child of `model`.
    explicit EditorImports(EditorModel& model);

    // Copies a chosen file into the bundle's `folder` ("backgrounds", "audio")
    // under a free name, off the main thread, through a hidden temporary
    // file; `done` (main thread) gets the copy's path relative to the bundle,
    // or the error's description. `check`, when given, runs first on the
    // same thread: what it throws is the error, and nothing is copied.
    void importFile(const QString& path, const QString& folder,
        std::function<void(std::optional<QString> relativePath, QString error)> done,
        std::function<void()> check = {});
    // The free name for `fileName` among the files of `folder`:
    // "Song.mp3", else "Song (1).mp3", "Song (2).mp3", …
    static QString freeImportName(const QString& folder, const QString& fileName);
    // The same copy, made at once on the calling thread (for a new edit's
    // default background image, before a model exists); returns the copy's
    // path relative to the bundle. Throws FileError.
    static QString importFileNow(const QString& bundlePath, const QString& path, const QString& folder);
    void setBackgroundImage(const QString& path);
    void addAudio(const QString& path, double atOutput);

private:
    EditorModel& m_model;
};

} // namespace orlentis
