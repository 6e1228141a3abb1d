// Space alone plays and pauses where the preview or the timeline has the
// focus; elsewhere it presses the focused control.
#pragma once

#include <QKeyEvent>

namespace orlentis {

inline bool playsOrPauses(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier;
}

} // namespace orlentis
