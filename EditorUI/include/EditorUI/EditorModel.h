// The editor's state for one open recording bundle, on the main thread: the
// manifest, the edit being worked on, the preview player and its playhead,
// the selections, the inspector section and timeline zoom, the export choice
// and transcript language (kept in the settings store), the transcript,
// film strip and waveform, and the text of the editor's alert; its jobs
// (EditorJobs) and the files it imports into the bundle (EditorImports) are
// parts of it, started through it. Every view and panel of an editor window reads and changes this one
// model; every change of the edit goes through commit(), which files an undo
// step on the window's QUndoStack, saves edit.json and rebuilds the preview.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/Subtitles.h"
#include "EditorKit/Transcript.h"
#include "EditorKit/export/ExportSettings.h"
#include "EditorKit/render/SceneResources.h"
#include "OrlentisCore/Job.h"
#include "RecordingBundle/RecordingManifest.h"
#include "EditorUI/EditorImports.h"
#include "EditorUI/EditorJobs.h"
#include "EditorUI/EditorServices.h"
#include "EditorUI/InspectorSection.h"
#include "EditorUI/PreviewPlayer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUndoStack>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlentis {

class BundleLock;

// One message of the editor's alert: a failure, or a notice of something the
// editor did on the user's behalf (a damaged file set aside, say).
struct EditorAlert {
    enum class Kind { failure,
        notice };
    Kind kind = Kind::failure;
    QString text;
    bool operator==(const EditorAlert&) const = default;
};

class EditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double timelineZoom READ timelineZoom WRITE setTimelineZoom NOTIFY timelineZoomChanged)
    Q_PROPERTY(QString transcriptLocale READ transcriptLocale WRITE setTranscriptLocale NOTIFY transcriptLocaleChanged)
    Q_PROPERTY(int undoVersion READ undoVersion NOTIFY undoVersionChanged)
    Q_PROPERTY(int buildGeneration READ buildGeneration NOTIFY buildGenerationChanged)

public:
    // Settings keys.
    static const QString formatKey; // "export.format"
    static const QString sizeKey; // "export.size"
    static const QString fpsKey; // "export.fps"
    static const QString localeKey; // "transcript.locale"

    // The preview is drawn with its short side at most this many pixels.
    static constexpr double previewShortSide = 1080;
    static constexpr double waveformBucket = 0.05; // source seconds per waveform value
    static constexpr double endMargin = 0.05; // playing this close to the end starts from 0
    static constexpr int filmStripCount = 48;
    static constexpr double filmStripMinimumStep = 0.1;

    // The tool id the editor's jobs are listed under (the screen recorder's).
    static const QString jobToolID; // "video.record-screen"

    // --- Loading --------------------------------------------------------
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

    // Used by load(): reads the export choice and the transcript language
    // from the settings store and the bundle's transcript.
    EditorModel(QString bundlePath, RecordingManifest manifest, EditModel edit,
        std::shared_ptr<const SceneResources> resources, QUndoStack* undoStack, EditorServices services,
        QObject* parent = nullptr);
    ~EditorModel() override;

    // --- Constant fields ---------------------------------------------------
    const QString& bundlePath() const { return m_bundlePath; }
    // Another Orlentis process has the bundle open for editing: this model
    // writes nothing into it, and every change, import or transcription is
    // refused with readOnlyNotice().
    bool isReadOnly() const { return m_readOnly; }
    static QString readOnlyNotice();
    // True, with the notice shown, when the model is read-only: what would
    // write into the bundle stops there.
    bool refusedAsReadOnly();
    // The bundle's folder name without its extension ("Demo" for Demo.orrec).
    QString bundleName() const;
    const RecordingManifest& manifest() const { return m_manifest; }
    PreviewPlayer* player() const { return m_player.get(); }
    const std::shared_ptr<const SceneResources>& resources() const { return m_resources; }
    QUndoStack* undoStack() const { return m_undoStack; }
    const EditorServices& services() const { return m_services; }

    // --- Observable fields -------------------------------------------------
    const EditModel& edit() const { return m_edit; }
    double currentTime() const { return m_currentTime; }
    bool isPlaying() const { return m_isPlaying; }
    const QList<EditorThumbnail>& thumbnails() const { return m_thumbnails; }

    std::optional<qsizetype> selectedSegment() const { return m_selectedSegment; }
    // Selecting a segment clears the zoom selection (also when equal).
    void setSelectedSegment(std::optional<qsizetype> index);
    std::optional<QUuid> selectedZoom() const { return m_selectedZoom; }
    // Selecting a zoom clears the segment selection (also when equal).
    void setSelectedZoom(std::optional<QUuid> id);

    EditorInspector::Section inspectorSection() const { return m_inspectorSection; }
    void setInspectorSection(EditorInspector::Section section);
    double timelineZoom() const { return m_timelineZoom; }
    void setTimelineZoom(double zoom);

    const ExportSettings& settings() const { return m_settings; }
    // Applies the frame-rate rule (GIF keeps at most 24, MP4 and MOV at
    // least 30, else none) and writes the three export keys, also for an
    // equal value.
    void setSettings(const ExportSettings& settings);
    // The frame-rate rule on its own.
    static ExportSettings withFrameRateRule(ExportSettings settings);
    // The export choice stored in `store`, fallbacks applied, the frame-rate rule too.
    static ExportSettings readSettings(const QSettings& store);

    Job* exportJob() const { return m_jobs->exportJob(); }
    Job* transcribeJob() const { return m_jobs->transcribeJob(); }
    Job* subtitleJob() const { return m_jobs->subtitleJob(); }

    const std::optional<Transcript>& transcript() const { return m_transcript; }
    // Also replaces transcriptLines.
    void setTranscript(std::optional<Transcript> transcript);
    const QList<Transcript::Line>& transcriptLines() const { return m_transcriptLines; }

    const std::vector<float>& waveform() const { return m_waveform; }

    // A locale identifier ("en-US"); writes transcript.locale, also when equal.
    const QString& transcriptLocale() const { return m_transcriptLocale; }
    void setTranscriptLocale(const QString& locale);

    // The editor's alert shows one message at a time, oldest first: a message
    // stays until it is dismissed, and later ones wait behind it rather than
    // replace it. A message already waiting is not queued twice.
    // The text of the message shown now.
    std::optional<QString> errorMessage() const;
    // The message shown now, with its kind.
    std::optional<EditorAlert> alert() const;
    // Every message not yet dismissed, the one shown first.
    const QList<EditorAlert>& alerts() const { return m_alerts; }
    // Queues a failure's message; none dismisses the message shown now.
    void setErrorMessage(std::optional<QString> message);
    // Queues a notice.
    void showNotice(const QString& text);
    // Dismisses the message shown now; the next one waiting takes its place.
    void clearErrorMessage();

    int undoVersion() const { return m_undoVersion; }
    // The transport bar's undo and redo buttons raise it after acting.
    void bumpUndoVersion();
    int buildGeneration() const { return m_buildGeneration; }
    // Whether the periodic time observer is still connected (until close()).
    bool hasTimeObserver() const { return m_timeObserver; }

    // --- Preview and playback ----------------------------------------------
    // Builds the preview of the current edit; `finished` (main thread) gets
    // true when this build was still the newest when it ended, failed or not.
    void rebuild(std::function<void(bool newest)> finished = {});
    // The view's size in device pixels; the preview is drawn no larger.
    void setPreviewViewSize(QSize pixels);
    // Film-strip times for a source duration: i × max(d / 48, 0.1) below d.
    static QList<double> filmStripTimes(double sourceDuration);
    void loadThumbnails();
    void loadWaveform();
    void seek(double outputSeconds);
    void togglePlay();
    // Ends the use of the undo stack and of the player; twice does no harm.
    void close();
    // Whether the recording has a system or microphone track with a start time.
    bool hasAudio() const;
    static bool hasAudio(const RecordingManifest& manifest);

    // --- Edit commands -------------------------------------------------------
    // Files an undo step named `actionName` and applies `edit`. Callers commit
    // only an edit that differs from edit().
    void commit(const EditModel& edit, const QString& actionName);
    // Commits `edit` unless it equals edit().
    void commitIfChanged(const EditModel& edit, const QString& actionName);
    // Why the edit on screen is not the one in edit.json: the last save's
    // failure, none once a save succeeded. Closing the window asks first.
    const std::optional<QString>& unsavedBecause() const { return m_unsavedBecause; }
    // Writes the edit again; true when it is now saved.
    bool saveAgain();
    // Commits `change` applied to a copy of edit(), when it changes anything:
    // an unchanged edit leaves no undo step, no save and no rebuild.
    void commitChange(const std::function<void(EditModel&)>& change, const QString& actionName);
    void splitAtPlayhead();
    void deleteSelection();
    bool canDelete() const;
    // The selected clip's speed, else the one speed of all clips, else none.
    std::optional<double> currentSpeed() const;
    void setSpeed(double speed, bool allClips);
    void addZoom(double atOutput);
    void selectZoom(const QUuid& id);
    std::optional<ZoomSegment> zoom(const QUuid& id) const;
    void setZoomScale(double scale, const QString& actionName);
    void setZoomFollowsPointer(bool follows, const QString& actionName);
    void setZoomFocus(NormalizedPoint focus, const QString& actionName);
    void setBackground(const Background& background, const QString& actionName);

    // --- Imports (see EditorImports) ---------------------------------------------
    EditorImports& imports() const { return *m_imports; }
    void importFile(const QString& path, const QString& folder,
        std::function<void(std::optional<QString> relativePath, QString error)> done)
    {
        m_imports->importFile(path, folder, std::move(done));
    }
    static QString freeImportName(const QString& folder, const QString& fileName)
    {
        return EditorImports::freeImportName(folder, fileName);
    }
    static QString importFileNow(const QString& bundlePath, const QString& path, const QString& folder)
    {
        return EditorImports::importFileNow(bundlePath, path, folder);
    }
    void setBackgroundImage(const QString& path) { m_imports->setBackgroundImage(path); }
    void addAudio(const QString& path, double atOutput) { m_imports->addAudio(path, atOutput); }

    // --- Jobs (see EditorJobs) -----------------------------------------------------
    EditorJobs& jobs() const { return *m_jobs; }
    void transcribe() { m_jobs->transcribe(); }
    static QString noSpeechText() { return EditorJobs::noSpeechText(); }
    void exportCaptions(Subtitles::Format format) { m_jobs->exportCaptions(format); }
    void exportMovie() { m_jobs->exportMovie(); }
    void estimateExportSize(const ExportSettings& settings, const CancellationToken& token,
        std::function<void(std::optional<double> bytes)> done)
    {
        m_jobs->estimateExportSize(settings, token, std::move(done));
    }

signals:
    void editChanged();
    void currentTimeChanged();
    void isPlayingChanged();
    void thumbnailsChanged();
    void selectedSegmentChanged();
    void selectedZoomChanged();
    void inspectorSectionChanged();
    void timelineZoomChanged();
    void settingsChanged();
    void exportJobChanged();
    void transcribeJobChanged();
    void subtitleJobChanged();
    void transcriptChanged();
    void transcriptLinesChanged();
    void waveformChanged();
    void transcriptLocaleChanged();
    // The message shown now changed, or one was queued behind it.
    void errorMessageChanged();
    void undoVersionChanged();
    void buildGenerationChanged();
    void timeObserverChanged();

private:
    class EditCommand;
    friend class EditCommand;

    void apply(const EditModel& edit);
    void setEdit(const EditModel& edit);
    void setCurrentTime(double time);
    void setIsPlaying(bool playing);
    void observeTime(double seconds);
    void writeSettings() const;
    void queueAlert(EditorAlert alert);
    QSize previewRenderSize() const;

    const QString m_bundlePath;
    const RecordingManifest m_manifest;
    std::unique_ptr<PreviewPlayer> m_player;
    const std::shared_ptr<const SceneResources> m_resources;
    QPointer<QUndoStack> m_undoStack;
    EditorServices m_services;

    EditModel m_edit;
    double m_currentTime = 0;
    bool m_isPlaying = false;
    QList<EditorThumbnail> m_thumbnails;
    std::optional<qsizetype> m_selectedSegment;
    std::optional<QUuid> m_selectedZoom;
    EditorInspector::Section m_inspectorSection = EditorInspector::Section::background;
    double m_timelineZoom = 1.0;
    ExportSettings m_settings;
    std::optional<Transcript> m_transcript;
    QList<Transcript::Line> m_transcriptLines;
    std::vector<float> m_waveform;
    QString m_transcriptLocale;
    QList<EditorAlert> m_alerts;
    std::shared_ptr<BundleLock> m_lock; // held while the model lives
    bool m_readOnly = false;
    std::optional<QString> m_unsavedBecause;
    int m_undoVersion = 0;
    int m_buildGeneration = 0;
    bool m_timeObserver = false;
    QSize m_viewSize;
    EditorJobs* m_jobs; // children of the model
    EditorImports* m_imports;
};

} // namespace orlentis
