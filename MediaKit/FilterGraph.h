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

// swscale's vector code works on whole blocks of pixels. Its YUV to RGB
// converters write a row only in blocks that fit in the stride: with rows of
// exactly width × 4 bytes the last (width mod 8) columns are never written.
// Every plane scale() writes into has rows starting `rowAlignment` bytes
// apart (rowStride()), and, as its other converters write up to 16 pixels
// (64 bytes) past a row's end, room behind its buffer: sizeForScaling() makes
// it `bytes` long with `scalePadding` allocated behind it.
constexpr int rowAlignment = 64;
constexpr std::size_t scalePadding = 64;
constexpr int rowStride(int bytesPerRow)
{
    return (bytesPerRow + rowAlignment - 1) / rowAlignment * rowAlignment;
}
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
