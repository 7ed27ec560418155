#pragma once

#include <cstdint>

struct AVFormatContext;
struct AVStream;

// The time line of one stream of the open file: its timestamps in seconds on the media time line, which
// starts at 0 even where the container's own clock does not, and the file's duration. A plain value, set
// when a file opens; copied and read by any thread that holds it.
class StreamTime {
public:
    StreamTime() = default;
    StreamTime(const AVStream* stream, const AVFormatContext* formatContext);

    // Seconds on the media time line of a timestamp in the stream's units.
    double toSeconds(int64_t timestamp) const { return static_cast<double>(timestamp) * secondsPerUnit - startOffset; }
    // The stream's position, in its units, of a time on the media time line; for seeking.
    double toUnits(double seconds) const { return (seconds + startOffset) / secondsPerUnit; }
    bool hasTimeBase() const { return secondsPerUnit > 0.0; }
    double duration() const { return duration_; }  // seconds; 0 when unknown

    // The open file's duration in seconds, 0 when it is unknown (or no file is open).
    static double mediaDuration(const AVFormatContext* formatContext);

private:
    double secondsPerUnit = 0.0;  // the stream's time base; 0 when it has none (or a negative one)
    double startOffset = 0.0;     // the container's start time, seconds
    double duration_ = 0.0;
};
