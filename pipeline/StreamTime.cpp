/*
 * Reads FFmpeg's stream and container timing into seconds, keeping zero defaults for whatever is
 * unstated.
 */
#include "pipeline/StreamTime.h"

extern "C" {
#include <libavformat/avformat.h>
}

StreamTime::StreamTime(const AVStream* stream, const AVFormatContext* formatContext) {
    if (stream && stream->time_base.num > 0 && stream->time_base.den > 0)
        secondsPerUnit = static_cast<double>(stream->time_base.num) / static_cast<double>(stream->time_base.den);
    // Counted in AV_TIME_BASE units, not the stream's: 1400000 gives 1.4 seconds.
    if (formatContext && formatContext->start_time != AV_NOPTS_VALUE)
        startOffset = static_cast<double>(formatContext->start_time) / AV_TIME_BASE;
    duration_ = mediaDuration(formatContext);
}

double StreamTime::mediaDuration(const AVFormatContext* formatContext) {
    // AV_NOPTS_VALUE is negative, so this test turns an unknown duration into 0 too.
    return formatContext && formatContext->duration > 0 ? static_cast<double>(formatContext->duration) / AV_TIME_BASE
                                                        : 0.0;
}
