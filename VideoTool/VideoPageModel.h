// The state and rules of the Convert Video page: the queued files, the
// conversion settings the pickers edit, the chosen output folder, the error
// of the last failed file choice, and the Convert action.
#pragma once

#include "OrlentisCore/OutputPolicy.h"
#include "OrlentisUI/QueuedFilesModel.h"
#include "VideoOps/VideoOperation.h"

#include <QObject>
#include <QStringList>
#include <optional>

namespace orlentis {

class Job;
class JobEngine;

class VideoPageModel : public QObject {
    Q_OBJECT

public:
    // Starts with `initialFiles` as given (in order, duplicates kept) and the
    // settings MP4, H.264, Original.
    VideoPageModel(JobEngine& engine, const QStringList& initialFiles, QObject* parent = nullptr);

    JobEngine& engine() const { return m_engine; }
    const QStringList& files() const { return m_queue.files(); }
    // The queue the page shows; every queue edit goes through it.
    QueuedFilesModel& queue() { return m_queue; }
    const VideoOperation& settings() const { return m_settings; }
    const std::optional<QString>& destination() const { return m_destination; }
    const std::optional<QString>& importError() const { return m_importError; }

    // Appends each file not queued before this call, in the given order.
    void addFiles(const QStringList& files);
    // Removes every entry equal to `file`.
    void removeFile(const QString& file);

    void setFormat(VideoOperation::Format format);
    void setCodec(VideoOperation::Codec codec);
    void setResolution(VideoOperation::Resolution resolution);
    // nullopt goes back to the original's folder.
    void setDestination(const std::optional<QString>& folder);
    void setImportError(const std::optional<QString>& message);

    // "MP4, MOV and other videos supported by your computer" while empty, else "N video(s) selected".
    QString captionText() const;
    // "Convert Video" for one file, else "Convert N Videos".
    QString convertButtonTitle() const;
    bool canConvert() const { return !m_queue.isEmpty(); }
    // Where Convert would put the files now: the chosen folder, else the
    // output settings' folder when they name one, else "Same folder as the
    // original".
    QString saveToText() const;
    // Whether the row of the file at `index` is followed by a divider: every
    // row but those showing the list's last file.
    bool hasDividerAfter(qsizetype index) const;
    // "Convert N video(s) to MP4".
    QString jobTitle() const;
    // The chosen folder (falling back to ~/Downloads/Orlentis), else the
    // engine's policy as it is now.
    OutputPolicy outputPolicy() const;
    // The engine's jobs of this tool, newest first.
    QList<Job*> conversions() const;

    // Submits one batch converting the queued files one at a time with a copy
    // of the settings, then empties the queue. Returns the job; nullptr with
    // nothing queued.
    Job* convert();

signals:
    void filesChanged();
    void settingsChanged();
    void destinationChanged(); // the chosen folder or the output settings
    void importErrorChanged();
    void conversionsChanged();

private:
    void setSettings(const VideoOperation& settings);

    JobEngine& m_engine;
    QueuedFilesModel m_queue;
    VideoOperation m_settings;
    std::optional<QString> m_destination;
    std::optional<QString> m_importError;
};

} // namespace orlentis
