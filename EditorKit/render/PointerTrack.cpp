// Reading events.jsonl into the pointer's time series (see PointerTrack.h).
#include "EditorKit/render/PointerTrack.h"

#include "MediaKit/MediaTypes.h"
#include "OrlentisCore/ByteCount.h"
#include "OrlentisCore/RegularFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace orlentis {

namespace {

std::optional<PointerTrack::Event> decodeEvent(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue t = object.value(QLatin1String("t"));
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!t.isDouble() || !type.isString())
        return std::nullopt;
    PointerTrack::Event event;
    event.t = t.toDouble();
    event.type = type.toString();
    bool valid = true;
    const auto number = [&](const char* key, std::optional<double>& into) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return;
        if (!v.isDouble())
            valid = false;
        else
            into = v.toDouble();
    };
    number("x", event.x);
    number("y", event.y);
    number("hx", event.hx);
    number("hy", event.hy);
    number("w", event.w);
    number("h", event.h);
    const QJsonValue id = object.value(QLatin1String("id"));
    if (id.isString())
        event.id = id.toString();
    else if (!id.isUndefined() && !id.isNull())
        valid = false;
    if (!valid)
        return std::nullopt;
    return event;
}

// The index of the last entry at or before t, or -1.
qsizetype lookup(const QList<double>& times, double t)
{
    return qsizetype(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
}

template <typename T>
void sortByTime(QList<std::pair<double, T>>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

} // namespace

QList<PointerTrack::Event> PointerTrack::decodeEvents(const QByteArray& contents)
{
    QList<QByteArray> pieces;
    for (const QByteArray& piece : contents.split('\n')) {
        if (std::any_of(piece.begin(), piece.end(), [](char c) { return c != ' ' && c != '\r'; }))
            pieces.append(piece);
    }
    QList<Event> events;
    // Normally the whole file decodes as one array in one pass.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + pieces.join(',') + "]", &error);
    if (error.error == QJsonParseError::NoError && document.isArray()) {
        const QJsonArray array = document.array();
        events.reserve(array.size());
        bool complete = true;
        for (const QJsonValue& value : array) {
            std::optional<Event> event = decodeEvent(value);
            if (!event) {
                complete = false;
                break;
            }
            events.append(*event);
        }
        if (complete)
            return events;
        events.clear();
    }
    // A line cut short by a crash: decode line by line, skipping what fails.
    for (const QByteArray& piece : pieces) {
        const QJsonDocument line = QJsonDocument::fromJson(piece, &error);
        if (error.error != QJsonParseError::NoError)
            continue;
        if (std::optional<Event> event = decodeEvent(line.object()); event && line.isObject())
            events.append(*event);
    }
    return events;
}

// Collects decoded events and, at the end, places each position in the
// picture's pixels and puts each series in time order.
class PointerTrack::Builder {
public:
    explicit Builder(const RecordingManifest& manifest)
        : s(manifest.source.scale)
        , cx(manifest.source.captureRect.x())
        , cy(manifest.source.captureRect.y())
        , top(manifest.source.primaryScreenHeight)
        , trackPixels(pixels(manifest.source.pixelSize.width()), pixels(manifest.source.pixelSize.height()))
    {
        if (auto screen = manifest.tracks.constFind(QStringLiteral("screen")); screen != manifest.tracks.constEnd())
            t0 = screen->hostStart.value_or(0);
    }

    void add(const Event& event)
    {
        const double time = event.t - t0;
        if (!std::isfinite(time))
            return;
        // A position beyond any display is kept at the farthest one: numbers
        // near the largest double would turn infinite here, and the mean of
        // two opposite infinities that smoothing takes is not a number.
        const QPointF position(bounded(event.x.value_or(0)), bounded(event.y.value_or(0)));
        if (event.type == QLatin1String("move"))
            moves.append({time, position});
        else if (event.type == QLatin1String("down"))
            clicks.append({time, position});
        else if (event.type == QLatin1String("cursor") && event.id)
            shapes.append({time,
                Shape {*event.id, QPointF(bounded(event.hx.value_or(0)), bounded(event.hy.value_or(0))),
                    QSizeF(bounded(event.w.value_or(0)), bounded(event.h.value_or(0)))}});
        else if (event.type == QLatin1String("window") && event.x && event.y && event.w && event.h)
            windows.append({time, QRectF(position, QSizeF(bounded(*event.w), bounded(*event.h)))});
    }

    void finish(PointerTrack& track)
    {
        sortByTime(moves);
        sortByTime(shapes);
        sortByTime(clicks);
        sortByTime(windows);
        // The pointer's place in the picture changes when it moves, and when
        // the recorded window moves or changes size under it: both make a
        // position, in time order (the window first at equal times, so the
        // move there is placed against it and wins).
        track.m_moveTimes.reserve(moves.size());
        track.m_movePositions.reserve(moves.size());
        const QRectF* window = nullptr;
        const QPointF* pointer = nullptr;
        qsizetype m = 0, w = 0;
        while (m < moves.size() || w < windows.size()) {
            const bool windowNext = w < windows.size() && (m == moves.size() || windows[w].first <= moves[m].first);
            const double time = windowNext ? windows[w].first : moves[m].first;
            if (windowNext)
                window = &windows[w++].second;
            else
                pointer = &moves[m++].second;
            if (!pointer)
                continue;
            const QPointF position = place(*pointer, window);
            if (windowNext && !track.m_movePositions.isEmpty() && track.m_movePositions.last() == position)
                continue;
            track.m_moveTimes.append(time);
            track.m_movePositions.append(position);
        }
        for (const auto& [time, shape] : shapes) {
            track.m_shapeTimes.append(time);
            track.m_shapeValues.append(shape);
        }
        w = 0;
        window = nullptr;
        for (const auto& [time, position] : clicks) {
            for (; w < windows.size() && windows[w].first <= time; ++w)
                window = &windows[w].second;
            track.m_clickTimes.append(time);
            track.m_clickEvents.append({time, place(position, window)});
        }
    }

private:
    // Pixels and points, either way: a million lies beyond any arrangement
    // of displays.
    static constexpr double farthest = 1e6;
    static double bounded(double value) { return std::isnan(value) ? 0 : std::clamp(value, -farthest, farthest); }
    // Whole pixels of a size, as a picture has them.
    static int pixels(double value) { return std::isnan(value) ? 0 : int(std::clamp(value, 0.0, farthest)); }

    // A global position (points, origin bottom-left of the primary display,
    // y up) → pixels of the captured picture (origin top-left, y down).
    // Against `window`, where the recorded window lay then: its picture is
    // the window's own wherever it lies, grabbed at its even pixel size and
    // fitted into the track as the recorder fits it (at the top-left corner,
    // shrunk when larger). Without one, against where the capture started.
    QPointF place(QPointF position, const QRectF* window) const
    {
        if (!window)
            return QPointF(bounded(s * (position.x() - cx)), bounded(s * (top - position.y() - cy)));
        const QSize picture(
            std::max(2, pixels(s * window->width()) & ~1), std::max(2, pixels(s * window->height()) & ~1));
        QSizeF fit(1, 1);
        if (!trackPixels.isEmpty()) {
            const QSize fitted = media::insideSize(picture, trackPixels);
            fit = QSizeF(double(fitted.width()) / picture.width(), double(fitted.height()) / picture.height());
        }
        return QPointF(bounded(s * (position.x() - window->left()) * fit.width()),
            bounded(s * (window->y() + window->height() - position.y()) * fit.height()));
    }

    const double s, cx, cy, top;
    const QSize trackPixels;
    double t0 = 0;
    QList<std::pair<double, QPointF>> moves;
    QList<std::pair<double, Shape>> shapes;
    QList<std::pair<double, QPointF>> clicks;
    QList<std::pair<double, QRectF>> windows; // bottom-left corner, y up
};

PointerTrack::PointerTrack(const OpenedRecording& recording)
    : m_scale(recording.manifest.source.scale)
{
    const std::optional<QString> path = recording.manifest.eventsPath(recording.bundle);
    if (!path)
        return;
    // A plain read, of a regular file only: a mapped file that shrinks under
    // us would raise SIGBUS, and a FIFO would wait for a writer. One that
    // cannot be read leaves no events.
    QFile file;
    try {
        FileDescriptor descriptor = RegularFile::open(*path);
        if (!file.open(descriptor.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return;
        descriptor.release();
    } catch (const FileError&) {
        return;
    }
    if (file.size() > maximumFileSize) {
        m_problem = QStringLiteral("The pointer of this recording isn\u2019t shown: its events file is %1, more than "
                                   "the %2 that are read.")
                        .arg(formatByteCount(file.size()), formatByteCount(maximumFileSize));
        return;
    }
    // Read and decoded a slice of whole lines at a time, so that no more
    // than the track itself and one slice are ever held.
    Builder builder(recording.manifest);
    QByteArray pending;
    for (;;) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty()) {
            for (const Event& event : decodeEvents(pending))
                builder.add(event);
            break;
        }
        // Only the new chunk can hold the last line break: what was pending
        // had none.
        const qsizetype inChunk = chunk.lastIndexOf('\n');
        const qsizetype end = inChunk < 0 ? -1 : pending.size() + inChunk;
        pending += chunk;
        if (end >= 0) {
            for (const Event& event : decodeEvents(QByteArray::fromRawData(pending.constData(), end)))
                builder.add(event);
            pending.remove(0, end + 1);
        }
        // The file grew while it was read: what is beyond the limit stays
        // unread, line breaks or not.
        if (file.pos() > maximumFileSize)
            break;
    }
    builder.finish(*this);
}

PointerTrack::PointerTrack(const QList<Event>& events, const RecordingManifest& manifest)
    : m_scale(manifest.source.scale)
{
    Builder builder(manifest);
    for (const Event& event : events)
        builder.add(event);
    builder.finish(*this);
}

QPointF PointerTrack::positionAt(double t) const
{
    const qsizetype i = lookup(m_moveTimes, t);
    return m_movePositions[std::max<qsizetype>(i, 0)];
}

std::optional<PointerTrack::Sample> PointerTrack::sample(double t) const
{
    if (m_movePositions.isEmpty())
        return std::nullopt;
    Sample sample;
    sample.position = positionAt(t);
    if (!m_shapeValues.isEmpty())
        sample.shape = m_shapeValues[std::max<qsizetype>(lookup(m_shapeTimes, t), 0)];
    return sample;
}

std::optional<QPointF> PointerTrack::smoothedPosition(double t, double window) const
{
    if (m_movePositions.isEmpty())
        return std::nullopt;
    if (window <= 0.001)
        return positionAt(t);
    QPointF sum;
    for (int i = 0; i <= 8; ++i)
        sum += positionAt(t - window * i * 0.125);
    return sum / 9;
}

std::optional<double> PointerTrack::idleTime(double t) const
{
    const qsizetype i = lookup(m_moveTimes, t);
    if (i < 0)
        return std::nullopt;
    return t - m_moveTimes[i];
}

std::optional<PointerTrack::Click> PointerTrack::recentClick(double t, double within) const
{
    const qsizetype i = lookup(m_clickTimes, t);
    if (i < 0)
        return std::nullopt;
    const Click& click = m_clickEvents[i];
    if (!(within > t - click.time))
        return std::nullopt;
    return click;
}

QList<double> PointerTrack::clicks() const
{
    return m_clickTimes;
}

QSet<QString> PointerTrack::shapeIDs() const
{
    QSet<QString> ids;
    for (const Shape& shape : m_shapeValues)
        ids.insert(shape.id);
    return ids;
}

} // namespace orlentis
