/*
 * Defines the pointer interface's one non-pure virtual out of line, which anchors its vtable here.
 */
#include "RecorderKit/PointerSource.h"

namespace orlentis {

PointerSource::~PointerSource() = default;

} // namespace orlentis
