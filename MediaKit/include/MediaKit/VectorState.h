// Keeping SSE pixel loops at full speed after AVX code has run on the thread.
//
// Code built for plain x86-64 (pixman's SSE2 paths, cairo, our own loops
// outside the AVX2 clones) uses the legacy SSE encoding. When code before it
// has left the upper halves of the YMM registers in use without clearing them
// (Qt 6.4's string hash does, with its AES/AVX code), every such instruction
// pays a transition penalty: a bilinear zoom of a 1080p frame through pixman
// took 3.5× longer, a YUV to BGRA conversion through swscale twice as long.
// Heavy pixel work calls this first.
#pragma once

namespace orlentis::media {

// Marks the upper halves of the vector registers unused (VZEROUPPER) on
// processors with AVX; does nothing elsewhere. Costs a few cycles.
void clearUpperVectorState();

} // namespace orlentis::media
