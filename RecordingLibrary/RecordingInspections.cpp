// The bundles' own inspections, each read on a worker thread.
#include "RecordingLibrary/RecordingInspections.h"

#include "OrlentisCore/MainTask.h"
#include "RecordingBundle/RecordingInspector.h"

namespace orlentis {
namespace {

// Hands back a future for each inspection, so the caller need not wait for the disk. The lambdas
// copy the path and the size, because the references passed in may no longer be valid when the
// work runs.
class BundleInspections : public RecordingInspections {
public:
    QFuture<QString> report(const QString& bundle) override
    {
        return onWorker([bundle] { return RecordingInspector::report(bundle); });
    }
    QFuture<std::optional<QImage>> thumbnail(const QString& bundle, const QSizeF& maxSize) override
    {
        return onWorker([bundle, maxSize] { return RecordingInspector::thumbnail(bundle, maxSize); });
    }
    QFuture<std::optional<double>> duration(const QString& bundle) override
    {
        return onWorker([bundle] { return RecordingInspector::duration(bundle); });
    }
};

} // namespace

std::shared_ptr<RecordingInspections> RecordingInspections::system()
{
    // The class holds no state, so one instance can serve every caller.
    static const auto inspections = std::make_shared<BundleInspections>();
    return inspections;
}

} // namespace orlentis
