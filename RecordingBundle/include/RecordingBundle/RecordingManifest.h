// The manifest of a recording bundle: what was recorded, how its tracks line
// up in time and whether the recording finished. Stored in the bundle as
// recovery.json while recording and project.json once stopped or recovered,
// as pretty-printed JSON with sorted keys, written atomically.
#pragma once

#include "RecordingBundle/EventsFile.h"
#include "RecordingBundle/JsonCoding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <optional>

namespace orlentis {

// A manifest file that is not valid JSON of the manifest's form: a required
// member missing, a value of the wrong type or range, a date in another form.
class ManifestDecodingError : public DecodingError {
public:
    explicit ManifestDecodingError(QString message)
        : DecodingError(std::move(message))
    {
    }
};

struct RecordingManifest {
    struct Source {
        QString kind; // "display", "window" or "area"
        std::optional<uint32_t> displayID;
        std::optional<uint32_t> windowID;
        // Global points, origin at the top-left of the main display, y down.
        QRectF captureRect;
        // Pixels of the screen track's frames.
        QSizeF pixelSize;
        double scale = 1.0;
        double primaryScreenHeight = 0.0;
        int64_t fps = 0;

        bool operator==(const Source& other) const = default;
    };

    // Something that happened to a track while recording, for the report and
    // the editor: a device that went away, media that had to be dropped.
    struct Incident {
        // Seconds into the recording (pauses not counted).
        double at = 0.0;
        // A sentence for people, e.g. "The microphone was disconnected.".
        QString what;

        bool operator==(const Incident& other) const = default;
    };

    struct Track {
        QString file;
        std::optional<double> hostStart;
        std::optional<int64_t> appended;
        std::optional<int64_t> dropped;
        std::optional<QString> error;
        // In the order they happened; stored only when there is one.
        QList<Incident> incidents {};

        bool operator==(const Track& other) const = default;
    };

    int64_t schema = 1;
    QDateTime createdAt;
    bool finished = false;
    std::optional<bool> recovered;
    Source source;
    QMap<QString, Track> tracks;
    QString events = EventsFile::fileName;
    std::optional<bool> showsPointer;
    std::optional<bool> mirrorsCamera;
    // Why the recording stopped when the user did not stop it, as the user is
    // told it ("Recording stopped: the disk is full."); absent after a Stop.
    std::optional<QString> stopReason;

    bool operator==(const RecordingManifest& other) const = default;

    inline static const QString projectFile = QStringLiteral("project.json");
    inline static const QString recoveryFile = QStringLiteral("recovery.json");
    // Room the recording keeps on its disk while it runs, given back when it
    // stops so that its manifest can still be written on a disk it filled.
    inline static const QString reserveFile = QStringLiteral(".reserve");
    // The editor's edit of the recording (EditModel), beside the manifest.
    inline static const QString editFile = QStringLiteral("edit.json");

    // The bundle's project.json when that file exists (no fallback when it is
    // damaged), otherwise its recovery.json. Throws FileError (with neither
    // file, one that names the missing project.json) or ManifestDecodingError.
    static RecordingManifest read(const QString& bundle);
    // One manifest file.
    static RecordingManifest readFrom(const QString& file);
    // Encodes and replaces `file` atomically; throws FileError, or
    // EncodingError for a number that is not finite.
    void write(const QString& file) const;

    // Seconds by which `track` starts after the screen track; absent when
    // either track is missing or has no hostStart.
    std::optional<double> offset(const QString& track) const;

    // The path of a track's movie file, or of the pointer-event file, inside
    // `bundle`. Absent when the manifest holds no such track, when the name it
    // gives is not a plain file name (a path, "." or "..", or a name starting
    // with ':'), or when the entry is not a regular file inside the bundle (a
    // link out of it, a FIFO): such a file counts as missing, so a manifest can
    // never point outside its bundle nor make its reader wait.
    std::optional<QString> trackPath(const QString& bundle, const QString& track) const;
    std::optional<QString> eventsPath(const QString& bundle) const;

    QJsonObject toJson() const;
    static RecordingManifest fromJson(const QJsonObject& object);
    // UTF-8, indented, keys sorted at every level.
    QByteArray encoded() const;
    static RecordingManifest decode(const QByteArray& data);
};

} // namespace orlentis
