// Keeps an edit read from a file inside its recording and its controls: times
// that are not numbers, that lie outside the recording or that end before
// they start are mended or dropped, so that no view divides by a zero length
// or walks an endless range; every other number goes into the range of the
// control that sets it (ControlRanges.h), so that none shows or draws beyond it.
#pragma once

#include "EditorKit/EditModel.h"

#include <optional>

namespace orlentis {

// The edit with every stored time inside 0…sourceDuration (a source
// duration that is not a finite, non-negative number becomes the end of the
// furthest kept segment). The recording's measured length, when known,
// bounds the source duration first: a hand-edited file cannot place times
// beyond the recording, where no media time can hold them. Segments, mutes
// and zooms that are empty after clamping are dropped; an edit left without
// segments keeps the whole recording. A sound clip whose start or length is
// not a number is dropped. Padding, corners, shadow, blur, camera size and
// roundness, pointer size and smoothing, caption size, volumes and zoom
// scales are moved into their controls' ranges (a value that is not a number
// takes its default), colour components and points in the picture into
// 0…1. An edit that needs none of this comes back unchanged.
EditModel clampedEdit(EditModel edit, std::optional<double> recordingLength = std::nullopt);

} // namespace orlentis
