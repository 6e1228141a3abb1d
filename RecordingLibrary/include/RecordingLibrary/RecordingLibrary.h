// The recordings of one folder, newest first, with their thumbnails and
// durations loaded one at a time after the list is shown, and moving a
// recording to the Trash as a job (a copy across two mounts of one disk can
// take long; the window stays responsive and the job list shows how far it
// got). Lives on the main thread; keeps nothing on disk.
#pragma once

#include "OrlentisCore/MainTask.h"
#include "RecordingLibrary/RecordingInspections.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace orlentis {

class Job;
class JobEngine;

class RecordingLibrary : public QObject {
    Q_OBJECT

public:
    struct Item {
        QString bundlePath;
        QString name; // the folder's name without ".orrec"
        QDateTime date; // invalid: unknown, sorts last
        bool edited = false;
        // Why the bundle cannot be opened (its manifest is missing or
        // unreadable); absent for a readable recording.
        std::optional<QString> problem;
        // It ended before its first picture of the screen
        // (RecordingTracks::hasNoPicture): it opens, without a picture.
        bool noPicture = false;

        bool operator==(const Item& other) const = default;
    };

    // Why a bundle must stay where it is (being recorded, open in an editor),
    // as the end of a sentence; absent when it may go.
    using InUseCheck = std::function<std::optional<QString>(const QString& bundle)>;

    explicit RecordingLibrary(QString directory,
        std::shared_ptr<RecordingInspections> inspections = RecordingInspections::system(), QObject* parent = nullptr);

    const QString& directory() const { return m_directory; }
    const QList<Item>& items() const { return m_items; }
    // What the last listing left out, as a sentence; empty when nothing.
    QString leftOutNote() const;
    const QHash<QString, QImage>& thumbnails() const { return m_thumbnails; }
    const QHash<QString, double>& durations() const { return m_durations; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);
    void setInUseCheck(InUseCheck check) { m_inUse = std::move(check); }
    // The engine moves to the Trash run in; the shared one unless told.
    void setJobEngine(JobEngine* engine) { m_engine = engine; }
    // The tool the library's jobs are listed under: the screen recorder.
    static const QString jobToolID; // "video.record-screen"

    // Lists the folder again, then loads the thumbnails (and with them the
    // durations) still missing, one readable bundle at a time.
    MainTask reload();
    // True when the bundle must stay where it is (being recorded, open in an
    // editor); errorMessage then says why. Asked before the user is asked
    // to confirm, so nobody confirms a move that cannot happen.
    bool refusesToMove(const Item& item);
    // Starts moving the bundle to the Trash as a job and returns it; when it
    // succeeds the bundle leaves the list, when it fails errorMessage says
    // why (an export still reading it keeps it here too). Null when it is
    // refused at once (errorMessage says why) or is already on its way.
    Job* moveToTrash(const Item& item);
    // The running move of `bundle` to the Trash, or null.
    Job* trashJob(const QString& bundle) const;

    struct Listing {
        QList<Item> items;
        // Bundles whose names are not text: no path can open them.
        qsizetype leftOut = 0;
    };
    // The bundles of `directory` (extension "orrec" exactly, hidden entries
    // skipped), newest first; an unreadable folder lists nothing.
    static Listing list(const QString& directory);
    // Whether a recording's name answers a search: it contains the text,
    // ignoring case; an empty search matches everything.
    static bool matches(const QString& name, const QString& search);

signals:
    // The items or the note of what was left out changed.
    void itemsChanged();
    void thumbnailChanged(const QString& bundle);
    void durationChanged(const QString& bundle);
    void errorMessageChanged();
    // A move to the Trash started or ended.
    void trashJobsChanged();

private:
    QString m_directory;
    std::shared_ptr<RecordingInspections> m_inspections;
    QList<Item> m_items;
    qsizetype m_leftOut = 0;
    QHash<QString, QImage> m_thumbnails;
    QHash<QString, double> m_durations;
    std::optional<QString> m_errorMessage;
    InUseCheck m_inUse;
    JobEngine* m_engine = nullptr;
    QHash<QString, QPointer<Job>> m_trashJobs;
};

} // namespace orlentis
