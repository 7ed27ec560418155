/*
 * Changes the tempo of blocks of audio and passes them to a callback. configure builds a chain of
 * three libavfilter filters, process copies a block into a frame, pushes it in at one end and
 * pulls out whatever is ready at the other, and reset rebuilds the chain with the stored settings.
 * Whether `graph` is null decides the route: without one, process hands the caller's samples
 * straight to the callback.
 */
#include "pipeline/TempoFilter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "common/Diagnostics.h"

TempoFilter::~TempoFilter() {
    freeGraph();
    av_frame_free(&output);
}

// The filter contexts belong to the graph and die with it, so both pointers are cleared here.
// Zeroing `fed` restarts the timestamps for the next graph.
void TempoFilter::freeGraph() {
    avfilter_graph_free(&graph);
    source = nullptr;
    sink = nullptr;
    fed = 0;
}

void TempoFilter::reset() {
    if (graph) configure(speed_, rate_, channels_, format_);
}

bool TempoFilter::configure(double speed, int rate, int channels, AVSampleFormat format) {
    // Comes before the early return, so that a change to speed 1 leaves `graph` null and process
    // passes sound through.
    freeGraph();
    speed_ = speed;
    rate_ = rate;
    channels_ = channels;
    format_ = format;
    // Exactly 1 plays the decoder's samples as they are.
    if (speed == 1.0 || rate <= 0 || channels <= 0 || format == AV_SAMPLE_FMT_NONE) return true;
    if (!output) output = av_frame_alloc();
    graph = avfilter_graph_alloc();
    if (!graph || !output) {
        freeGraph();
        return false;
    }
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    char layoutName[64] = {0};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    // A time base of 1/rate makes one tick one sample frame, so process can use its running count
    // as the timestamp: at 48000 Hz, 48000 ticks are one second.
    const std::string sourceArgs = "sample_rate=" + std::to_string(rate) +
                                   ":sample_fmt=" + av_get_sample_fmt_name(format) + ":channel_layout=" + layoutName +
                                   ":time_base=1/" + std::to_string(rate);
    char tempo[32];
    std::snprintf(tempo, sizeof tempo, "tempo=%.6f", speed);
    AVFilterContext* tempoContext = nullptr;
    const AVSampleFormat formats[] = {format, AV_SAMPLE_FMT_NONE};
    const int rates[] = {rate, -1};
    bool ok =
        avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", sourceArgs.c_str(), nullptr,
                                     graph) >= 0 &&
        avfilter_graph_create_filter(&tempoContext, avfilter_get_by_name("atempo"), "tempo", tempo, nullptr, graph) >=
            0 &&
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) >= 0;
    // The sink keeps the device's format and rate, so atempo's output needs no further conversion.
    ok = ok && av_opt_set_int_list(sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN) >= 0 &&
         av_opt_set_int_list(sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN) >= 0 &&
         av_opt_set(sink, "ch_layouts", layoutName, AV_OPT_SEARCH_CHILDREN) >= 0;
    ok = ok && avfilter_link(source, 0, tempoContext, 0) >= 0 && avfilter_link(tempoContext, 0, sink, 0) >= 0 &&
         avfilter_graph_config(graph, nullptr) >= 0;
    if (!ok) {
        diagnostics::writeLine("No se pudo crear el filtro de tempo");
        freeGraph();
        return false;
    }
    return true;
}

void TempoFilter::process(const uint8_t* samples, int count, const Output& out) {
    if (!samples || count <= 0) return;
    if (!graph) {
        out(samples, count);
        return;
    }
    AVFrame* input = av_frame_alloc();
    if (!input) return;
    input->format = format_;
    input->sample_rate = rate_;
    input->nb_samples = count;
    av_channel_layout_default(&input->ch_layout, channels_);
    input->pts = fed;
    // Allocates by the format, sample count and channel layout, which therefore have to be set
    // first.
    if (av_frame_get_buffer(input, 0) < 0) {
        av_frame_free(&input);
        return;
    }
    // Interleaved sound lies in one plane, so a single copy takes it all: 1024 frames of 2
    // channels at 2 bytes are 4096 bytes.
    std::memcpy(input->data[0], samples,
                static_cast<size_t>(count) * static_cast<size_t>(channels_) *
                    static_cast<size_t>(av_get_bytes_per_sample(format_)));
    fed += count;
    // The source keeps a reference of its own to the buffers.
    const int rc = av_buffersrc_add_frame_flags(source, input, AV_BUFFERSRC_FLAG_KEEP_REF);
    av_frame_free(&input);
    if (rc < 0) return;
    // One input block may yield no output, one frame or several. The samples are valid only during
    // the callback, as the frame is unreferenced right after it.
    while (av_buffersink_get_frame(sink, output) >= 0) {
        out(output->data[0], output->nb_samples);
        av_frame_unref(output);
    }
}
