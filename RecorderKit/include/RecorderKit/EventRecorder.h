// Records what the pointer does while a recording runs: moves, left and right
// button presses and the cursor images, as the line file events.jsonl and the
// cursors folder of the bundle; and, for a recording of one window, where the
// window lies, so that the pointer can be placed on it after it moved. The screen is captured without the pointer,
// so the edit can draw it later at any size and with any effect.
#pragma once

#include "RecorderKit/PauseClock.h"
#include "RecorderKit/PointerSource.h"
#include "OrlentisCore/SerialQueue.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>

class QTimer;

namespace orlentis {

class EventRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr double sampleInterval = 1.0 / 120;
    static constexpr int cursorCheckEvery = 12; // ticks
    static constexpr int flushIntervalMs = 1000;

    // `source`: where the pointer is read (the X server's, the screen
    // stream's metadata, a test's script); never null.
    EventRecorder(const QString& bundle, std::shared_ptr<PauseClock> pauseClock, std::shared_ptr<PointerSource> source,
        QObject* parent = nullptr);
    ~EventRecorder() override;

    // Creates events.jsonl (emptying an existing one) and the cursors folder,
    // starts sampling and takes a first sample. Throws FileError.
    void start();
    // Stops sampling, writes what is buffered and closes the file; harmless
    // when repeated or without a start.
    void stop();

    const QString& eventsPath() const { return m_eventsPath; }
    const QString& cursorsPath() const { return m_cursorsPath; }

    // 16 lower-case hex digits: the first 8 bytes of SHA-256 over width,
    // height and bytes per row (signed 64-bit little-endian) and the pixels.
    static QString cursorID(int64_t width, int64_t height, int64_t bytesPerRow, const QByteArray& pixels);
    static QByteArray pngData(const CursorImage& image);

    // Sampling, exposed for tests that drive the ticks themselves.
    void sample();
    void flush();
    void recordButton(int button, bool down);

private:
    std::optional<double> now() const;
    void checkCursor(double t);
    void append(const QByteArray& line);
    void scheduleNextSample();

    QString m_eventsPath;
    QString m_cursorsPath;
    int m_handle = -1;
    QByteArray m_buffer;
    SerialQueue m_io {QStringLiteral("com.orlentis.events")};
    QTimer* m_sampleTimer = nullptr;
    QTimer* m_flushTimer = nullptr;
    double m_samplingStart = 0;
    int64_t m_samplingTicks = 0;
    std::shared_ptr<PointerSource> m_source;
    bool m_monitoring = false;
    std::optional<QPointF> m_lastLocation;
    std::optional<QRectF> m_lastWindowFrame;
    std::optional<QString> m_lastCursorID;
    std::optional<uint64_t> m_lastCursorSerial;
    int64_t m_tick = 0;
    std::shared_ptr<PauseClock> m_pauseClock;
};

} // namespace orlentis
