#pragma once

#include <cstdint>
#include <functional>

extern "C" {
#include <libavutil/samplefmt.h>
}

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

// Changes the pace of interleaved device-format sound without changing its pitch, through libavfilter's
// atempo filter (abuffer → atempo → abuffersink). At speed 1 there is no graph and samples pass through
// untouched, so normal playback stays bit-identical to the file.
//
// Threads: one thread at a time (the audio decoder's); not synchronised.
class TempoFilter {
public:
    // Hands over `count` sample frames of output.
    using Output = std::function<void(const uint8_t* samples, int count)>;

    TempoFilter() = default;
    ~TempoFilter();
    TempoFilter(const TempoFilter&) = delete;
    TempoFilter& operator=(const TempoFilter&) = delete;

    // Sets up for `speed` on sound of `rate` Hz, `channels` interleaved channels of `format`; drops what an
    // earlier graph held. False when the graph cannot be built (the filter then passes sound through).
    bool configure(double speed, int rate, int channels, AVSampleFormat format);
    // Drops what the graph holds (a seek); the speed stays.
    void reset();
    double speed() const { return speed_; }
    bool active() const { return graph != nullptr; }

    // Feeds `count` sample frames and hands every frame of output that is ready to `out`.
    void process(const uint8_t* samples, int count, const Output& out);

private:
    void freeGraph();

    AVFilterGraph* graph = nullptr;  // owned; null at speed 1
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* output = nullptr;  // owned; reused between pulls
    double speed_ = 1.0;
    int rate_ = 0;
    int channels_ = 0;
    AVSampleFormat format_ = AV_SAMPLE_FMT_NONE;
    int64_t fed = 0;  // sample frames fed since the graph was built, the next input's timestamp
};
