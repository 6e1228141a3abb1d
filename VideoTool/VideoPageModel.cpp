// The Convert Video page's rules (see VideoPageModel.h).
#include "VideoPageModel.h"

#include "OrlentisCore/JobEngine.h"
#include "OrlentisCore/NumberText.h"
#include "VideoTool/VideoToolModule.h"

#include <QDir>
#include <QFileInfo>

namespace orlentis {

// The queue takes the initial files before any signal is connected, so they reach no listener as a
// change; a view has to read the model once after building it. The engine is held by reference and
// must outlive the model.
VideoPageModel::VideoPageModel(JobEngine& engine, const QStringList& initialFiles, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_queue(initialFiles)
{
    connect(&m_queue, &QueuedFilesModel::filesChanged, this, &VideoPageModel::filesChanged);
    connect(&m_engine, &JobEngine::jobsChanged, this, &VideoPageModel::conversionsChanged);
    // Without a chosen folder the output settings decide where the files go.
    connect(&m_engine, &JobEngine::outputPolicyChanged, this, &VideoPageModel::destinationChanged);
}

void VideoPageModel::addFiles(const QStringList& files)
{
    m_queue.append(files);
}

void VideoPageModel::removeFile(const QString& file)
{
    m_queue.remove(file);
}

void VideoPageModel::setSettings(const VideoOperation& settings)
{
    // Stops the loop between pickers and model: a change updates the pickers, which may call a
    // setter again, and the equal value ends here without a signal.
    if (settings == m_settings)
        return;
    m_settings = settings;
    emit settingsChanged();
}

void VideoPageModel::setFormat(VideoOperation::Format format)
{
    // Edits a copy, because setSettings needs the old value intact to tell whether anything
    // changed.
    VideoOperation changed = m_settings;
    changed.format = format;
    setSettings(changed);
}

void VideoPageModel::setCodec(VideoOperation::Codec codec)
{
    VideoOperation changed = m_settings;
    changed.codec = codec;
    setSettings(changed);
}

void VideoPageModel::setResolution(VideoOperation::Resolution resolution)
{
    VideoOperation changed = m_settings;
    changed.resolution = resolution;
    setSettings(changed);
}

void VideoPageModel::setDestination(const std::optional<QString>& folder)
{
    // Two empty optionals compare equal, so a reset without a chosen folder emits nothing.
    if (folder == m_destination)
        return;
    m_destination = folder;
    emit destinationChanged();
}

void VideoPageModel::setImportError(const std::optional<QString>& message)
{
    if (message == m_importError)
        return;
    m_importError = message;
    emit importErrorChanged();
}

QString VideoPageModel::captionText() const
{
    if (m_queue.isEmpty())
        return tr("MP4, MOV and other videos supported by your computer");
    const qsizetype count = m_queue.size();
    return (count == 1 ? tr("%1 video selected") : tr("%1 videos selected")).arg(wholeText(count));
}

QString VideoPageModel::convertButtonTitle() const
{
    // Zero takes the plural form: an empty queue gives "Convert 0 Videos".
    return m_queue.size() == 1 ? tr("Convert Video") : tr("Convert %1 Videos").arg(wholeText(m_queue.size()));
}

QString VideoPageModel::saveToText() const
{
    // Read from the policy Convert hands to the job, so that the row names
    // the folder the files really go to.
    const OutputPolicy policy = outputPolicy();
    if (policy.destination.kind == OutputPolicy::Destination::Kind::folder)
        return QDir::toNativeSeparators(policy.destination.folder);
    return tr("Same folder as the original");
}

bool VideoPageModel::hasDividerAfter(qsizetype index) const
{
    // The range check comes first, so an empty list never reaches last(). Rows are compared by
    // path, not position: for a, b, a only row 1 gets a divider, since row 0 equals the last file.
    return index >= 0 && index < m_queue.size() && m_queue.files().at(index) != m_queue.files().last();
}

QString VideoPageModel::jobTitle() const
{
    const qsizetype count = m_queue.size();
    // All three places are filled in one call, so text put in for one is not searched for the
    // next. Three files and MOV give "Convert 3 videos to MOV"; one file leaves %2 empty.
    return tr("Convert %1 video%2 to %3")
        .arg(wholeText(count), count == 1 ? QString() : QStringLiteral("s"), rawValue(m_settings.format).toUpper());
}

OutputPolicy VideoPageModel::outputPolicy() const
{
    if (m_destination)
        return OutputPolicy(OutputPolicy::Destination::inFolder(*m_destination), OutputPolicy::defaultFolder());
    return m_engine.outputPolicy();
}

QList<Job*> VideoPageModel::conversions() const
{
    const QString toolID = VideoToolModule::staticManifest().id;
    QList<Job*> jobs;
    // Keeps the engine's order.
    for (Job* job : m_engine.jobs())
        if (job->toolID() == toolID)
            jobs.append(job);
    return jobs;
}

Job* VideoPageModel::convert()
{
    if (m_queue.isEmpty())
        return nullptr;
    // The job's function captures this local copy by value, so it neither sees later picker
    // changes nor needs the model to stay alive.
    const VideoOperation settings = m_settings;
    Job* job = m_engine.submitBatch<QString>(
        jobTitle(), VideoToolModule::staticManifest().id, m_queue.files(), outputPolicy(),
        1, [](const QString& file) { return QFileInfo(file).fileName(); },
        [settings](const QString& file, const JobContext& context) { return Artifacts {settings.run(file, context)}; });
    // Must follow the submission, because the title and the file list are both read from the
    // queue.
    m_queue.clear();
    return job;
}

} // namespace orlentis
