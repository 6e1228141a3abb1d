// The editor model's fields, settings and preview (see EditorModel.h).
#include "EditorUI/EditorModel.h"
#include "EditorUI/presets/SharedPresets.h"

#include "OrlentisCore/Error.h"
#include "OrlentisCore/MainThread.h"
#include "OrlentisCore/WorkerPool.h"

#include <QFileInfo>
#include <QLocale>
#include <QUndoStack>
#include <algorithm>
#include <cmath>

namespace orlentis {

// Holds the state of one editor window and keeps its preview in step with it. Setters store a
// value and signal only on a real change, while slow work (preview builds, thumbnails, waveform)
// goes out with copies of what it needs and returns through the main thread, where a weak pointer
// drops results for a model that is gone. Preview builds are numbered, so a late one cannot
// replace a newer one. The export choices and transcript language also go to the settings store.
// Closing gives up the hold on the bundle's files before the cleanup that looks at such holds.
const QString EditorModel::formatKey = QStringLiteral("export.format");
const QString EditorModel::sizeKey = QStringLiteral("export.size");
const QString EditorModel::fpsKey = QStringLiteral("export.fps");
const QString EditorModel::localeKey = QStringLiteral("transcript.locale");
const QString EditorModel::jobToolID = QStringLiteral("video.record-screen");

namespace {

// The user's language as a locale identifier ("en-US").
QString currentLocaleID()
{
    // QLocale joins language and country with an underscore, so "de_DE" becomes "de-DE" here.
    return QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-'));
}

} // namespace

// Afterwards neither the resources nor the settings store is null: missing ones are replaced by an
// empty set and a default QSettings. Other methods, and the preview build, dereference both
// without a check.
EditorModel::EditorModel(OpenedRecording recording, EditModel edit, std::shared_ptr<const SceneResources> resources,
    QUndoStack* undoStack, EditorServices services, QObject* parent)
    : QObject(parent)
    , m_recording(std::move(recording))
    , m_resources(resources ? std::move(resources) : std::make_shared<const SceneResources>())
    , m_undoStack(undoStack)
    , m_services(std::move(services))
    , m_edit(std::move(edit))
    , m_commands(new EditorCommands(*this))
    , m_alerts(new EditorAlerts(this))
    , m_jobs(new EditorJobs(*this))
    , m_imports(new EditorImports(*this))
{
    // A service set without a sound output gives the player a null one.
    m_player = std::make_unique<PreviewPlayer>(m_services.soundOutput ? m_services.soundOutput() : nullptr);
    if (!m_services.settings)
        m_services.settings = std::make_shared<QSettings>();
    // Needs the store settled just above. The language is read from it too, and an empty entry
    // falls back to the user's own.
    m_settings = readSettings(*m_services.settings);
    const QString locale = m_services.settings->value(localeKey).toString();
    m_transcriptLocale = locale.isEmpty() ? currentLocaleID() : locale;
    m_transcript = Transcript::load(m_recording.bundle);
    m_transcriptLines = m_transcript ? m_transcript->lines() : QList<Transcript::Line>();
    connect(m_player.get(), &PreviewPlayer::timeChanged, this, &EditorModel::observeTime);
    connect(m_player.get(), &PreviewPlayer::failed, this,
        [this](const QString& message, const QString& details) { m_alerts->showFailure(Error(message, details)); });
    // Tells close() that there is a connection to undo, so that a second close does not disconnect
    // again.
    m_timeObserver = true;
    holdFiles();
}

EditorModel::~EditorModel()
{
    // A model dropped without an explicit close() still gives up its hold and stops its player.
    // After an earlier close() the steps run again, with the time observer already off.
    close();
}

QString EditorModel::readOnlyNotice()
{
    return tr("This recording is open elsewhere, in another Orlentis, so it opens here read-only: nothing can be "
              "changed in this window. To edit it here, close it there, then open it here again.");
}

bool EditorModel::refusedAsReadOnly()
{
    // The notice appears at each refused attempt, not just the first. Callers stop when this
    // returns true, as the transcription job does before it would write into the bundle.
    if (m_readOnly)
        m_alerts->showNotice(readOnlyNotice());
    return m_readOnly;
}

QString EditorModel::bundleName() const
{
    // Only the last suffix goes: a bundle called "Talk 1.2.bundle" is shown as "Talk 1.2".
    return QFileInfo(m_recording.bundle).completeBaseName();
}

// --- Observable fields --------------------------------------------------------

void EditorModel::setEdit(const EditModel& edit)
{
    if (m_edit == edit)
        return;
    m_edit = edit;
    // The hold follows the new edit before the signal goes out, so whoever reacts to the change
    // finds its files already held.
    holdFiles();
    emit editChanged();
}

// Tells the bundle's keeper which files this window's edit uses. A file in both the old and the
// new edit is held without a gap, which releasing first would not give.
void EditorModel::holdFiles()
{
    // Also with no file: the recording itself does not go to the Trash
    // while a window shows it.
    const QStringList files = m_edit.files();
    // The list alone is not enough: with no hold yet, an edit without files would match the empty
    // list and never get one.
    if (m_hold && files == m_heldFiles)
        return;
    // The new hold is taken before the old one goes.
    m_hold = BundleKeeper(bundlePath()).hold(BundleKeeper::Holder::editor, files);
    m_heldFiles = files;
}

// Only records and announces the time; the player does not move. Use seek() to move both.
void EditorModel::setCurrentTime(double time)
{
    if (m_currentTime == time)
        return;
    m_currentTime = time;
    emit currentTimeChanged();
}

// Likewise a record of the player's state: it neither starts nor pauses playback.
void EditorModel::setIsPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}

// A segment and a zoom are not left selected together: choosing one clears the other. Passing no
// index clears only the segment and leaves a selected zoom alone.
void EditorModel::setSelectedSegment(std::optional<qsizetype> index)
{
    if (m_selectedSegment != index) {
        m_selectedSegment = index;
        emit selectedSegmentChanged();
    }
    if (m_selectedSegment && m_selectedZoom) {
        m_selectedZoom.reset();
        emit selectedZoomChanged();
    }
}

// The mirror of setSelectedSegment(), with the same rule from the zoom's side. Both clear the
// other field directly instead of calling its setter.
void EditorModel::setSelectedZoom(std::optional<QUuid> id)
{
    if (m_selectedZoom != id) {
        m_selectedZoom = id;
        emit selectedZoomChanged();
    }
    if (m_selectedZoom && m_selectedSegment) {
        m_selectedSegment.reset();
        emit selectedSegmentChanged();
    }
}

void EditorModel::setInspectorSection(EditorInspector::Section section)
{
    if (m_inspectorSection == section)
        return;
    m_inspectorSection = section;
    emit inspectorSectionChanged();
}

void EditorModel::setTimelineZoom(double zoom)
{
    if (m_timelineZoom == zoom)
        return;
    m_timelineZoom = zoom;
    emit timelineZoomChanged();
}

// Drops a frame rate that does not suit the format, leaving no explicit choice. A GIF keeps at
// most 24 and a movie at least 30, so switching a movie at 60 to GIF clears the 60, while a GIF at
// 15 keeps it until the format becomes a movie.
ExportSettings EditorModel::withFrameRateRule(ExportSettings settings)
{
    if (settings.fps) {
        const bool gif = settings.format == ExportSettings::Format::gif;
        if ((gif && *settings.fps > 24) || (!gif && *settings.fps < 30))
            settings.fps.reset();
    }
    return settings;
}

ExportSettings EditorModel::readSettings(const QSettings& store)
{
    // Starts from the initial settings and replaces only what the store holds in a recognized
    // form, so a missing or unknown entry leaves the initial choice.
    ExportSettings settings = ExportSettings::initial();
    if (const auto format = exportFormatFromRawValue(store.value(formatKey).toString()))
        settings.format = *format;
    if (const auto size = exportSizeFromRawValue(store.value(sizeKey).toString()))
        settings.size = *size;
    bool ok = false;
    const int fps = store.value(fpsKey).toInt(&ok);
    // writeSettings() stores 0 for "no choice", and a missing entry fails the conversion; both
    // leave the initial rate in place.
    if (ok && fps >= 1)
        settings.fps = fps;
    // A stored choice the exporter would not take (GIF at 60) never reaches it.
    return withFrameRateRule(settings);
}

void EditorModel::setSettings(const ExportSettings& settings)
{
    // The rule comes before the comparison, so asking for a rate that is dropped anyway does not
    // signal a change if the result equals the current settings.
    const ExportSettings ruled = withFrameRateRule(settings);
    if (m_settings != ruled) {
        m_settings = ruled;
        emit settingsChanged();
    }
    // Written even when nothing changed, so the store ends up with the settings in use.
    writeSettings();
}

void EditorModel::writeSettings() const
{
    QSettings& store = *m_services.settings;
    store.setValue(formatKey, rawValue(m_settings.format));
    store.setValue(sizeKey, rawValue(m_settings.size));
    store.setValue(fpsKey, m_settings.fps.value_or(0));
}

void EditorModel::setTranscript(std::optional<Transcript> transcript)
{
    // Compared before the move, which gives the argument's contents away.
    const bool changed = m_transcript != transcript;
    m_transcript = std::move(transcript);
    if (changed)
        emit transcriptChanged();
    m_transcriptLines = m_transcript ? m_transcript->lines() : QList<Transcript::Line>();
}

void EditorModel::setTranscriptLocale(const QString& locale)
{
    if (m_transcriptLocale != locale) {
        m_transcriptLocale = locale;
        emit transcriptLocaleChanged();
    }
    // Stored also when unchanged. A language taken from a preset at opening goes through here as
    // well and so becomes the remembered one.
    m_services.settings->setValue(localeKey, m_transcriptLocale);
}

void EditorModel::bumpUndoVersion()
{
    ++m_undoVersion;
    emit undoVersionChanged();
}

// --- Preview and playback ------------------------------------------------------

void EditorModel::setPreviewViewSize(QSize pixels)
{
    // The drawn size is compared, not the view's: once the short side has reached its cap, a
    // larger view of the same canvas needs no new build. Without a current item there is no
    // picture to redraw.
    const QSize before = previewRenderSize();
    m_viewSize = pixels;
    // A new size needs pictures drawn for it; the playhead stays where it is.
    if (previewRenderSize() != before && m_player->currentItem())
        rebuild();
}

QSize EditorModel::previewRenderSize() const
{
    const QSizeF canvas = m_edit.canvasSize(m_recording.manifest.source.pixelSize);
    double shortSide = previewShortSide;
    // Drawing at the view's own size spares scaling each picture afterwards.
    if (m_viewSize.isValid() && canvas.width() > 0 && canvas.height() > 0) {
        // The smaller ratio fits the whole canvas into the view. A 1920 by 1080 canvas in a 960 by
        // 600 view gives min(0.5, 0.56) = 0.5, so a short side of 540 unless the cap is lower. The
        // floor of 2 keeps a collapsed view from asking for an empty picture.
        const double fit = std::min(m_viewSize.width() / canvas.width(), m_viewSize.height() / canvas.height());
        shortSide = std::min(shortSide, std::max(2.0, std::min(canvas.width(), canvas.height()) * fit));
    }
    return EditTimeline::renderSize(canvas, shortSide);
}

// Builds the preview from a snapshot of the present state. The callback gets true only if no later
// rebuild began meanwhile: if builds 4 and 5 overlap, the result of 4 leaves the player alone and
// reports false. If the model is gone, the callback is dropped uncalled, so anything that must
// happen then has to hang on its destruction, as the transcription job's signal does.
void EditorModel::rebuild(std::function<void(bool newest)> finished)
{
    const int generation = ++m_buildGeneration;
    emit buildGenerationChanged();
    PreviewBuildRequest request {m_recording, m_edit, previewRenderSize(), m_resources, m_transcript};
    QPointer<EditorModel> self(this);
    auto done = [self, generation, finished = std::move(finished)](PreviewBuildResult result) mutable {
        postToMainThread([self, generation, finished = std::move(finished), result = std::move(result)] {
            if (!self)
                return;
            const bool newest = self->m_buildGeneration == generation;
            if (newest) {
                // A failed build leaves the item the player already has and reports the error
                // instead.
                if (result.timeline)
                    self->m_player->replaceCurrentItem(result.timeline);
                // A recording with no picture and nothing else has no
                // preview: its notice said why when it opened.
                else if (!self->m_hasNoPicture || self->m_recordedLength)
                    self->m_alerts->setErrorMessage(result.errorMessage);
            }
            // Runs after the player has its new item, which the loader's callback relies on when
            // it rewinds.
            if (finished)
                finished(newest);
        });
    };
    m_services.build(std::move(request), std::move(done));
}

// Times from 0 up to, but not including, the end. With a step of 2 seconds, a source of 5 gives 0,
// 2 and 4. A zero, negative, NaN or infinite duration gives none; an infinite one would otherwise
// never end the loop.
QList<double> EditorModel::filmStripTimes(double sourceDuration)
{
    QList<double> times;
    if (!(sourceDuration > 0) || !std::isfinite(sourceDuration))
        return times;
    const double step = std::max(sourceDuration / filmStripCount, filmStripMinimumStep);
    for (int i = 0;; ++i) {
        // Multiplied rather than summed, so rounding errors do not add up along the strip.
        const double time = i * step;
        if (time >= sourceDuration)
            break;
        times.append(time);
    }
    return times;
}

void EditorModel::loadThumbnails()
{
    if (!m_services.thumbnails)
        return;
    QPointer<EditorModel> self(this);
    WorkerPool::shared().start(
        [self, thumbnails = m_services.thumbnails, recording = m_recording,
            times = filmStripTimes(m_edit.sourceDuration)] {
            // Runs on a worker with copies only; the model is touched again after the hop to the
            // main thread.
            QList<EditorThumbnail> pictures = thumbnails(recording, times);
            std::stable_sort(pictures.begin(), pictures.end(),
                [](const EditorThumbnail& a, const EditorThumbnail& b) { return a.time < b.time; });
            postToMainThread([self, pictures = std::move(pictures)] {
                if (!self)
                    return;
                self->m_thumbnails = pictures;
                emit self->thumbnailsChanged();
            });
        });
}

void EditorModel::loadWaveform()
{
    if (!m_services.waveform)
        return;
    QPointer<EditorModel> self(this);
    WorkerPool::shared().start([self, waveform = m_services.waveform, recording = m_recording,
                                   duration = m_edit.sourceDuration] {
        std::vector<float> peaks = waveform(recording, duration, waveformBucket);
        postToMainThread([self, peaks = std::move(peaks)] {
            // Equal peaks are not announced again, which spares a needless redraw.
            if (!self || self->m_waveform == peaks)
                return;
            self->m_waveform = peaks;
            emit self->waveformChanged();
        });
    });
}

void EditorModel::observeTime(double seconds)
{
    setCurrentTime(seconds);
    // Taken from the player at each report, so a stop it made by itself is noticed too.
    setIsPlaying(m_player->rate() != 0);
}

void EditorModel::seek(double outputSeconds)
{
    // Clamped to the edit's output: in one of 10 seconds, 12 becomes 10 and -1 becomes 0.
    const double t = std::min(m_edit.outputDuration(), std::max(outputSeconds, 0.0));
    setCurrentTime(t);
    m_player->seek(t);
}

void EditorModel::togglePlay()
{
    if (m_player->rate() != 0) {
        m_player->pause();
    } else {
        // At or near the end there is nothing left to play, so playback starts over.
        if (m_currentTime >= m_edit.outputDuration() - endMargin)
            seek(0);
        m_player->play();
    }
    // Read back from the player, so the flag tells what it does rather than what was asked.
    setIsPlaying(m_player->rate() != 0);
}

void EditorModel::close()
{
    // Undo steps can bring back replaced files, so the history goes before the cleanup below.
    if (m_undoStack)
        m_undoStack->clear();
    // This window no longer shows its edit.
    m_hold.reset();
    m_heldFiles.clear();
    // With the undo history gone, pictures and sounds chosen and replaced
    // meanwhile may go: the bundle's keeper removes those that nothing still
    // holds (the edit as saved, an edit set aside, a saved preset, an export
    // that runs on, another window). Only when the saved edit reads: a
    // missing or damaged one cannot say what it needs.
    if (!m_readOnly && m_lock && EditModel::load(bundlePath())) {
        // Pictures that stored presets point to are handed to the keeper, so that it spares them
        // although this edit may not use them.
        QStringList presetImages;
        // As stored now: another running Orlentis may have saved one since.
        for (const Preset<Background>& preset : backgroundPresets().storedPresets()) {
            if (preset.value.fill.kind == Background::Fill::Kind::image)
                presetImages.append(preset.value.fill.path);
        }
        BundleKeeper(bundlePath()).removeUnheld(presetImages);
    }
    m_player->pause();
    if (m_timeObserver) {
        disconnect(m_player.get(), &PreviewPlayer::timeChanged, this, &EditorModel::observeTime);
        m_timeObserver = false;
    }
}

bool EditorModel::hasAudio(const RecordingManifest& manifest)
{
    for (const QString& name : {QStringLiteral("system"), QStringLiteral("mic")}) {
        const auto track = manifest.tracks.constFind(name);
        // A track that is listed but has no start time does not count as sound.
        if (track != manifest.tracks.constEnd() && track->hostStart)
            return true;
    }
    return false;
}

bool EditorModel::hasAudio() const
{
    return hasAudio(m_recording.manifest);
}

} // namespace orlentis
