/*
 * Exercises the demuxer of a Core against small media files described by FFmpeg arguments. Opening
 * goes through the context and then the demuxer, which picks its streams; once started, the
 * demuxer fills an audio and a video packet queue. The tests read those queues either directly or
 * through a consumer thread, and compare the result with a plain libavformat read of the same
 * file. Playback state and the sync object are shared by all sides, so a test sets the state
 * before starting the reader and restores everything before opening the next file. Calls that
 * could hang run under a time limit that ends the whole program.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ErrorCapture.h"
#include "core/Core.h"
#include "pipeline/PlaybackTuning.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"
#include "tests/pipeline/PipelineRig.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace std::chrono_literals;

namespace {

// ---- Media ------------------------------------------------------------------------------------------

std::string subtitleScript() {
    return fixtures::textFile("demux-subs.srt",
                              "1\n00:00:00,000 --> 00:00:01,000\nuno\n\n2\n00:00:01,000 --> 00:00:02,000\ndos\n");
}

// Video, two audio streams and a subtitle stream, in that order.
std::string multiFile() {
    // The order of the -map options fixes the stream indices: 0 video, 1 and 2 audio, 3 subtitle.
    // The stream choice test expects exactly these numbers, with audio 2 as the one chosen.
    return fixtures::media("demux-multi.mkv",
                           "-f lavfi -i testsrc2=size=96x64:rate=10:duration=2 "
                           "-f lavfi -i sine=frequency=440:duration=2 -f lavfi -i sine=frequency=880:duration=2 "
                           "-i " +
                               fixtures::shellQuote(subtitleScript()) +
                               " -map 0:v -map 1:a -map 2:a -map 3:s -c:v mpeg4 -c:a aac -c:s srt");
}

// 3 s at 10 pictures a second, a keyframe every second.
std::string videoFile() {
    // Thirty pictures with keyframes at 0, 1 and 2 s. The test that seeks after the end relies on
    // ten pictures lying before the keyframe at 1 s.
    return fixtures::media("demux-video.mkv", "-f lavfi -i testsrc2=size=96x64:rate=10:duration=3 -c:v mpeg4 -g 10");
}

std::string audioFile() {
    return fixtures::media("demux-audio.m4a", "-f lavfi -i sine=frequency=440:duration=3 -c:a aac");
}

// A handful of packets only, fewer than the read-ahead holds.
std::string tinyFile() {
    // A tenth of a second is about 4410 samples at the sine source's default 44100 Hz, so roughly
    // five AAC frames of 1024 samples.
    return fixtures::media("demux-tiny.m4a", "-f lavfi -i sine=frequency=440:duration=0.1 -c:a aac");
}

// The sound stops after 1 s, the picture goes on to 4 s.
std::string earlyEndFile() {
    return fixtures::media(
        "demux-early-end.mkv",
        "-f lavfi -i testsrc2=size=96x64:rate=10:duration=4 -f lavfi -i sine=frequency=440:duration=1 "
        "-c:v mpeg4 -c:a aac");
}

// Audio with a cover picture, which FFmpeg shows as a second (video) stream of one packet.
std::string coverFile() {
    const std::string cover = fixtures::media("demux-cover.png", "-f lavfi -i testsrc2=size=64x64 -frames:v 1");
    // The sound lasts 14 s so that a seek to 8 s lands well inside it. Mapping the sound first
    // makes it stream 0 and the cover stream 1.
    return fixtures::media("demux-cover.mp3", "-f lavfi -i sine=frequency=440:duration=14 -i " +
                                                  fixtures::shellQuote(cover) +
                                                  " -map 0:a -map 1:v -c:a libmp3lame -c:v png"
                                                  " -disposition:v attached_pic -id3v2_version 3");
}

// Gives a file with nothing to play: the same script is used once as a subtitle stream and once as
// an attachment. The MIME type is set by hand because Matroska stores one with an attachment.
std::string subtitleOnlyFile() {
    const std::string script = subtitleScript();
    return fixtures::media("demux-subs-only.mkv", "-i " + fixtures::shellQuote(script) + " -attach " +
                                                      fixtures::shellQuote(script) +
                                                      " -metadata:s:t mimetype=text/plain -c:s srt");
}

std::string dataOnlyFile() {
    // The -timecode option makes the MOV muxer add a timecode track, which FFmpeg reads back as a
    // data stream.
    const std::string timecode = fixtures::media("demux-timecode.mov",
                                                 "-f lavfi -i testsrc2=size=96x64:rate=10:duration=1 -c:v mpeg4 "
                                                 "-timecode 00:00:00:00");
    // Copying just the data stream of the first file leaves a file with neither picture nor sound.
    return fixtures::media("demux-data.mov", "-i " + fixtures::shellQuote(timecode) + " -map 0:d -c copy");
}

// What FFmpeg itself reads from a file: packets per stream and the first pts of each stream.
struct Reference {
    // A stream that delivered no packet has no entry, so looking it up with at() throws instead of
    // giving 0.
    std::map<int, int> counts;
    std::map<int, int64_t> firstPts;
};

// Reads the file through a format context of its own, so the demuxer under test plays no part in
// the expected values. When the file can't be opened the test is marked as failed and an empty
// result comes back.
Reference readReference(const std::string& path) {
    Reference ref;
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return ref;
    }
    avformat_find_stream_info(fc, nullptr);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(fc, p) >= 0) {
        // The old count is compared before the increment takes effect, so the pts is stored for
        // the first packet read from a stream, which need not be the one with the lowest pts.
        if (ref.counts[p->stream_index]++ == 0) ref.firstPts[p->stream_index] = p->pts;
        // The same AVPacket is reused for each read, so its data must be released before the next
        // one fills it.
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&fc);
    return ref;
}

// ---- Bounded waiting --------------------------------------------------------------------------------

// Runs `call` and ends the test program when it does not return within the bound: a hang must fail.
void callBounded(const char* what, const std::function<void()>& call, std::chrono::seconds bound = 20s) {
    // The promise is shared so that the worker thread holds it together with this function; the
    // call itself is copied into the thread as well.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread worker([call, done] {
        call();
        done->set_value();
    });
    if (finished.wait_for(bound) != std::future_status::ready) {
        // Standard output: the error stream may be captured by the test at this moment.
        std::printf("FAILED: %s did not return within %lld s\n", what, static_cast<long long>(bound.count()));
        // std::_Exit need not flush the standard streams, so without this the message could be
        // lost when the output goes to a file or a pipe.
        std::fflush(stdout);
        // A blocked thread can neither be joined nor cancelled, and destroying it while joinable
        // would call std::terminate. Ending the process here, without running destructors, is the
        // way out that cannot hang as well.
        std::_Exit(1);
    }
    worker.join();
}

// Counts lines equal to the whole text given; a line that merely contains it does not count.
int countLines(const std::string& text, const std::string& line) {
    const std::vector<std::string> all = process::lines(text);
    return static_cast<int>(std::count(all.begin(), all.end(), line));
}

// ---- A consumer behaving like a decoder -------------------------------------------------------------

struct Taken {
    // The values are copied out of the packet because the consumer frees it at once, while tests
    // compare them later.
    int streamIndex;
    int64_t pts;
    bool key;
};

// Takes packets from one queue on its own thread as a decoder does, waking the demuxer whenever fewer
// than 2 packets remain, until the queue reports the end of input (or is aborted).
class Drain {
public:
    Drain(Core& owner, PacketQueue& source) : core(owner), queue(source), worker([this] { run(); }) {}
    // Once the end was seen the queue is not aborted, so a second Drain can read from it after a
    // seek. An aborted queue would make run() leave before taking anything.
    ~Drain() {
        if (!ended) queue.setAborted(true);  // a test that failed early must not leave the thread blocked
        worker.join();
    }
    // The flag is set after the last packet was added to the list, so once this returns true,
    // taken() and count() give the complete result.
    bool waitForEnd() {
        return waitUntil([&] { return ended.load(); });
    }
    std::vector<Taken> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return list.size();
    }

private:
    void run() {
        while (!queue.isAborted()) {
            AVPacket* p = queue.pop();
            if (!p) {
                // An empty result means the end only if the queue says so. Otherwise the loop goes
                // round again and checks for an abort before the next pop.
                if (queue.isEndOfInput()) break;
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                list.push_back({p->stream_index, p->pts, (p->flags & AV_PKT_FLAG_KEY) != 0});
            }
            av_packet_free(&p);
            // The size is looked at after the pop. Without this wake a demuxer paused on a full
            // queue could stay asleep while the consumer waits for packets.
            if (queue.size() < 2) core.sync().wakeDemux();
        }
        // After an abort without an end this stays false, so a reader cut short is never taken for
        // one that finished.
        ended = queue.isEndOfInput();
    }

    Core& core;
    PacketQueue& queue;
    std::mutex mutex;
    std::vector<Taken> list;
    std::atomic<bool> ended{false};
    // Must stay the last member: the thread starts in the constructor's initializer list, and
    // members are initialized in declaration order. Placed earlier, run() could use the mutex, the
    // list or the flag before they exist.
    std::thread worker;
};

class DemuxerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(core.initialize(), 0); }
    // Runs after a failed assertion too, and after a test that has already stopped the core, so
    // stopping twice has to work.
    void TearDown() override {
        callBounded("Core::stop", [&] { core.stop(); });
    }

    // Opens the file and chooses its streams; `discovery` receives the stream lines printed.
    int open(const std::string& path, std::vector<std::string>* discovery = nullptr) {
        // The capture ends with this function, so the stream lines do not turn up in a capture
        // that a test starts later.
        ErrorCapture capture;
        // The context has to open the file first, since the demuxer chooses among its streams. If
        // opening fails the demuxer is not initialized and the context's code is returned.
        int rc = core.context().initialize(path);
        if (rc == 0) rc = core.demuxer().initialize();
        const std::vector<std::string> all = process::lines(capture.text());
        if (discovery) {
            discovery->clear();
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a prefix test that drops other captured output.
            std::copy_if(all.begin(), all.end(), std::back_inserter(*discovery),
                         [](const std::string& l) { return l.rfind("Encontrado", 0) == 0; });
        }
        return rc;
    }

    // The state is set before the start so that the reader does not begin in its paused wait. A
    // failed assertion in here leaves just this helper; the calling test goes on.
    void play() {
        core.state().store(Playing);
        ASSERT_EQ(core.demuxer().start(), 0);
    }

    // Puts the demuxer, the file and the shared state back as a stop leaves them.
    void closeMedia() {
        // The order matters: the reader thread must be gone before the file it reads is closed,
        // and the demuxer gives up its stream pointers before the context that owns those streams
        // goes away. Shared state is reset last, when no reader can change it any more.
        callBounded("Demuxer::stop", [&] { core.demuxer().stop(); });
        core.demuxer().close();
        core.context().close();
        core.sync().initialize();
        core.state().store(Idle);
    }

    // Converts a pts to seconds from the start of the file. A pts of 1000 in a time base of 1/1000
    // is 1.0 s; if the file starts at 23000 microseconds the result is 0.977 s. Without a known
    // start time nothing is subtracted.
    double seconds(int streamIndex, int64_t pts) {
        const AVFormatContext* fc = core.context().formatContext();
        const AVRational tb = fc->streams[streamIndex]->time_base;
        const double start = fc->start_time != AV_NOPTS_VALUE ? fc->start_time / 1000000.0 : 0.0;
        return static_cast<double>(pts) * tb.num / tb.den - start;
    }

    // GoogleTest builds a new fixture for each test, so tests do not share a core. Cases looped
    // over inside one test do, which is why they call closeMedia() between files.
    Core core;
};

}  // namespace

// ---- Read-ahead rule ------------------------------------------------------------------------------------

TEST(DemuxerReadAhead, PausesWhenEveryPlayedQueueIsFullOrTheMemoryBudgetIsReached) {
    using Level = Demuxer::QueueLevel;
    const size_t limit = read_ahead::packetLimit;
    const size_t budget = read_ahead::byteBudget;
    const size_t overhead = read_ahead::packetOverheadBytes;
    struct Case {
        const char* what;
        Level video, audio;
        bool satisfied;
    };
    // A level holds whether the stream is played, its packet count and its bytes. Each packet
    // costs a fixed overhead on top of its bytes: 4000 packets with budget - 4000 * overhead bytes
    // land exactly on the budget, which already satisfies the rule. The division rounded up gives
    // the fewest empty packets that reach it. With no played stream the answer is false whatever
    // is queued.
    const Case cases[] = {
        {"both full", {true, limit, 0}, {true, limit, 0}, true},
        {"video short", {true, limit - 1, 0}, {true, 500, 0}, false},
        {"audio short", {true, 500, 0}, {true, limit - 1, 0}, false},
        {"only video played, full", {true, limit, 0}, {false, 0, 0}, true},
        {"only video played, short", {true, limit - 1, 0}, {false, 0, 0}, false},
        {"only audio played, full", {false, 0, 0}, {true, limit, 0}, true},
        {"cover picture beside full audio", {false, 1, 0}, {true, limit, 0}, true},
        {"nothing to buffer for", {false, 3, 0}, {false, 0, 0}, false},
        {"ended stream, other within budget", {true, 4000, budget / 2}, {true, 0, 0}, false},
        {"ended stream, other at budget", {true, 4000, budget - 4000 * overhead}, {true, 0, 0}, true},
        {"sparse stream, dense one at budget", {true, 2, 1000}, {true, 90000, budget}, true},
        {"many small packets count too", {true, (budget + overhead - 1) / overhead, 0}, {true, 0, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Demuxer::readAheadSatisfied(c.video, c.audio, limit), c.satisfied) << c.what;
    }
    // Entering the pause takes one packet more than staying in it.
    EXPECT_FALSE(Demuxer::readAheadSatisfied({true, limit, 0}, {true, limit, 0}, limit + 1));
    EXPECT_TRUE(Demuxer::readAheadSatisfied({true, limit + 1, 0}, {true, limit + 1, 0}, limit + 1));
}

// ---- Stream choice ------------------------------------------------------------------------------------

TEST_F(DemuxerTest, ChoosesTheLastStreamOfEachKindAndPrintsEveryStream) {
    // An index of -1 means that no stream of that kind is chosen. The file is given as a function
    // so that it is asked for when its case runs, not while the table is built.
    struct Case {
        const char* what;
        std::function<std::string()> file;
        std::vector<std::string> lines;
        int rc, video, audio;
    };
    const Case cases[] = {
        {"video, two audio, subtitle",
         multiFile,
         {"Encontrado stream de video en: 0", "Encontrado stream de audio en :1", "Encontrado stream de audio en :2",
          "Encontrado stream de sub en:3"},
         0,
         0,
         2},
        {"video only", videoFile, {"Encontrado stream de video en: 0"}, 0, 0, -1},
        {"audio only", audioFile, {"Encontrado stream de audio en :0"}, 0, -1, 0},
        {"audio with cover",
         coverFile,
         {"Encontrado stream de audio en :0", "Encontrado stream de video en: 1"},
         0,
         1,
         0},
        {"subtitle and attachment",
         subtitleOnlyFile,
         {"Encontrado stream de sub en:0", "Encontrado stream desconocido en:1"},
         -1,
         -1,
         -1},
        {"data only", dataOnlyFile, {"Encontrado stream de datos en:0"}, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        // Files with nothing to play must fail with -1 and still have their streams listed, so the
        // lines are compared for those cases too.
        EXPECT_EQ(open(c.file(), &lines), c.rc);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(core.demuxer().hasVideo(), c.video >= 0);
        EXPECT_EQ(core.demuxer().hasAudio(), c.audio >= 0);
        EXPECT_EQ(core.demuxer().videoStream() ? core.demuxer().videoStream()->index : -1, c.video);
        EXPECT_EQ(core.demuxer().audioStream() ? core.demuxer().audioStream()->index : -1, c.audio);
        // The reader was never started here, and for some cases opening failed, so closing must
        // cope with both.
        closeMedia();
        EXPECT_FALSE(core.demuxer().hasVideo() || core.demuxer().hasAudio());
        EXPECT_EQ(core.demuxer().videoStream(), nullptr);
        EXPECT_EQ(core.demuxer().audioStream(), nullptr);
    }
}

// With no file opened there are no streams to choose, so both calls must refuse and print nothing.
TEST_F(DemuxerTest, InitializeWithoutAnOpenFileFailsQuietly) {
    ErrorCapture capture;
    EXPECT_EQ(core.demuxer().initialize(), -1);
    EXPECT_EQ(core.demuxer().start(), -1);
    EXPECT_EQ(capture.text(), "");
}

// ---- Reading ----------------------------------------------------------------------------------------------

TEST_F(DemuxerTest, DeliversEveryPacketOfThePlayedStreamsOnlyAndMarksTheEnd) {
    struct Case {
        const char* what;
        std::function<std::string()> file;
    };
    const Case cases[] = {
        {"video, two audio, subtitle", multiFile},
        {"sound ends early", earlyEndFile},
        {"audio with cover", coverFile},
        {"video only", videoFile},
        {"audio only", audioFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.file();
        const Reference ref = readReference(path);
        ASSERT_EQ(open(path), 0);
        const int video = core.demuxer().videoStream() ? core.demuxer().videoStream()->index : -1;
        const int audio = core.demuxer().audioStream() ? core.demuxer().audioStream()->index : -1;

        ErrorCapture capture;
        std::map<int, int> videoCounts, audioCounts;
        {
            // Both queues get a consumer even when one kind of stream is absent, because the end
            // must be marked on both. The inner block joins the two threads before the demuxer is
            // stopped.
            Drain videoDrain(core, core.demuxer().videoPackets);
            Drain audioDrain(core, core.demuxer().audioPackets);
            play();
            EXPECT_TRUE(videoDrain.waitForEnd());
            EXPECT_TRUE(audioDrain.waitForEnd());
            for (const Taken& t : videoDrain.taken()) ++videoCounts[t.streamIndex];
            for (const Taken& t : audioDrain.taken()) ++audioCounts[t.streamIndex];
        }
        EXPECT_TRUE(core.sync().isDemuxFinished());
        callBounded("Demuxer::stop", [&] { core.demuxer().stop(); });  // the end line has surely been printed
        const std::string err = capture.text();
        EXPECT_EQ(countLines(err, "Demuxer terminó"), 1) << err;

        std::map<int, int> expectedVideo, expectedAudio;
        // An unplayed kind keeps an empty map. As whole maps are compared, a single packet from
        // another stream, such as the first audio track or the subtitles, adds a key and fails the
        // test.
        if (video >= 0) expectedVideo[video] = ref.counts.at(video);
        if (audio >= 0) expectedAudio[audio] = ref.counts.at(audio);
        EXPECT_EQ(videoCounts, expectedVideo);
        EXPECT_EQ(audioCounts, expectedAudio);
        closeMedia();
    }
}

TEST_F(DemuxerTest, ReadAheadOfASingleStreamStaysBoundedAndResumesWhenDrained) {
    struct Case {
        const char* what;
        std::function<std::string()> file;
        bool videoPlayed;  // which queue carries the played stream
    };
    const Case cases[] = {
        {"video only", videoFile, true},
        {"audio only", audioFile, false},
        {"audio with cover", coverFile, false},
    };
    // The pause begins one packet above the limit, so a reader with no consumer stops at exactly
    // this size.
    const size_t bound = read_ahead::packetLimit + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.file();
        const Reference ref = readReference(path);
        ASSERT_EQ(open(path), 0);
        PacketQueue& played = c.videoPlayed ? core.demuxer().videoPackets : core.demuxer().audioPackets;
        PacketQueue& other = c.videoPlayed ? core.demuxer().audioPackets : core.demuxer().videoPackets;
        const int playedIndex =
            c.videoPlayed ? core.demuxer().videoStream()->index : core.demuxer().audioStream()->index;
        ASSERT_GT(ref.counts.at(playedIndex), static_cast<int>(bound) + 5);  // the file is longer than the bound

        play();
        ASSERT_TRUE(waitUntil([&] { return played.size() >= bound; }));
        std::this_thread::sleep_for(300ms);  // room for a runaway reader to show itself
        EXPECT_EQ(played.size(), bound);
        EXPECT_LE(other.size(), 1u);  // at most the cover picture
        EXPECT_FALSE(played.isEndOfInput());
        EXPECT_FALSE(core.sync().isDemuxFinished());

        // Drained below 2 as a decoder does it, the queue fills up to the bound again.
        while (played.size() > 1) {
            // Stopping at one packet keeps pop() from being called on an empty queue, where this
            // thread would have nobody to wait for.
            AVPacket* p = played.pop();
            av_packet_free(&p);
        }
        core.sync().wakeDemux();
        EXPECT_TRUE(waitUntil([&] { return played.size() >= bound; }));
        std::this_thread::sleep_for(100ms);
        // The refill must stop at the same mark as the first fill, neither short of it nor past
        // it.
        EXPECT_EQ(played.size(), bound);
        closeMedia();
    }
}

// ---- Seeking ---------------------------------------------------------------------------------------------

TEST_F(DemuxerTest, PacketReadBeforeASeekNeverReachesTheQueueAfterIt) {
    const std::string path = videoFile();
    const Reference ref = readReference(path);
    ASSERT_EQ(open(path), 0);
    PacketQueue& queue = core.demuxer().videoPackets;
    play();
    ASSERT_TRUE(waitUntil([&] { return queue.size() >= read_ahead::packetLimit + 1; }));
    std::this_thread::sleep_for(100ms);  // the reader now holds the next packet in its read-ahead wait

    // A whole seek (to a negative time, which means 0) happens before the reader is woken from its
    // read-ahead wait; nothing in the sequence wakes that wait, and should it wake by itself meanwhile it
    // finds the seek running and must drop the packet all the same.
    core.sync().setSeekTarget(0.0);
    // The steps of a seek are done one by one here instead of through core.seek(), so that the
    // wake-up can be held back until the seek is over.
    core.sync().beginSeek();
    queue.requestFlush();
    core.demuxer().audioPackets.requestFlush();
    core.demuxer().flush();
    ASSERT_EQ(core.demuxer().seek(-3.0), 0);
    core.sync().setAudioClock(0.0);
    core.sync().startSettling(0.0, false, true);
    core.sync().endSeek();
    // Waking the reader after endSeek() is the hard case: it finds no seek running and has to
    // notice by other means that the packet in its hands is out of date.
    core.sync().wakeDemux();

    ASSERT_TRUE(waitUntil([&] { return queue.size() >= 2; }));
    AVPacket* first = queue.pop();
    ASSERT_NE(first, nullptr);
    // The packet held during the wait follows limit + 1 queued ones, so if it slipped through, its
    // pts would stand here in place of the file's first.
    EXPECT_EQ(first->pts, ref.firstPts.at(0));
    EXPECT_TRUE(first->flags & AV_PKT_FLAG_KEY);
    av_packet_free(&first);
}

TEST_F(DemuxerTest, SeekAfterTheEndReadsAgainFromTheNewPosition) {
    const std::string path = videoFile();
    const Reference ref = readReference(path);
    ASSERT_EQ(open(path), 0);

    ErrorCapture capture;
    {
        // The block ends this consumer before the seek, so it cannot take packets meant for the
        // second one.
        Drain drain(core, core.demuxer().videoPackets);
        play();
        ASSERT_TRUE(drain.waitForEnd());
        EXPECT_EQ(drain.count(), static_cast<size_t>(ref.counts.at(0)));
    }
    EXPECT_TRUE(core.sync().isDemuxFinished());

    // The demuxer is not started again: the reader that reached the end must still be there and
    // resume by itself.
    EXPECT_EQ(core.seek(1.5), 0);
    // The end mark has to be gone when the seek returns, or the next consumer would see the old
    // one and leave with nothing.
    EXPECT_FALSE(core.demuxer().videoPackets.isEndOfInput());
    std::vector<Taken> after;
    {
        Drain drain(core, core.demuxer().videoPackets);
        ASSERT_TRUE(drain.waitForEnd());
        after = drain.taken();
    }
    callBounded("Demuxer::stop", [&] { core.demuxer().stop(); });
    const std::string err = capture.text();
    // One line for the end reached before the seek and one for the end reached after it.
    EXPECT_EQ(countLines(err, "Demuxer terminó"), 2) << err;
    EXPECT_TRUE(core.sync().isDemuxFinished());

    ASSERT_FALSE(after.empty());
    // Backward to the keyframe at 1 s, then on to the end.
    EXPECT_TRUE(after.front().key);
    // 1.5 s lies between the keyframes at 1 s and 2 s. The tolerance is half the 0.1 s between two
    // pictures, so a neighbouring picture does not pass.
    EXPECT_NEAR(seconds(0, after.front().pts), 1.0, 0.05);
    // The ten pictures from 0.0 to 0.9 s are left out, so 20 of the 30 remain.
    EXPECT_EQ(after.size(), static_cast<size_t>(ref.counts.at(0) - 10));
}

TEST_F(DemuxerTest, SeekInAudioWithACoverPictureUsesTheSoundsTimeline) {
    ASSERT_EQ(open(coverFile()), 0);
    ASSERT_TRUE(core.demuxer().hasVideo());  // the cover is the played video stream
    play();
    ASSERT_TRUE(waitUntil([&] { return core.demuxer().audioPackets.size() > read_ahead::packetLimit; }));

    // The cover is a single packet, so its stream offers no position near 8 s; the seek has to go
    // by the sound although a video stream is chosen.
    ASSERT_EQ(core.seek(8.0), 0);
    ASSERT_TRUE(waitUntil([&] { return core.demuxer().audioPackets.size() >= 1; }));
    AVPacket* first = core.demuxer().audioPackets.pop();
    ASSERT_NE(first, nullptr);
    const double t = seconds(first->stream_index, first->pts);
    EXPECT_GT(t, 7.0);
    // Sound may start a little before the target. The margin after it exceeds one MP3 frame, 1152
    // samples or about 26 ms at 44100 Hz.
    EXPECT_LE(t, 8.05);
    av_packet_free(&first);
}

// ---- Stopping -----------------------------------------------------------------------------------------------

TEST_F(DemuxerTest, StopReturnsFromEveryWait) {
    // The function in each case starts the reader and leaves it blocked in one particular wait,
    // from which stop() alone must free it.
    struct Case {
        const char* what;
        std::function<std::string()> file;
        std::function<void(Core&)> bringToWait;
    };
    const Case cases[] = {
        {"paused", videoFile,
         [](Core& player) {
             player.state().store(Paused);
             ASSERT_EQ(player.demuxer().start(), 0);
             // Nothing visible tells that the paused wait was reached, so the reader is simply
             // given time to get there.
             std::this_thread::sleep_for(50ms);
         }},
        {"read-ahead full", videoFile,
         [](Core& player) {
             player.state().store(Playing);
             ASSERT_EQ(player.demuxer().start(), 0);
             ASSERT_TRUE(waitUntil([&] { return player.demuxer().videoPackets.size() > read_ahead::packetLimit; }));
         }},
        {"seek in progress", videoFile,
         [](Core& player) {
             // The seek begins before the reader starts and is not ended until after the stop, so
             // the reader cannot get past this wait.
             player.sync().beginSeek();
             player.state().store(Playing);
             ASSERT_EQ(player.demuxer().start(), 0);
             std::this_thread::sleep_for(50ms);
         }},
        {"end of input", tinyFile,
         [](Core& player) {
             player.state().store(Playing);
             ASSERT_EQ(player.demuxer().start(), 0);
             // Nobody takes packets here. The end is still reached because the file is too short
             // to fill the read-ahead.
             ASSERT_TRUE(waitUntil([&] { return player.sync().isDemuxFinished(); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(c.file()), 0);
        {
            ErrorCapture quiet;
            c.bringToWait(core);
            // Only the demuxer's own stop: the state stays as it is, nothing else is woken.
            callBounded(c.what, [&] { core.demuxer().stop(); });
        }
        // Ends the seek that the third case left open.
        core.sync().endSeek();
        closeMedia();
    }
}

TEST_F(DemuxerTest, CoreStopInterruptsAReadThatWaitsForData) {
    // A network source that delivers the first half of a file and then goes silent without closing.
    const std::string path = fixtures::media("demux-stream.mkv", "-f lavfi -i sine=frequency=440:duration=10 -c:a aac");
    const Reference ref = readReference(path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 8192u);

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof(address);
    // The address was bound with port 0, which lets the system pick a free port; this reads back
    // the one it chose for the URL below.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::promise<void> release;
    std::future<void> released = release.get_future();
    std::thread server([&] {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        (void)!write(fd, bytes.data(), bytes.size() / 2);
        // The connection is kept open without sending more, because closing it would give the
        // reader an end of input instead of an endless wait. The 60 s are a limit in case the
        // release never comes.
        released.wait_for(60s);
        ::close(fd);
    });
    struct Cleanup {
        std::promise<void>& release;
        std::thread& server;
        int listener;
        // Runs on every way out of the test, including a failed assertion, where a server thread
        // still joinable would end the program. The listener is closed after the join so that the
        // thread never uses a closed descriptor.
        ~Cleanup() {
            release.set_value();
            ::shutdown(listener, SHUT_RDWR);  // frees an accept that never got its client
            server.join();
            ::close(listener);
        }
    } cleanup{release, server, listener};

    const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    int rc = -1;
    // Opening reads from the socket and could itself wait for data, so it is bounded as well.
    callBounded("opening the stream", [&] { rc = open(url); });
    ASSERT_EQ(rc, 0);
    Drain drain(core, core.demuxer().audioPackets);
    play();
    // Everything that was sent has been read once the count stops moving; the reader then waits in
    // the library for bytes that never come.
    ASSERT_TRUE(waitUntil([&] { return drain.count() > 0; }));
    // The count is above 0, so the loop runs at least once; it ends when 300 ms pass without a new
    // packet.
    for (size_t before = 0; before != drain.count();) {
        before = drain.count();
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_LT(drain.count(), static_cast<size_t>(ref.counts.at(0)));
    EXPECT_FALSE(core.sync().isDemuxFinished());

    ErrorCapture capture;
    // The server still holds the connection open at this point, so the stop itself has to break
    // off the read; no closing peer helps it.
    callBounded("Core::stop", [&] { core.stop(); });
    const std::string err = capture.text();
    EXPECT_EQ(countLines(err, "Demuxer terminó"), 0) << err;  // a read cut short by the stop is no end
    EXPECT_EQ(core.state().load(), Idle);
}
