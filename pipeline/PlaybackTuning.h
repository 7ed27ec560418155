#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

// The tuning values of playback, one block per area, each with the reason for its value. Everything the
// pipeline waits for, drops or buffers by an amount is set here, so the figures can be weighed together.

// Timing: how far from the master clock pictures and sound may be, and how long threads wait for what no
// wake-up announces.
namespace playback_timing {

// While settling after a seek, pictures and sound more than this before the target are dropped, and
// sound within it counts as having arrived: the picture the clocks anchor on rarely falls exactly on the
// target, and this much early is too little to notice.
constexpr double settleWindow = 0.15;  // seconds

// A picture more than this behind the master clock is dropped: showing it would put the picture visibly
// behind the sound, and the next one is due soon anyway.
constexpr double lateLimit = 0.1;  // seconds

// A picture at most this far ahead of the master clock is due now: the interface turns at the display's
// rate, so waiting for the next turn would make it later than showing it now makes it early.
constexpr double earlyTolerance = 0.005;  // seconds

// Times are differences of doubles (10.005 - 10.0 is 0.0050000000000008), so every limit is compared with
// this much slack; otherwise a picture exactly on a limit would fall on either side by rounding.
constexpr double limitSlack = 1e-9;  // seconds

// At the open of a file with pictures, the sound waits until this many pictures are decoded ahead, or
// the frame queue is full: at 2160p the first pictures decode slower than the rest (frame threads
// filling, the first upload), and while the decoder then fills the queue on every core, presentation
// runs late. Three pictures ahead still lost about 1 % of a 2160p clip's pictures in its first half
// second; eight leave the filling to before the clock runs, and cost 1080p a few milliseconds.
constexpr std::size_t startPictures = 8;
// ...or at most this long, so a picture stream that decodes nothing does not hold back the sound.
constexpr double startGateLimit = 1.0;  // seconds

// A decoder at the end of its input looks again this often whether the clock has reached the end:
// the clock moves with every device callback and nothing announces it. Short next to a picture's time,
// long enough that the wait costs nothing.
constexpr std::chrono::milliseconds endOfInputPoll{20};

// The audio decoder converts at most this much output per resampler call, so a frame claiming minutes
// of sound is converted and queued in interruptible pieces.
constexpr double audioSlice = 0.1;  // seconds

// The audio decoder stops writing while the player holds more than this: enough to ride out a slow
// decode or a busy machine, little enough that a seek throws away nothing noticeable.
constexpr double audioQueueAhead = 1.0;  // seconds

// While the player's queue is full the audio decoder looks again this often: the device drains it in
// callbacks that announce nothing.
constexpr std::chrono::milliseconds audioDrainPoll{20};

// The end of playback is declared only once the player holds less than this: the device plays it within
// a callback or two, so the clock reaches the end with the sound.
constexpr double audioEndResidue = 0.05;  // seconds

// A sound stream that stops more than this before the file's duration has ended early: the clock goes on
// with silence so the remaining pictures are shown. Smaller gaps are ordinary container rounding.
constexpr double soundEndsEarlyMargin = 1.0;  // seconds

}  // namespace playback_timing

// Read-ahead: how much the demuxer reads before the decoders ask for more.
namespace read_ahead {

// Packets each played stream must hold before reading pauses (entering the pause takes one more than
// this in each queue, staying in it this many): enough for a decoder never to wait on the file, few
// enough that a seek has little to throw away.
constexpr size_t packetLimit = 10;

// Reading also pauses once the queued packets take this much memory, whatever their count: a stream
// that has ended, or a second stream far sparser than the first, must not let the other queue grow with
// the file's length. Large enough that ordinary interleaving never reaches it.
constexpr size_t byteBudget = size_t{32} * 1024 * 1024;

// Rough memory per queued packet besides its payload (packet record, buffer reference, padding), so the
// budget also holds for streams of tiny packets.
constexpr size_t packetOverheadBytes = 320;

// A decoder that leaves fewer packets than this in its queue wakes the demuxer: one packet still in hand
// while the next is read keeps the decoder from waiting on the file.
constexpr size_t refillBelow = 2;

}  // namespace read_ahead

// Decoding threads: FFmpeg's frame threads (each decodes a picture of its own) and slice threads.
namespace decode_threads {

// libavcodec's own ceiling for automatic counts; more frame threads gain nothing and each holds a
// picture and a delay of one more picture.
constexpr unsigned playbackLimit = 16;

// The played video takes a thread per core: at 2160p one core alone barely keeps up with the pictures,
// and the delay of a picture per frame thread is covered by the frame queue and the end-of-input drain.
constexpr int forPlayback(unsigned cores) { return static_cast<int>(std::clamp(cores, 1U, playbackLimit)); }

// The preview answers one position at a time from the key frame before it, where every frame thread adds
// a picture of delay to each answer; two threads measured no faster than one with bench/preview (2-core
// machine under load), so the preview keeps libavcodec's single thread.
constexpr int forPreview = 1;
// The preview worker's niceness above the process's: on a busy machine the scheduler gives the played
// pictures' threads the cores first (a nice step is about 1.25 times the share), and 10 steps make a hover
// picture wait rather than a played one, while an idle machine still runs it at once.
constexpr int previewNiceness = 10;

}  // namespace decode_threads

// Network inputs: how long the player waits on a server, and how much it reads before playing on.
namespace network_input {

// A connection (or a read) that has not answered in this long is given up and reported: longer than any
// loaded server or a slow link takes, short enough that a dead address is not mistaken for a slow start.
constexpr std::chrono::microseconds connectTimeout{10'000'000};
// The same bound for every read of an open input, through FFmpeg's generic rw_timeout.
constexpr std::chrono::microseconds readTimeout{10'000'000};
// http(s) reconnects after a dropped connection, waiting 0, 1 then 3 seconds: a server back within that
// is a blip, one gone longer is gone, and the read then ends as an error instead of retrying on.
constexpr std::chrono::seconds reconnectDelayMax{4};

// Once the input has run dry, playback waits until this much media has been read again: enough to ride
// out the next slow stretch of a network, short enough that the wait is not mistaken for a stall. The
// byte budget of read_ahead still bounds what is held.
constexpr double bufferingRefill = 2.0;  // seconds of media

}  // namespace network_input
