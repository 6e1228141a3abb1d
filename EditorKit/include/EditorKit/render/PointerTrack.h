// The pointer of a recording as three time series in the screen track's time
// and pixels (origin top-left, y down): positions, cursor shapes and clicks,
// read from the bundle's events.jsonl; and the questions the render scene asks
// of them for every frame. Immutable once built. In a recording of one
// window whose events file says where the window lay, each position is
// placed against the window's place at its moment (so a position also
// changes when the window moves under a still pointer); otherwise against
// where the capture started.
#pragma once

#include "RecordingBundle/OpenedRecording.h"

#include <QList>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <optional>

namespace orlentis {

class PointerTrack {
public:
    struct Shape {
        QString id; // the cursor picture's identifier and file name without ".png"
        QPointF hotSpot; // points from the picture's top-left corner
        QSizeF size; // points

        bool operator==(const Shape&) const = default;
    };

    struct Sample {
        QPointF position;
        std::optional<Shape> shape; // absent when the recording has no cursor events
    };

    struct Click {
        double time = 0;
        QPointF position;

        bool operator==(const Click&) const = default;
    };

    // One decoded line of events.jsonl.
    struct Event {
        double t = 0;
        QString type;
        std::optional<double> x, y, hx, hy, w, h;
        std::optional<QString> id;
    };

    // At 120 positions a second the recorder writes about 26 MB an hour of
    // constant movement: a larger events file is refused unread, with a
    // problem() saying so.
    static constexpr qint64 maximumFileSize = 250000000;

    PointerTrack() = default;
    // Reads the bundle's events file; a missing, unreadable or oversized file
    // gives an empty track.
    explicit PointerTrack(const OpenedRecording& recording);
    // The track of already decoded events (file order), for the manifest's geometry.
    PointerTrack(const QList<Event>& events, const RecordingManifest& manifest);

    // The events of an events file's contents: one JSON object per line;
    // lines that do not decode (a line torn by a crash) are skipped.
    static QList<Event> decodeEvents(const QByteArray& contents);

    std::optional<Sample> sample(double t) const;
    // The mean of nine positions from t back to t − window; with a window of
    // 0.001 s or less, the position at t.
    std::optional<QPointF> smoothedPosition(double t, double window) const;
    // Seconds since the last move at or before t.
    std::optional<double> idleTime(double t) const;
    // The latest click at or before t that is younger than `within` seconds.
    std::optional<Click> recentClick(double t, double within) const;

    QList<double> clicks() const;
    QSet<QString> shapeIDs() const;
    double scale() const { return m_scale; }
    const QList<Click>& clickEvents() const { return m_clickEvents; }
    const QList<double>& moveTimes() const { return m_moveTimes; }
    const QList<QPointF>& movePositions() const { return m_movePositions; }
    const QList<double>& shapeTimes() const { return m_shapeTimes; }
    const QList<Shape>& shapeValues() const { return m_shapeValues; }
    // Why the events file was not read, for the user; empty when it was (or
    // when there is none).
    const QString& problem() const { return m_problem; }

private:
    class Builder;

    QPointF positionAt(double t) const;

    QList<double> m_moveTimes;
    QList<QPointF> m_movePositions;
    QList<double> m_shapeTimes;
    QList<Shape> m_shapeValues;
    QList<Click> m_clickEvents;
    QList<double> m_clickTimes;
    double m_scale = 1;
    QString m_problem;
};

} // namespace orlentis
