// Filter graphs and picture conversion through swscale (see FilterGraph.h).
#include "FilterGraph.h"

#include "MediaKit/VectorState.h"

namespace orlentis::media::av {

FilterGraph makeFilterGraph(bool video, const QByteArray& sourceArguments, const QByteArray& description)
{
    FilterGraph made;
    made.graph.reset(avfilter_graph_alloc());
    if (!made.graph)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    // Callers feed one stream at a time, and the palette filters work on
    // whole pictures: threads would only wait for each other.
    made.graph->nb_threads = 1;
    check(avfilter_graph_create_filter(&made.source, avfilter_get_by_name(video ? "buffer" : "abuffer"), "in",
        sourceArguments.constData(), nullptr, made.graph.get()));
    check(avfilter_graph_create_filter(&made.sink, avfilter_get_by_name(video ? "buffersink" : "abuffersink"), "out",
        nullptr, nullptr, made.graph.get()));
    // The open ends of `description`: its input is fed by the source, its
    // output feeds the sink.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        throw MediaError::fromCode(AVERROR(ENOMEM));
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = made.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = made.sink;
    const int parsed = avfilter_graph_parse_ptr(made.graph.get(), description.constData(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    check(parsed);
    check(avfilter_graph_config(made.graph.get(), nullptr));
    return made;
}

int scale(SwsContext* context, const uint8_t* const source[], const int sourceStrides[], int sliceY, int sliceHeight,
    uint8_t* const target[], const int targetStrides[])
{
    clearUpperVectorState();
    return sws_scale(context, source, sourceStrides, sliceY, sliceHeight, target, targetStrides);
}

int scaleFrame(SwsContext* context, AVFrame* target, const AVFrame* source)
{
    clearUpperVectorState();
    return sws_scale_frame(context, target, source);
}

} // namespace orlentis::media::av
