// A recording of a screen that stayed still for long stretches, for the film
// strip's tests and benchmark: written by the recorder's own writers, so a
// picture only where the screen changed, each with the one-frame duration
// the recorder gives every picture however long it stays on screen.
#pragma once

#include "RecorderKit/testing/RecordedBundle.h"

namespace orlentis::testing {

// Three seconds at 60 fps: dark until 1.02 s, white for a second, then dark
// again (the bar of the dark screen moved); no camera and no sound.
inline RecordedBundle stillScreenRecording(QSize screenSize)
{
    RecordedBundle recipe;
    recipe.seconds = 3;
    recipe.fps = 60;
    recipe.screenSize = screenSize;
    recipe.changes = {0};
    recipe.flashes = {1.02};
    recipe.flashLength = 1;
    recipe.beeps = {};
    recipe.camera = false;
    recipe.mic = false;
    return recipe;
}

} // namespace orlentis::testing
