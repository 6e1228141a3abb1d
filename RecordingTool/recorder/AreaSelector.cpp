/*
 * Provides a selector without any user interface, whose run() hands back an empty selection that
 * callers treat as cancelled.
 */
#include "RecordingTool/recorder/AreaSelector.h"

#include "RecordingTool/MainTask.h"

namespace orlentis {
namespace {

class CancellingSelector : public AreaSelector {
public:
    QFuture<std::optional<AreaSelection>> run() override { return readyFuture(std::optional<AreaSelection>()); }
};

} // namespace

std::unique_ptr<AreaSelector> AreaSelector::cancelling()
{
    return std::make_unique<CancellingSelector>();
}

} // namespace orlentis
