// Filter graphs with one input and one output, and picture conversion
// through swscale.
#pragma once

#include "AvSupport.h"

#include <cstdint>
#include <vector>

namespace orlentis::media::av {

// sws_scale and sws_scale_frame, with the upper vector state cleared first:
// swscale's SSE code runs at half speed after AVX code left it set.
int scale(SwsContext* context, const uint8_t* const source[], const int sourceStrides[], int sliceY, int sliceHeight,
    uint8_t* const target[], const int targetStrides[]);
int scaleFrame(SwsContext* context, AVFrame* target, const AVFrame* source);

// swscale's vector code writes whole blocks of pixels, up to 16 (64 bytes)
// past the end of a row whose width is not a multiple of 16: after the last
// row, past the end of its buffer. A buffer scale() writes into is sized with
// this: `bytes` long, with that much room allocated behind it.
constexpr std::size_t scalePadding = 64;
void sizeForScaling(std::vector<std::uint8_t>& buffer, std::size_t bytes);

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
