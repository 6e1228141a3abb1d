// What can be learnt of a finished recording bundle without opening it in
// the editor: its inspector report, a thumbnail and its duration. The
// library shows them; the recorder's capture services offer the same
// inspections (they derive from this). `system()` reads the bundles
// themselves; tests stand in fakes.
#pragma once

#include <QFuture>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

namespace orlentis {

class RecordingInspections {
public:
    virtual ~RecordingInspections() = default;

    // Inspections of a bundle; they never fail.
    virtual QFuture<QString> report(const QString& bundle) = 0;
    virtual QFuture<std::optional<QImage>> thumbnail(const QString& bundle, const QSizeF& maxSize) = 0;
    virtual QFuture<std::optional<double>> duration(const QString& bundle) = 0;

    // The inspections of the bundles on disk, off the main thread (shared, stateless).
    static std::shared_ptr<RecordingInspections> system();
};

} // namespace orlentis
