#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "pipeline/StreamTime.h"
#include "subtitles/SubtitleChoice.h"
#include "subtitles/SubtitleLimits.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVSubtitle;
struct ass_library;
struct ass_track;

// The subtitle tracks of the open file: every embedded subtitle stream, decoded by libavcodec as its
// packets are demuxed (they are sparse, so no thread or queue of their own), and the text files beside
// the media, read whole when the file opens. Text lines become events of a libass track, which keeps
// them all, so after a seek only the time rendered at changes; bitmap lines are kept as images. Also
// holds which track is shown and whether subtitles are hidden.
//
// The demuxer does not read while paused, so a seek while paused would find no line at its new time until
// playback goes on. A second opening of the file therefore reads every embedded text line in the
// background when the file opens (the other streams discarded), with codec contexts of its own; a line
// the demuxer hands over as well is recognised by its packet and kept once.
//
// Threads: initialize and close run on the main thread while no demuxing thread runs (Core::open starts
// it afterwards, Core::stop joins it before). decodePacket runs on the demuxing thread, which alone uses
// the embedded tracks' codec contexts in between. The preload thread is started by initialize and joined
// by close; it reads its own opening of the file and adds lines under `mutex`. Everything else runs on the
// main thread. `mutex` guards each track's events (its libass track, bitmap lines, intervals and the
// packets seen), `selected_`, `visible_`, `contentVersion` and the track list, which addFile extends while
// the other threads run (they find their tracks under it; a track, once made, stays where it is until
// close). `mutex` is a leaf: the wake callback and the clock are called outside it.
class SubtitleDecoder {
public:
    // A bitmap line, converted to RGBA at the size of the picture it was made for.
    struct BitmapLine {
        double start = 0.0;
        double end = 0.0;  // +infinity until the next line of the stream ends it
        int x = 0, y = 0, width = 0, height = 0;
        int frameWidth = 0, frameHeight = 0;  // the picture size its position refers to
        std::vector<uint8_t> rgba;
    };
    struct Track {
        subtitle_choice::TrackInfo info;
        int streamIndex = -1;                                 // embedded: the file's stream; -1 for a side file
        AVCodecContext* codec = nullptr;                      // embedded: owned, demuxing thread only
        StreamTime time;                                      // embedded: the stream's time line
        ass_track* ass = nullptr;                             // text tracks; owned
        subtitle_limits::Limits limits;                       // text tracks: the sizes its lines may ask for
        bool bitmap = false;                                  // lines are images, not text
        std::vector<BitmapLine> bitmaps;                      // bitmap tracks
        std::vector<subtitle_choice::Interval> lines;         // when each line shows, text or bitmap
        std::set<std::tuple<int64_t, int64_t, size_t>> seen;  // packets already decoded (time, length, hash)
        int nextReadOrder = 0;  // libass drops an event whose read order it has seen: ours are numbered here
    };

    // `clock` gives the master clock, `lineArrived` wakes the interface when a line that belongs on
    // screen now arrives (after a seek while paused, it arrives after the seek's own wake-up).
    SubtitleDecoder(std::function<double()> clock, std::function<void()> lineArrived);
    ~SubtitleDecoder();
    SubtitleDecoder(const SubtitleDecoder&) = delete;
    SubtitleDecoder& operator=(const SubtitleDecoder&) = delete;

    // Prepares the subtitle streams of `formatContext` and loads the side files of `mediaPath`, then
    // chooses the track shown. Always 0: subtitles that cannot be read are left out, never the file.
    int initialize(AVFormatContext* formatContext, const std::string& mediaPath);
    void close();
    // Adds the subtitle file at `path` as a track while the file plays (a file dropped on the window);
    // `language` as for a side file. The new track's index, or -1 when it cannot be read.
    int addFile(const std::string& path, const std::string& language);
    // A packet of any stream the demuxer does not play; packets of other streams are ignored.
    void decodePacket(const AVPacket* packet);

    std::vector<subtitle_choice::TrackInfo> tracks() const;
    int selected() const;
    void select(int index);  // -1 for none
    bool visible() const;
    void setVisible(bool shown);
    // The first line start or end after `now` on the track shown; nothing when none shows or none follows.
    std::optional<double> nextChange(double now) const;
    // The size of the picture the lines are placed on (for libass's aspect and bitmap positions).
    int videoWidth() const { return videoWidth_; }
    int videoHeight() const { return videoHeight_; }
    ass_library* library() const { return library_; }

    // Runs `use(track, version)` under the lock with the track shown (null when none shows or subtitles are
    // hidden); `version` advances whenever a line is added or the choice changes.
    template <class Use>
    void withShownTrack(Use use) const {
        std::lock_guard<std::mutex> lock(mutex);
        const bool shown = visible_ && selected_ >= 0 && selected_ < static_cast<int>(tracks_.size());
        use(shown ? tracks_[static_cast<size_t>(selected_)].get() : nullptr, contentVersion);
    }

private:
    // Adds the lines of a decoded subtitle starting at `start` seconds (`packetDuration` seconds long when the
    // packet says, else 0); true when one of them covers `now`. Caller holds mutex.
    bool addLines(Track& track, const AVSubtitle& subtitle, double start, double packetDuration, double now);
    // Decodes `packet` of `track` with `codec` unless its packet was seen; wakes the interface when a line
    // for now arrives. Demuxing thread (the track's codec) or the preload thread (its own).
    void decodeOnce(Track& track, AVCodecContext* codec, const AVPacket* packet);
    void preload(std::stop_token stop, const std::string& path);
    // Reads the text file at `path` whole and appends it as a track; its index, or -1 when skipped.
    int loadSideFile(const std::string& path, const std::string& language);
    std::unique_ptr<Track> newTextTrack(const uint8_t* header, int headerSize);

    // How long a text line without an end of its own stays: one screenful of reading.
    static constexpr double openEndedTextSeconds = 5.0;
    // A side file larger than this is no subtitle file (a long film's subtitles are well under 1 MB);
    // reading it whole at open would stall the interface.
    static constexpr long long maxSideFileBytes = 32LL * 1024 * 1024;
    // Files up to this size have their embedded text lines read ahead (a few seconds of reading on a disk);
    // larger ones get theirs as the demuxer reaches them.
    static constexpr long long maxPreloadBytes = 2LL * 1024 * 1024 * 1024;

    const std::function<double()> clock;
    const std::function<void()> lineArrived;
    // Owned; made at construction, so the renderer's font thread can start with the program. libass reads it
    // when tracks are made and when fonts are set up; nothing changes it afterwards.
    ass_library* const library_;
    std::vector<std::unique_ptr<Track>> tracks_;
    int videoWidth_ = 0;
    int videoHeight_ = 0;
    std::jthread preloadThread;  // started by initialize, joined by close
    mutable std::mutex mutex;
    int selected_ = -1;
    bool visible_ = true;
    uint64_t contentVersion = 0;
};
