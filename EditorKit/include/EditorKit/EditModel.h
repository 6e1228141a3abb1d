// The edit document of a recording bundle (edit.json): which pieces of the
// recording are kept and at what speed, how pointer, background, camera bubble
// and captions look, muted stretches, added sounds and zooms. A plain value;
// the editor changes copies of it and saves each change. Times are source
// seconds (the screen track's own time); output time is the edited time.
#pragma once

#include "EditorKit/Background.h"
#include "EditorKit/Geometry.h"
#include "EditorKit/ZoomSegment.h"

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace orlentis {

// A stretch of source time; a kept segment or a muted range (speed 1).
struct SourceRange {
    double start = 0;
    double end = 0;
    double speed = 1; // 2 plays twice as fast

    // The speeds that editing allows.
    static constexpr ClosedRange speedRange {0.25, 4};

    SourceRange() = default;
    SourceRange(double start, double end, double speed)
        : start(start)
        , end(end)
        , speed(speed)
    {
    }

    double duration() const { return end - start; }
    // A speed of 0.01 or less counts as 0.01.
    double outputDuration() const;

    // `speed` moved into speedRange (1 when it is not a number), as a
    // document read from a file holds it.
    static double sanitizedSpeed(double speed);

    bool operator==(const SourceRange&) const = default;

    // `speed` is written only when it is not exactly 1.
    QJsonObject toJson() const;
    static SourceRange fromJson(const QJsonObject& object); // throws DecodingError
};

size_t qHash(const SourceRange& range, size_t seed = 0);

struct CameraLayout {
    enum class Position { topLeft,
        topRight,
        bottomLeft,
        bottomRight,
        custom };

    bool visible = true;
    double size = 0.25; // side as a fraction of the canvas's shorter side (above 1 counts as 1)
    double roundness = 0.2;
    bool mirror = true;
    Position position = Position::bottomRight;
    NormalizedPoint center {0.85, 0.8}; // for custom: x from the left, y from the top
    bool hideWhenZoomed = true;

    CameraLayout() = default;
    CameraLayout(bool visible, double size, double roundness, bool mirror, Position position,
        NormalizedPoint center, bool hideWhenZoomed);

    bool operator==(const CameraLayout&) const = default;

    // The bubble's square in a canvas, origin bottom-left, y upward.
    QRectF rect(const QSizeF& canvas) const;

    QJsonObject toJson() const;
    static CameraLayout fromJson(const QJsonObject& object); // every key optional
};

size_t qHash(const CameraLayout& camera, size_t seed = 0);

QString rawValue(CameraLayout::Position position);

// An added sound (music or narration).
struct AudioClip {
    QUuid id;
    QString file; // relative to the bundle folder, "audio/<name>"
    QString name;
    double start = 0; // source seconds
    double duration = 0;
    double volume = 1;

    AudioClip() = default;
    AudioClip(QUuid id, QString file, QString name, double start, double duration, double volume);

    bool operator==(const AudioClip&) const = default;

    QJsonObject toJson() const;
    static AudioClip fromJson(const QJsonObject& object);
};

size_t qHash(const AudioClip& clip, size_t seed = 0);

struct AudioEdit {
    double volume = 1; // gain of the recording's own sound
    QList<SourceRange> mutes; // sorted by start, without overlaps
    QList<AudioClip> clips;

    AudioEdit() = default;
    AudioEdit(double volume, QList<SourceRange> mutes, QList<AudioClip> clips);

    bool operator==(const AudioEdit&) const = default;

    // Adds a muted stretch, merged with every mute it overlaps or touches;
    // 0.01 seconds or less changes nothing.
    void mute(const SourceRange& range);

    QJsonObject toJson() const;
    static AudioEdit fromJson(const QJsonObject& object); // all three keys required
};

size_t qHash(const AudioEdit& audio, size_t seed = 0);

struct CaptionStyle {
    bool enabled = true;
    double scale = 1;

    CaptionStyle() = default;
    CaptionStyle(bool enabled, double scale)
        : enabled(enabled)
        , scale(scale)
    {
    }

    bool operator==(const CaptionStyle&) const = default;

    QJsonObject toJson() const;
    static CaptionStyle fromJson(const QJsonObject& object); // both keys required
};

size_t qHash(const CaptionStyle& captions, size_t seed = 0);

struct EditModel {
    struct PointerStyle {
        enum class ClickEffect { none,
            ripple,
            highlight };

        // The drawn position is smoothed over smoothing × maxSmoothingWindow seconds.
        static constexpr double maxSmoothingWindow = 0.25;
        // With hideWhenIdle, the pointer starts fading after resting this long…
        static constexpr double idleDelay = 1.5;
        // …and the fade lasts this long.
        static constexpr double idleFade = 0.3;

        bool visible = true;
        double scale = 1;
        double smoothing = 0.4;
        ClickEffect clickEffect = ClickEffect::ripple;
        bool hideWhenIdle = false;

        PointerStyle() = default;
        PointerStyle(bool visible, double scale, double smoothing, ClickEffect clickEffect, bool hideWhenIdle);

        bool operator==(const PointerStyle&) const = default;

        QJsonObject toJson() const;
        static PointerStyle fromJson(const QJsonObject& object); // every key optional
    };

    // Far beyond any real edit: a file with more, or larger, is refused as
    // unreadable before the editor builds a view of every entry.
    static constexpr qsizetype maximumSegments = 10000; // and muted stretches
    static constexpr qsizetype maximumZooms = 1000; // and added sounds
    static constexpr qint64 maximumFileSize = 16000000;
    // The shortest piece that splitting and trimming may leave, seconds.
    static constexpr double minimumSegment = 0.1;

    qint64 schema = 1;
    double sourceDuration = 0;
    QList<SourceRange> segments; // in playing order; the time between two is cut
    PointerStyle pointer;
    Background background;
    CameraLayout camera;
    AudioEdit audio;
    CaptionStyle captions;
    QList<ZoomSegment> zooms; // sorted by start

    EditModel() = default;
    // A new edit: one segment over the whole recording and every default.
    EditModel(double sourceDuration, bool showsPointer, Background background);

    bool operator==(const EditModel&) const = default;

    QSizeF canvasSize(const QSizeF& source) const { return background.canvasSize(source); }
    // The files the edit shows or plays besides the recording, as it names
    // them: its background picture and its added sounds (what a keeper of
    // the bundle is asked to hold while the edit is shown or exported).
    QStringList files() const;

    // --- The file -------------------------------------------------------
    QJsonObject toJson() const;
    // Throws DecodingError, also for lists longer than the maximums above.
    // Segment speeds outside speedRange are clamped into it, so that a
    // hand-edited file cannot stall or reverse time.
    static EditModel fromJson(const QJsonObject& object);
    // Throws DecodingError, also for more than maximumFileSize bytes.
    static EditModel decode(const QByteArray& data);
    // Throws EncodingError (a number that is not finite).
    QByteArray encode() const;

    // The bundle's edit.json, or nothing when it is missing or unreadable.
    static std::optional<EditModel> load(const QString& bundle);
    // The bundle's edit.json, its size checked before it is read. Throws
    // FileError or DecodingError.
    static EditModel read(const QString& bundle);
    // Writes the bundle's edit.json atomically. Throws EncodingError or FileError;
    // on failure the previous file is left as it was.
    void save(const QString& bundle) const;

    // --- Time mapping ---------------------------------------------------
    double outputDuration() const;
    QList<double> outputStarts() const;
    // Nothing when the source time lies in a cut.
    std::optional<double> outputTime(double source) const;
    // A time in a cut maps to the start of the next kept segment, after the
    // last segment to the output duration.
    double outputTimeOrNext(double source) const;
    // Nothing only without segments.
    std::optional<qsizetype> segmentIndex(double output) const;
    double sourceTime(double output) const;
    // The speed of the segment holding a source time, 1 outside all segments.
    double speed(double source) const;
    // Where a source stretch plays: one range per segment it overlaps.
    QList<ClosedRange> outputRanges(const SourceRange& range) const;
    // The source stretches (speed 1) playing between two output times, given in either order.
    QList<SourceRange> sourceRanges(double fromOutput, double toOutput) const;

    // --- Cut editing (never fails; out-of-range indices change nothing) --
    bool split(double output);
    void setSpeed(double speed, qsizetype segment);
    bool removeSegment(qsizetype index);
    void setStart(double source, qsizetype segment);
    void setEnd(double source, qsizetype segment);
    void mute(double fromOutput, double toOutput);

    // --- Zooms ------------------------------------------------------------
    std::optional<qsizetype> zoomIndex(const QUuid& id) const;
    // Adds a follow-pointer zoom; nothing when there is no room.
    std::optional<QUuid> addZoom(double source, double length, double scale);
    void setZoomRange(const QUuid& id, double start, double end);
    void moveZoom(const QUuid& id, double by);
    void removeZoom(const QUuid& id);

private:
    struct Position {
        qsizetype index;
        double outputStart;
    };
    // The segment playing at an output time and where it starts.
    std::optional<Position> locate(double atOutput) const;
    ClosedRange zoomBounds(qsizetype index) const;
};

size_t qHash(const EditModel::PointerStyle& pointer, size_t seed = 0);
size_t qHash(const EditModel& edit, size_t seed = 0);

QList<EditModel::PointerStyle::ClickEffect> allClickEffects();
QString rawValue(EditModel::PointerStyle::ClickEffect effect);
QString title(EditModel::PointerStyle::ClickEffect effect);

} // namespace orlentis
