// Finding a frame's instruction (see VideoComposition.h).
#include "EditorKit/timeline/VideoComposition.h"

#include <algorithm>

namespace orlentis {

std::shared_ptr<const RenderInstruction> VideoComposition::instructionAt(double outputSeconds) const
{
    if (instructions.empty())
        return nullptr;
    // The last instruction starting at or before the time.
    auto it = std::upper_bound(instructions.begin(), instructions.end(), outputSeconds,
        [](double t, const auto& i) { return t < i->timeRange.start; });
    if (it == instructions.begin())
        return instructions.front();
    return *std::prev(it);
}

} // namespace orlentis
