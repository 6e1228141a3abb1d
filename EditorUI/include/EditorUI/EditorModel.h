// The editor's state for one open recording bundle, on the main thread: the
// manifest, the edit being worked on, the preview player and its playhead,
// the selections, the inspector section and timeline zoom, the export choice
// and transcript language (kept in the settings store), the transcript,
// film strip and waveform. Its parts are reached through it: the commands
// that change the edit (EditorCommands), the messages of the editor's alert
// (EditorAlerts), its jobs (EditorJobs) and the files it imports into the
// bundle (EditorImports). EditorLoader makes it. Every view and panel of an
// editor window reads and changes this one model; every change of the edit
// goes through commands().commit(), which files an undo step on the window's
// QUndoStack, saves edit.json and rebuilds the preview.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/Transcript.h"
#include "EditorKit/export/ExportSettings.h"
#include "EditorKit/render/SceneResources.h"
#include "RecordingBundle/BundleKeeper.h"
#include "RecordingBundle/RecordingManifest.h"
#include "EditorUI/EditorAlerts.h"
#include "EditorUI/EditorCommands.h"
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

    // Used by EditorLoader::load(): reads the export choice and the transcript language
    // from the settings store and the bundle's transcript.
    EditorModel(OpenedRecording recording, EditModel edit, std::shared_ptr<const SceneResources> resources,
        QUndoStack* undoStack, EditorServices services, QObject* parent = nullptr);
    ~EditorModel() override;

    // --- Constant fields ---------------------------------------------------
    const QString& bundlePath() const { return m_recording.bundle; }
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
    const RecordingManifest& manifest() const { return m_recording.manifest; }
    // How long the recording that can be played is, as its track files
    // were found on opening it; none when that was not measured.
    std::optional<double> recordedLength() const { return m_recordedLength; }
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

    const std::optional<Transcript>& transcript() const { return m_transcript; }
    // Also replaces transcriptLines.
    void setTranscript(std::optional<Transcript> transcript);
    const QList<Transcript::Line>& transcriptLines() const { return m_transcriptLines; }

    const std::vector<float>& waveform() const { return m_waveform; }

    // A locale identifier ("en-US"); writes transcript.locale, also when equal.
    const QString& transcriptLocale() const { return m_transcriptLocale; }
    void setTranscriptLocale(const QString& locale);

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
    // Ends the use of the undo stack and of the player, and lets go of what
    // the edit shows; where this window may write into the bundle, its
    // keeper then removes the pictures and sounds nothing holds any more
    // (BundleKeeper::removeUnheld). Twice does no harm.
    void close();
    // Whether the recording has a system or microphone track with a start time.
    bool hasAudio() const;
    static bool hasAudio(const RecordingManifest& manifest);

    // --- Parts ------------------------------------------------------------------
    EditorCommands& commands() const { return *m_commands; }
    EditorAlerts& alerts() const { return *m_alerts; }
    EditorJobs& jobs() const { return *m_jobs; }
    EditorImports& imports() const { return *m_imports; }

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
    void transcriptChanged();
    void waveformChanged();
    void transcriptLocaleChanged();
    void undoVersionChanged();
    void buildGenerationChanged();

private:
    // Only the commands replace the edit; the loader sets the lock, the
    // playhead and the playing state of the model it makes.
    friend class EditorCommands;
    friend class EditorLoader;

    void setEdit(const EditModel& edit);
    // Holds what the edit shows in the bundle, once more when that changed.
    void holdFiles();
    void setCurrentTime(double time);
    void setIsPlaying(bool playing);
    void observeTime(double seconds);
    void writeSettings() const;
    QSize previewRenderSize() const;

    const OpenedRecording m_recording;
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
    std::shared_ptr<BundleLock> m_lock; // held while the model lives
    // What the edit shows, held by the bundle's keeper until close(), so
    // that no other window's closing removes it.
    std::unique_ptr<BundleKeeper::Hold> m_hold;
    QStringList m_heldFiles;
    bool m_readOnly = false;
    std::optional<double> m_recordedLength;
    bool m_hasNoPicture = false; // RecordingTracks::hasNoPicture
    int m_undoVersion = 0;
    int m_buildGeneration = 0;
    bool m_timeObserver = false;
    QSize m_viewSize;
    // Children of the model.
    EditorCommands* m_commands;
    EditorAlerts* m_alerts;
    EditorJobs* m_jobs;
    EditorImports* m_imports;
};

} // namespace orlentis
