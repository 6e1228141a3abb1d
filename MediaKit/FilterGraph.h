// Filter graphs with one input and one output, and picture conversion
// through swscale.
#pragma once

#include "AvSupport.h"

#include <cstdint>

namespace orlentis::media::av {

// sws_scale and sws_scale_frame, with the upper vector state cleared first:
// swscale's SSE code runs at half speed after AVX code left it set. The
// pictures they write into, and those of ours they read, are laid out by
// Picture::allocate().
int scale(SwsContext* context, const uint8_t* const source[], const int sourceStrides[], int sliceY, int sliceHeight,
    uint8_t* const target[], const int targetStrides[]);
int scaleFrame(SwsContext* context, AVFrame* target, const AVFrame* source);

struct FilterGraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFree>;

// A filter graph with one input and one output, run on one thread: a buffer
// source, the filters of `description` (FFmpeg's filter-graph syntax) and a
// buffer sink.
struct FilterGraph {
    FilterGraphPtr graph;
    AVFilterContext* source = nullptr; // feed with av_buffersrc_add_frame_flags
    AVFilterContext* sink = nullptr; // read with av_buffersink_get_frame
};
// `video` picks "buffer"/"buffersink", else "abuffer"/"abuffersink";
// `sourceArguments` describe what is fed in. Throws MediaError.
FilterGraph makeFilterGraph(bool video, const QByteArray& sourceArguments, const QByteArray& description);

} // namespace orlentis::media::av
