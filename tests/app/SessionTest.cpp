/*
 * Drives a Session the way a user and the main loop would, with a FakePlayer that logs calls
 * instead of playing and a RecordingListener in place of the window. A test opens files, moves the
 * fake's clock with playTo, sends commands through execute or lets turn notice an end, then
 * compares the log, the messages and the player's state. Seeks run on a worker thread, so a test
 * must call waitSeekIdle before it reads where a seek landed. Sessions built one after another on
 * the same folders show what was kept, and finish comes before the next one starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Command.h"
#include "app/PlaylistFile.h"
#include "app/Session.h"
#include "app/SessionListener.h"
#include "app/Settings.h"
#include "app/StateFolders.h"
#include "core/PlayerControls.h"
#include "desktop/MprisBridge.h"
#include "desktop/MprisService.h"
#include "platform/StateFile.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using CommandKind = Command::Kind;

// A player that plays nothing: it records what the session asks of it, in order, and lets a test hold a
// seek open on the seek worker the way a slow file does.
class FakePlayer : public PlayerControls {
public:
    // How a seek ends: at once, when the test releases it, or once the player has been paused while it runs
    // (or a second has passed, for a session that never pauses during the seek).
    // SlowResume: a seek ends at once and its resume (from the worker) takes a moment to land, long enough
    // for the test to act while the resume is already decided.
    enum class SeekGate { Open, Released, UntilPaused, SlowResume };

    int open(const std::string& path, bool autoplay) override {
        // Only the file name is logged, so expectations do not depend on the temporary folder. The
        // entry is written before the refusal below, so failed attempts can be counted too.
        note("open " + std::filesystem::path(path).filename().string());
        if (path.find("unopenable") != std::string::npos) {
            // As the real player leaves it after a failed open: nothing loaded.
            std::lock_guard<std::mutex> lock(mutex);
            loaded = false;
            path_.clear();
            state_ = Idle;
            return -1;
        }
        // Playback that starts with the open is logged as its own call, the same as a later
        // setState. That is how a test tells a file that played at once from one that was opened
        // paused and resumed after a seek.
        if (autoplay) note("play");
        std::lock_guard<std::mutex> lock(mutex);
        path_ = path;
        loaded = true;
        ended = false;
        position_ = 0.0;
        state_ = autoplay ? Playing : Paused;
        return 0;
    }
    int stop() override {
        note("stop");
        std::lock_guard<std::mutex> lock(mutex);
        loaded = false;
        path_.clear();
        state_ = Idle;
        return 0;
    }
    int setState(PlayerState value) override {
        note(value == Playing ? "play" : value == Paused ? "pause" : "state");
        std::unique_lock<std::mutex> lock(mutex);
        // Only a play from another thread than the test's is slowed, which means the worker's
        // resume. The test's own calls go straight through.
        if (value == Playing && gate == SeekGate::SlowResume && std::this_thread::get_id() != testThread) {
            resumeEntered = true;
            cond.notify_all();
            // The predicate is never true, so this lasts the full 300 ms. Waiting on the condition
            // gives up the mutex meanwhile, so the test can act while "play" is already logged but
            // state_ has not changed yet.
            cond.wait_for(lock, 300ms, [] { return false; });
        }
        state_ = value;
        if (value == Playing) resumed = true;
        if (value == Paused && seekRunning && gate == SeekGate::UntilPaused) {
            // A pause that lands while a seek runs: the seek ends now, and whatever it decides about
            // resuming happens before this call returns, as it can on a real player.
            pausedDuringSeek = true;
            // Cleared here so that only a play arriving after this pause ends the wait below. If
            // none comes, the call returns after a second.
            resumed = false;
            cond.notify_all();
            cond.wait_for(lock, 1s, [&] { return resumed; });
        }
        cond.notify_all();
        return 0;
    }
    PlayerState playbackState() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<PlayerState>(state_);
    }
    int seek(double seconds) override {
        note("seek " + std::to_string(static_cast<int>(seconds)));
        std::unique_lock<std::mutex> lock(mutex);
        // Counts every seek since the fake was built. Under Released, a seek goes on once released
        // has reached the count, and the 10 s limit lets a broken test fail instead of hanging.
        ++seeksStarted;
        seekRunning = true;
        pausedDuringSeek = false;
        cond.notify_all();
        if (gate == SeekGate::Released) cond.wait_for(lock, 10s, [&] { return released >= seeksStarted; });
        else if (gate == SeekGate::UntilPaused) cond.wait_for(lock, 1s, [&] { return pausedDuringSeek; });
        seekRunning = false;
        // The clock moves only when the seek ends, so position() gives the old place while a seek
        // is held. The clamp matches the 120 s that duration() reports.
        position_ = std::clamp(seconds, 0.0, 120.0);
        ended = false;
        return 0;
    }
    bool isMediaLoaded() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return loaded;
    }
    const std::string& currentPath() const override { return path_; }
    double duration() const override { return loaded ? 120.0 : 0.0; }
    double position() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return position_;
    }
    bool hasPlaybackEnded() const override {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }
    float volume() const override { return volume_; }
    void setVolume(float level) override { volume_ = level; }
    void setMuted(bool muted) override { muted_ = muted; }
    bool isMuted() const override { return muted_; }
    void setSpeed(double speed) override { speed_ = speed; }
    double speed() const override { return speed_; }
    // Logged as "exact" and not as "seek", so a test that collects calls starting with "seek" sees
    // the plain ones only. No gate holds it: the clock has moved by the time it returns.
    int seekExact(double seconds) override {
        note("exact");
        std::lock_guard<std::mutex> lock(mutex);
        position_ = seconds;
        return 0;
    }
    // 25 pictures a second, the figure behind the frame number expected in the frame step test.
    double frameDuration() const override { return 0.04; }
    bool hasVideo() const override { return loaded; }
    // From here to nextSubtitleChange the answers are fixed: no subtitles, no previews and no
    // picture time.
    std::optional<double> shownPictureTime() const override { return std::nullopt; }
    bool isSettling() const override { return false; }
    std::vector<std::string> audioTracks() const override { return {"eng", "fra"}; }
    int currentAudioTrack() const override { return 0; }
    int selectAudioTrack(int, double) override { return 0; }
    bool hasAudioDevice() const override { return true; }
    void audioDeviceRemoved(uint32_t) override {}
    void audioDeviceAdded() override {}
    int showPreviewAt(double) override { return 0; }
    int requestPreview(double) override { return 0; }
    int showReadyPreview(double, double) override { return -1; }
    void setPreviewBox(int, int) override {}
    int requestHoverPicture(double, int, int) override { return -1; }
    PreviewCacheEntry hoverPicture(double, double) override { return {}; }
    void setWakeCallback(std::function<void()>) override {}
    std::vector<subtitle_choice::TrackInfo> subtitleTracks() const override { return {}; }
    int subtitleTrack() const override { return -1; }
    void selectSubtitleTrack(int) override {}
    bool subtitlesVisible() const override { return true; }
    void setSubtitlesVisible(bool) override {}
    int addSubtitleFile(const std::string&) override { return -1; }
    const SubtitleImage& renderSubtitles(int, int) override { return noLines; }
    std::optional<double> nextSubtitleChange(double) const override { return std::nullopt; }
    // Returns a reference, so the empty list has to be a member too and cannot be a temporary.
    // With nothing loaded there are no chapters, whatever setChapters was given.
    const std::vector<Chapter>& chapters() const override { return loaded ? chapters_ : noChapters; }

    // Test side.
    // The chapters of the files opened from now on (main thread, as the session reads them).
    void setChapters(std::vector<Chapter> chapters) { chapters_ = std::move(chapters); }
    // Moves the clock without logging a call, as if the file had played that far. The end mark
    // stays until a seek or an open clears it, so turn can see the same end more than once.
    void playTo(double seconds, bool atEnd = false) {
        std::lock_guard<std::mutex> lock(mutex);
        position_ = seconds;
        ended = atEnd;
    }
    // A seek reads the gate once, after it has started, so the gate must be set before the command
    // that starts the seek. That includes an open that resumes at a kept place.
    void holdSeeks(SeekGate how) {
        std::lock_guard<std::mutex> lock(mutex);
        gate = how;
    }
    // Returns false after 10 s, which the caller's ASSERT turns into a failure. The flag is never
    // cleared, so it serves for one resume per fake.
    bool waitResumeEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, 10s, [&] { return resumeEntered; });
    }
    bool waitSeekStarted(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, 10s, [&] { return seeksStarted >= count; });
    }
    void releaseSeeks() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Far above the number of seeks in a test, so those that start later pass as well.
            released = 1 << 20;
        }
        cond.notify_all();
    }
    std::vector<std::string> calls() const {
        // The log is copied under its lock, because the worker may be adding to it at the same
        // moment.
        std::lock_guard<std::mutex> lock(logMutex);
        return log;
    }
    // Where `call` comes last in the log; -1 when never.
    int lastIndexOf(const std::string& call) const {
        // One copy is taken for the whole scan. Asking calls() at each step could mix logs of
        // different lengths.
        const std::vector<std::string> all = calls();
        for (int i = static_cast<int>(all.size()) - 1; i >= 0; --i)
            if (all[static_cast<size_t>(i)] == call) return i;
        return -1;
    }

private:
    void note(const std::string& call) {
        std::lock_guard<std::mutex> lock(logMutex);
        log.push_back(call);
    }

    mutable std::mutex mutex;  // the playback fields, the gate and its counters
    // One condition serves all the waits, each with its own predicate, so waking has to be
    // notify_all: notify_one could wake a waiter whose predicate is still false.
    std::condition_variable cond;
    std::string path_;
    bool loaded = false;
    bool ended = false;
    double position_ = 0.0;
    int state_ = Idle;
    SeekGate gate = SeekGate::Open;
    int seeksStarted = 0;
    int released = 0;
    bool seekRunning = false;
    bool pausedDuringSeek = false;
    bool resumed = false;
    bool resumeEntered = false;
    // Set when the fake is built, so the fake must be built on the thread that runs the test.
    // SlowResume uses it to tell the worker's play from the test's.
    const std::thread::id testThread = std::this_thread::get_id();

    float volume_ = 1.0f;  // main thread only, as the session uses them
    bool muted_ = false;
    double speed_ = 1.0;
    SubtitleImage noLines;
    std::vector<Chapter> chapters_, noChapters;

    // Guards the log alone. note has returned before a method locks the playback mutex, so the two
    // are never held together and need no fixed order.
    mutable std::mutex logMutex;
    std::vector<std::string> log;
};

// Records what the session tells the window.
class RecordingListener : public SessionListener {
public:
    void mediaChanging() override { ++changes; }
    void showMessage(const std::string& text, std::optional<double>) override { messages.push_back(text); }
    // Recorded as an entry of its own, so messages.back() also shows when the last message has
    // been taken away.
    void clearMessage() override { messages.push_back("(cleared)"); }
    void showError(const std::string& text) override { error = text; }
    void showFolder(const std::filesystem::path& shown) override { folders.push_back(shown); }
    std::filesystem::path browserFolder() const override { return folder; }
    std::string browserFilter() const override { return {}; }
    int carryOut(const Command& command) override {
        window.push_back(command);
        return 0;
    }
    void seekFinished() override { ++seeksFinished; }

    int changes = 0;
    std::vector<std::string> messages;
    std::string error;
    std::vector<std::filesystem::path> folders;
    std::filesystem::path folder;  // what the browser shows
    std::vector<Command> window;
    // Atomic so that it can be raised on another thread than the one that reads it.
    std::atomic<int> seeksFinished{0};
};

// GoogleTest builds a new fixture for each test, so the folder, the player and the log start fresh
// every time. The clock handed to the sessions stays at 0 throughout, so nothing that waits for it
// to advance comes due.
class SessionTest : public ::testing::Test {
protected:
    SessionTest() {
        folders = {temp.path() / "config" / "settings.ini", temp.path() / "state" / "positions.ini"};
        // The names sort in the order a, b, c, which the tests on a folder's next and previous
        // file count on.
        for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
            std::ofstream(temp.path() / name) << "not really a film, the fake player does not read it";
        }
    }
    std::filesystem::path file(const char* name) const { return temp.path() / name; }
    double now() const { return clock; }

    TempFolder temp;
    StateFolders folders;
    FakePlayer player;
    RecordingListener listener;
    double clock = 0.0;
};

// Three sessions in a row share one player and one set of state files. The first leaves a.mp4 at
// 30 s, the second resumes there and plays to the end, and the third must find no place to resume.
TEST_F(SessionTest, OpenResumeEndNextFileAndTheSettingsKept) {
    {
        Session first(player, folders, [this] { return now(); });
        first.setListener(&listener);
        ASSERT_EQ(first.open(file("a.mp4"), true), 0);
        // 30 s of 120 s is neither the start nor near the end, so the stop keeps this place.
        player.playTo(30.0);
        first.execute(Command::of(CommandKind::Stop));
        EXPECT_FALSE(player.isMediaLoaded());
        first.finish();
    }

    Session session(player, folders, [this] { return now(); });
    session.setListener(&listener);
    // The listener is shared with the first session. Clearing it makes sure that the message read
    // below comes from this open.
    listener.messages.clear();
    ASSERT_EQ(session.open(file("a.mp4"), true), 0);
    // The resume seek and the play after it happen on the worker. Without this wait the clock
    // could still read 0 and the player could still be paused.
    session.waitSeekIdle();
    ASSERT_FALSE(listener.messages.empty());
    EXPECT_EQ(listener.messages.back(), "Resumed at 00:30 — Home: start over");
    EXPECT_NEAR(player.position(), 30.0, 1e-9);
    EXPECT_EQ(player.playbackState(), Playing) << "the resume seek plays on";
    EXPECT_GE(listener.seeksFinished.load(), 1);

    listener.folder = temp.path();
    session.execute(Command::of(CommandKind::TogglePlayNext));
    EXPECT_EQ(listener.messages.back(), "Play next file: on");
    // Two steps down from full volume, 5 % each, give 90 %. The same 0.9 is looked for in the
    // settings file below.
    session.execute(Command::of(CommandKind::ChangeVolume, -2));
    EXPECT_EQ(listener.messages.back(), "Volume 90 %");

    // Sets the end mark that turn looks for. Opening b.mp4 clears it, so the second turn finds
    // nothing to act on and must not move on to c.mp4.
    player.playTo(120.0, true);
    session.turn();
    EXPECT_EQ(player.currentPath(), file("b.mp4").string()) << "the next file of the folder follows the end";
    EXPECT_EQ(player.playbackState(), Playing);
    session.turn();  // the end is acted on once
    EXPECT_EQ(player.currentPath(), file("b.mp4").string());
    session.finish();

    // Read only after finish, once the session has written what it keeps. An empty problem means
    // that the settings were read back without complaint.
    StateFile settingsFile(folders.settingsFile);
    std::string problem;
    const Settings kept = Settings::fromDocument(settingsFile.read(), problem);
    EXPECT_TRUE(problem.empty()) << problem;
    EXPECT_TRUE(kept.playNextWhenEnded);
    EXPECT_NEAR(kept.volume, 0.9f, 1e-4);
    EXPECT_EQ(kept.folder, temp.path());

    // Watched to the end, a.mp4 no longer resumes.
    Session third(player, folders, [this] { return now(); });
    third.setListener(&listener);
    listener.messages.clear();
    // A resume would have announced itself, as it did in the second session, so no message at all
    // shows that the kept place is gone.
    ASSERT_EQ(third.open(file("a.mp4"), false), 0);
    EXPECT_TRUE(listener.messages.empty());
    third.finish();
}

TEST_F(SessionTest, SeeksWhileASeekRunsCoalesceToTheLatestAndResume) {
    Session session(player, folders, [this] { return now(); });
    session.setListener(&listener);
    ASSERT_EQ(session.open(file("a.mp4"), true), 0);
    player.holdSeeks(FakePlayer::SeekGate::Released);
    session.execute(Command::of(CommandKind::SeekTo, 10.0));
    // The first seek must be running before the others are sent. Otherwise a later request could
    // replace it while it waits, and "seek 10" would be missing from the log.
    ASSERT_TRUE(player.waitSeekStarted(1));
    EXPECT_EQ(player.playbackState(), Paused) << "paused while the seek runs";
    session.execute(Command::of(CommandKind::SeekTo, 20.0));
    // The clock still reads 0 because the held seek has not landed, so 50 s on means 50 and not 60
    // or 70. This request replaces the one for 20, which the player never sees.
    session.execute(Command::of(CommandKind::SeekBy, 50.0));  // from the clock, which has not moved yet
    EXPECT_TRUE(session.isSeeking());
    EXPECT_TRUE(session.isResumeWanted());
    player.releaseSeeks();
    session.waitSeekIdle();

    // Collects the plain seeks by their prefix. Just two are expected out of three commands: the
    // one that was running and the latest.
    std::vector<std::string> seeks;
    for (const std::string& call : player.calls())
        if (call.rfind("seek", 0) == 0) seeks.push_back(call);
    EXPECT_EQ(seeks, (std::vector<std::string>{"seek 10", "seek 50"}));
    EXPECT_EQ(player.playbackState(), Playing);
    EXPECT_FALSE(session.isSeeking());
    session.finish();
}

// A stop that comes while the kept place is being sought must win over the play that the seek
// would end with.
TEST_F(SessionTest, StopDuringAResumeLeavesPlaybackStopped) {
    {
        Session first(player, folders, [this] { return now(); });
        ASSERT_EQ(first.open(file("a.mp4"), true), 0);
        player.playTo(40.0);
        first.execute(Command::of(CommandKind::Stop));
        first.finish();
    }
    Session session(player, folders, [this] { return now(); });
    session.setListener(&listener);
    // Set before the open, because the open itself starts the seek to the kept place.
    player.holdSeeks(FakePlayer::SeekGate::Released);
    ASSERT_EQ(session.open(file("a.mp4"), true), 0);
    ASSERT_TRUE(player.waitSeekStarted(1)) << "the kept place is being sought";
    // The release comes from a second thread because Stop may wait for the running seek. With the
    // release placed after the command on this thread, that wait could last until the fake's 10 s
    // limit.
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        player.releaseSeeks();
    });
    session.execute(Command::of(CommandKind::Stop));
    release.join();
    session.waitSeekIdle();

    EXPECT_FALSE(player.isMediaLoaded());
    // lastIndexOf covers the whole log, including the first session's play and stop, so the order
    // holds only if the last stop comes after every play.
    EXPECT_GT(player.lastIndexOf("stop"), player.lastIndexOf("play")) << "nothing plays after the stop";
    EXPECT_GT(player.lastIndexOf("stop"), player.lastIndexOf("seek 40"));
    EXPECT_GE(listener.changes, 2) << "the window forgets its pictures at the open and at the stop";
    session.finish();
}

// Opened to play at a kept place, nothing plays before the seek there has landed: the start of the file
// never shows on the way.
TEST_F(SessionTest, AFileWithAKeptPlacePlaysOnlyFromThatPlace) {
    {
        Session first(player, folders, [this] { return now(); });
        ASSERT_EQ(first.open(file("a.mp4"), true), 0);
        player.playTo(40.0);
        first.execute(Command::of(CommandKind::Stop));
        first.finish();
    }
    Session session(player, folders, [this] { return now(); });
    session.setListener(&listener);
    player.holdSeeks(FakePlayer::SeekGate::Released);
    // The first session played this file as well. Remembering the log's length keeps its "play"
    // out of the search below.
    const size_t before = player.calls().size();
    ASSERT_EQ(session.open(file("a.mp4"), true), 0);
    ASSERT_TRUE(player.waitSeekStarted(1)) << "the kept place is being sought";
    EXPECT_EQ(player.playbackState(), Paused) << "opened paused while the seek runs";
    player.releaseSeeks();
    session.waitSeekIdle();

    const std::vector<std::string> all = player.calls();
    const std::vector<std::string> since(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // Finds the first seek and the first play since the open. Both iterators point into the same
    // copy, so comparing them compares the order of the calls.
    const auto seekAt = std::find(since.begin(), since.end(), "seek 40");
    const auto playAt = std::find(since.begin(), since.end(), "play");
    ASSERT_NE(seekAt, since.end());
    ASSERT_NE(playAt, since.end()) << "the seek's resume plays on";
    EXPECT_GT(playAt, seekAt) << "nothing played before the kept place was sought";
    EXPECT_EQ(player.playbackState(), Playing);
    EXPECT_NEAR(player.position(), 40.0, 1e-9);
    session.finish();
}

TEST_F(SessionTest, AFrameStepDuringAResumingSeekLeavesPlaybackPaused) {
    Session session(player, folders, [this] { return now(); });
    session.setListener(&listener);
    ASSERT_EQ(session.open(file("a.mp4"), true), 0);
    // A seek that resumes (playback was playing), whose resume is already under way when the step comes.
    player.holdSeeks(FakePlayer::SeekGate::SlowResume);
    // The seek ends at once and the worker goes on to resume, where the fake holds it for 300 ms.
    // The step is sent inside that time, with the play logged but not yet in effect.
    session.execute(Command::of(CommandKind::SeekTo, 10.0));
    ASSERT_TRUE(player.waitResumeEntered());
    session.execute(Command::of(CommandKind::StepFrame, 1));

    // If the step paused without letting the resume finish, the late play would overwrite the
    // pause and leave the player running.
    EXPECT_EQ(player.playbackState(), Paused) << "a step pauses, whatever the seek before it decided";
    EXPECT_GT(player.lastIndexOf("exact"), player.lastIndexOf("play")) << "the step comes after the resume";
    // The seek put the clock at 10 s and the step adds 0.04 s. 10.04 / 0.04 is 251, and frames are
    // counted from 1.
    EXPECT_EQ(listener.messages.back(), "Frame 252") << "10.04 s is the 252nd picture at 25 per second";
    session.finish();
}

TEST_F(SessionTest, WindowCommandsGoToTheWindowAndNothingOpenIsHarmless) {
    Session session(player, folders, [this] { return now(); });
    session.setListener(&listener);
    for (const CommandKind kind : {CommandKind::Escape, CommandKind::ToggleFullscreen, CommandKind::ToggleKeyList,
                                   CommandKind::SaveScreenshot, CommandKind::Raise, CommandKind::Quit})
        EXPECT_EQ(session.execute(Command::of(kind)), 0);
    // One entry for each of the six commands above: the session passed them on and carried none
    // out itself.
    EXPECT_EQ(listener.window.size(), 6u);

    // With nothing open, playback's commands do nothing to the player and say nothing wrong.
    for (const CommandKind kind : {CommandKind::TogglePlayPause, CommandKind::Stop, CommandKind::StartOver,
                                   CommandKind::NextFile, CommandKind::StepFrame, CommandKind::NextAudioTrack,
                                   CommandKind::CycleSubtitles, CommandKind::ToggleSubtitles, CommandKind::NextChapter,
                                   CommandKind::PreviousChapter, CommandKind::SelectChapter})
        session.execute(Command::of(kind, 1));
    // Commands that need an open file answer -1, where the window's commands above gave 0.
    EXPECT_EQ(session.execute(Command::of(CommandKind::SeekTo, 5.0)), -1);
    EXPECT_EQ(session.execute(Command::of(CommandKind::Play)), -1);
    // The text after << is evaluated only when the check fails, and then the log has a first entry
    // to show.
    EXPECT_TRUE(player.calls().empty()) << player.calls().front();
    EXPECT_TRUE(listener.error.empty());

    // A file that is not media is refused before the player sees it.
    std::ofstream(temp.path() / "notes.txt") << "text";
    // The file exists, so the refusal is about what it is and not about a missing path. The fake
    // logs even the opens it refuses, so -1 below proves that it was never asked.
    EXPECT_LT(session.open(temp.path() / "notes.txt", true), 0);
    EXPECT_EQ(player.lastIndexOf("open notes.txt"), -1);
    session.finish();
}

// The chapter keys and the menu's choice go through the session to exact seeks at chapter starts: `!` with
// mpv's 2 s rule, `@` stopping at the last chapter, a second key before the clock has moved counting from
// where the first went, and the message naming the chapter. A file without chapters seeks nowhere.
TEST_F(SessionTest, ChapterKeysAndTheMenuSeekExactlyToChapterStarts) {
    // Out of order, one unnamed, one past the end of the 120 s file.
    player.setChapters({{60, 90, ""}, {0, 30, "Intro"}, {30, 60, "The Storm"}, {150, 160, "Past the end"}});
    Session session(player, folders, [this] { return now(); });
    session.setListener(&listener);
    ASSERT_EQ(session.open(file("a.mp4"), true), 0);
    // Four chapters went in, but the one starting at 150 s lies past the 120 s file and is
    // dropped. The rest sort to Intro at 0, The Storm at 30 and the unnamed one at 60.
    ASSERT_EQ(session.chapters().count(), 3);

    // The steps build on each other, so their order matters. At 40 s The Storm has run for 10 s,
    // so the previous key returns to 30; pressed again there it goes to 0, as it does from 31.5,
    // only 1.5 s in. At 29.95, just after the menu chose 30, the next key must give 60; counted
    // from the clock it would give 30 again.
    const struct {
        const char* what;
        double playedTo;  // where the clock stands before the command; below 0: where the last step left it
        Command command;
        double landsAt;
        // A null message means that the step's messages are not checked; the ordinary seek is the
        // one such row.
        const char* message;
    } steps[] = {
        {"! 10 s into a chapter: its start", 40.0, Command::of(CommandKind::PreviousChapter), 30.0,
         "Chapter 2/3: The Storm"},
        {"! at its start: the one before", -1, Command::of(CommandKind::PreviousChapter), 0.0, "Chapter 1/3: Intro"},
        {"! in the first, starting at 0: its start", -1, Command::of(CommandKind::PreviousChapter), 0.0,
         "Chapter 1/3: Intro"},
        {"@", -1, Command::of(CommandKind::NextChapter), 30.0, "Chapter 2/3: The Storm"},
        {"@ to the unnamed one", -1, Command::of(CommandKind::NextChapter), 60.0, "Chapter 3/3"},
        {"@ in the last: stays", 100.0, Command::of(CommandKind::NextChapter), 100.0, "Last chapter"},
        {"the menu's second chapter", -1, Command::of(CommandKind::SelectChapter, 1), 30.0, "Chapter 2/3: The Storm"},
        {"! 1.5 s in: the one before", 31.5, Command::of(CommandKind::PreviousChapter), 0.0, "Chapter 1/3: Intro"},
        {"the menu again", -1, Command::of(CommandKind::SelectChapter, 1), 30.0, "Chapter 2/3: The Storm"},
        // The clock still reads a little before the chapter the menu went to, as after a seek not yet landed.
        {"@ before the clock has moved: from the chapter gone to", 29.95, Command::of(CommandKind::NextChapter), 60.0,
         "Chapter 3/3"},
        {"an ordinary seek forgets it", -1, Command::of(CommandKind::SeekTo, 29.0), 29.0, nullptr},
        {"@ from the clock again", -1, Command::of(CommandKind::NextChapter), 30.0, "Chapter 2/3: The Storm"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.playedTo >= 0) player.playTo(step.playedTo);
        listener.messages.clear();
        EXPECT_EQ(session.execute(step.command), 0);
        // A chapter command may hand its seek to the worker, so the clock is compared only once
        // nothing is running.
        session.waitSeekIdle();
        EXPECT_DOUBLE_EQ(player.position(), step.landsAt);
        if (step.message) {
            ASSERT_FALSE(listener.messages.empty());
            EXPECT_EQ(listener.messages.back(), step.message);
        }
    }
    // Chapters are counted from 0 here and from 1 in the messages: the clock stands at 30 s, in
    // The Storm, which is index 1 and shown as 2/3. Index 3 is therefore one past the last.
    EXPECT_EQ(session.currentChapter(), 1);
    EXPECT_EQ(session.execute(Command::of(CommandKind::SelectChapter, 3)), -1) << "there is no fourth chapter";
    std::vector<std::string> plainSeeks;
    for (const std::string& call : player.calls())
        if (call.rfind("seek", 0) == 0) plainSeeks.push_back(call);
    EXPECT_EQ(plainSeeks, std::vector<std::string>{"seek 29"}) << "every chapter's seek is exact";

    // The new list has to be in place before the open, since it stands for the chapters of the
    // file opened next.
    player.setChapters({});
    ASSERT_EQ(session.open(file("b.mp4"), true), 0);
    const size_t callsBefore = player.calls().size();
    for (const CommandKind kind : {CommandKind::NextChapter, CommandKind::PreviousChapter}) {
        listener.messages.clear();
        // Without chapters the two keys succeed and only show a message, while choosing a chapter
        // by number fails with -1.
        EXPECT_EQ(session.execute(Command::of(kind)), 0);
        ASSERT_FALSE(listener.messages.empty());
        EXPECT_EQ(listener.messages.back(), "No chapters");
    }
    EXPECT_EQ(session.execute(Command::of(CommandKind::SelectChapter, 0)), -1);
    EXPECT_EQ(player.calls().size(), callsBefore) << "nothing is asked of the player";
    EXPECT_EQ(session.currentChapter(), -1);
    session.finish();
}

}  // namespace

namespace {

// The files a session's player opened, by name, in order.
std::vector<std::string> playlistOpens(const FakePlayer& player) {
    std::vector<std::string> opens;
    // rfind with position 0 tests for a prefix, and substr(5) cuts off "open " so that the name is
    // left.
    for (const std::string& call : player.calls())
        if (call.rfind("open ", 0) == 0) opens.push_back(call.substr(5));
    return opens;
}

// Searches all the messages and not just the last, because opening the next file can add others
// after it.
bool playlistSaid(const RecordingListener& listener, const std::string& text) {
    return std::find(listener.messages.begin(), listener.messages.end(), text) != listener.messages.end();
}

}  // namespace

TEST_F(SessionTest, FilesGivenTogetherPlayOneAfterAnotherAsTheRepeatModeSays) {
    struct Case {
        const char* name;
        int repeatPresses;  // CycleRepeat commands from Off
        const char* message;
        int startAt;
        std::vector<std::string> opensAfterEnd;  // what the end of the entry playing opens, then the next end
    };
    // Starting at b without repeat, the first end opens c and the second opens nothing, so one
    // name is expected. With repeat all, starting at c, the ends open a and then b. Each press
    // moves off, all, one in turn, so three presses are back at off, and the end of the last entry
    // opens nothing.
    const Case cases[] = {
        {"off: the list goes on, then stops at its end", 0, nullptr, 1, {"c.mp4"}},
        {"all: the end wraps to the first", 1, "Repeat: all", 2, {"a.mp4", "b.mp4"}},
        {"one: the entry plays again", 2, "Repeat: one", 1, {"b.mp4", "b.mp4"}},
        {"three presses: off again", 3, "Repeat: off", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlayer fake;
        RecordingListener heard;
        Session session(fake, StateFolders{}, [this] { return now(); });
        session.setListener(&heard);
        ASSERT_EQ(session.openFiles({file("a.mp4"), file("b.mp4"), file("c.mp4")}), 0);
        EXPECT_EQ(fake.currentPath(), file("a.mp4").string());
        EXPECT_EQ(session.playingEntry(), 0u);
        for (int i = 0; i < c.repeatPresses; ++i) session.execute(Command::of(CommandKind::CycleRepeat));
        if (c.message) {
            EXPECT_EQ(heard.messages.back(), c.message);
        }
        // The entry to start from is opened before the count below is taken, so that only what the
        // ends open is compared.
        ASSERT_EQ(session.execute(Command::of(CommandKind::PlayEntry, c.startAt)), 0);
        const std::size_t before = playlistOpens(fake).size();
        // Two ends in a row, each acted on once however many turns see it.
        for (int end = 0; end < 2; ++end) {
            // When an end opens a file, that clears the mark and the second turn sees nothing.
            // When the list is over the mark stays set, and the session itself must remember that
            // it has dealt with this end.
            fake.playTo(120.0, true);
            session.turn();
            session.turn();
        }
        const std::vector<std::string> opens = playlistOpens(fake);
        EXPECT_EQ(std::vector<std::string>(opens.begin() + static_cast<std::ptrdiff_t>(before), opens.end()),
                  c.opensAfterEnd);
        session.finish();
    }
}

TEST_F(SessionTest, AnEntryThatCannotBeOpenedIsSkippedAndAListOfThemEnds) {
    // The two files exist, so it is the player's refusal that is tested and not a missing path.
    std::ofstream(temp.path() / "unopenable-1.mp4") << "the fake player refuses this name";
    std::ofstream(temp.path() / "unopenable-2.mp4") << "and this one";
    Session session(player, folders, [this] { return now(); });
    session.setListener(&listener);
    ASSERT_EQ(session.openFiles({file("a.mp4"), file("unopenable-1.mp4"), file("b.mp4")}), 0);
    // a.mp4 ends, the entry after it is refused, and the session goes on to b.mp4 at index 2.
    // Going back from there has to pass over the same entry to reach a.mp4.
    player.playTo(120.0, true);
    session.turn();
    EXPECT_EQ(player.currentPath(), file("b.mp4").string()) << "the end skips what cannot be opened";
    EXPECT_TRUE(playlistSaid(listener, "Cannot open unopenable-1.mp4: skipped"));
    EXPECT_EQ(session.playingEntry(), 2u);
    session.execute(Command::of(CommandKind::PreviousFile));
    EXPECT_EQ(player.currentPath(), file("a.mp4").string()) << "backwards too";

    // With repeat all and nothing that opens, each entry is tried once and the list ends.
    session.execute(Command::of(CommandKind::CycleRepeat));
    const std::size_t before = playlistOpens(player).size();
    EXPECT_LT(session.openFiles({file("unopenable-1.mp4"), file("unopenable-2.mp4")}), 0);
    // The fake logs a refused open as well, so the difference counts attempts. Two entries give
    // two attempts: repeat all must not send the search round the list again.
    EXPECT_EQ(playlistOpens(player).size() - before, 2u);
    EXPECT_EQ(listener.messages.back(), "No entry of the playlist could be opened");
    EXPECT_FALSE(session.followsPlaylist());
    session.finish();
}

TEST_F(SessionTest, NextPreviousAndTheDesktopsCanGoNextFollowTheListAsItChanges) {
    Session session(player, folders, [this] { return now(); });
    session.setListener(&listener);
    MprisService service;  // never started: the bridge's state is asked directly
    MprisBridge bridge(player, session, service, [this] { return now(); });
    ASSERT_EQ(session.openFiles({file("a.mp4"), file("b.mp4"), file("c.mp4")}), 0);
    struct Step {
        const char* name;
        Command command;
        const char* playing;  // after the command
        bool canGoNext, canGoPrevious;
    };
    // Each row starts from the list the one before left behind. Moving c before b gives a, c, b;
    // next plays c; removing index 2 leaves a, c. Once a is removed while it plays, only c remains
    // and still comes next. The last row leaves the list, and b.mp4 then has a neighbour on each
    // side in its folder.
    const Step steps[] = {
        {"the first of three", Command::of(CommandKind::Stop), nullptr, false, false},
        {"started again", Command::of(CommandKind::PlayEntry, 0), "a.mp4", true, false},
        {"c moved before b", Command::move(2, 1), "a.mp4", true, false},
        {"next is c now", Command::of(CommandKind::NextFile), "c.mp4", true, true},
        {"b removed: c is last", Command::of(CommandKind::RemoveEntry, 2), "c.mp4", false, true},
        {"repeat all: the last has a next", Command::of(CommandKind::CycleRepeat), "c.mp4", true, true},
        {"which is the first", Command::of(CommandKind::NextFile), "a.mp4", true, true},
        {"repeat one: next and previous as without repeat", Command::of(CommandKind::CycleRepeat), "a.mp4", true,
         false},
        {"repeat off", Command::of(CommandKind::CycleRepeat), "a.mp4", true, false},
        {"the playing entry removed: c still comes next", Command::of(CommandKind::RemoveEntry, 0), "a.mp4", true,
         false},
        {"to it", Command::of(CommandKind::NextFile), "c.mp4", false, false},
        {"a file opened on its own: its folder gives next and previous", Command::open(file("b.mp4")), "b.mp4", true,
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        session.execute(step.command);
        if (step.playing == nullptr) {
            // After the stop only the player is checked; that row's two flags are not compared.
            EXPECT_FALSE(player.isMediaLoaded());
            continue;
        }
        EXPECT_EQ(player.currentPath(), file(step.playing).string());
        // The bridge is asked anew after each command, so the flags must follow edits to the list
        // and changes of repeat mode, not just changes of file.
        const MprisState published = bridge.state();
        EXPECT_EQ(published.canGoNext, step.canGoNext);
        EXPECT_EQ(published.canGoPrevious, step.canGoPrevious);
    }
    EXPECT_TRUE(playlistSaid(listener, "c.mp4")) << "the next key names what it opens";
    EXPECT_FALSE(session.followsPlaylist());
    session.finish();
}

// Four sessions run one after another on the same state files: the first writes a list, the second
// restores it, the third starts with a file of its own, and the fourth checks that the list is
// still there.
TEST_F(SessionTest, TheListIsKeptAtTheEndAndComesBackStoppedUnlessFilesAreGiven) {
    {
        Session first(player, folders, [this] { return now(); });
        first.setListener(&listener);
        // b comes before a, so a list that came back sorted by name would fail the checks on the
        // entries below.
        ASSERT_EQ(first.openFiles({file("b.mp4"), file("a.mp4")}), 0);
        first.execute(Command::add({file("c.mp4"), temp.path() / "notes.txt"}));
        EXPECT_EQ(listener.messages.back(), "Added to the playlist") << "what is not media is left out";
        first.finish();
    }
    const std::size_t opensBefore = playlistOpens(player).size();
    {
        Session second(player, folders, [this] { return now(); });
        second.setListener(&listener);
        second.restoreSettings();
        ASSERT_EQ(second.playlist().size(), 3u);
        EXPECT_EQ(second.playlist().entries()[0].location, file("b.mp4").string());
        EXPECT_EQ(second.playlist().entries()[2].location, file("c.mp4").string());
        EXPECT_EQ(playlistOpens(player).size(), opensBefore) << "restored, not played";
        EXPECT_FALSE(second.playingEntry());
        // One file given alone plays alone and leaves the kept list as it was.
        ASSERT_EQ(second.openFiles({file("c.mp4")}), 0);
        EXPECT_FALSE(second.followsPlaylist());
        second.finish();
    }
    Session third(player, folders, [this] { return now(); });
    third.setListener(&listener);
    // The file is opened before restoreSettings, and this order is what keeps the old list away.
    // In the second session the restore came first, so the list was there.
    ASSERT_EQ(third.openFiles({file("a.mp4")}), 0);
    third.restoreSettings();
    EXPECT_TRUE(third.playlist().empty()) << "a file given on the command line: the last list stays away";
    // This session ends with an empty playlist. Its finish must not write that over the kept list,
    // which the next session expects with all three entries.
    third.finish();
    Session fourth(player, folders, [this] { return now(); });
    fourth.restoreSettings();
    EXPECT_EQ(fourth.playlist().size(), 3u);
    // The sessions share the player, which still holds a.mp4 from the third. Stopping it gives the
    // next key the state of a fresh start, with a list and nothing open.
    player.stop();
    fourth.execute(Command::of(CommandKind::NextFile));
    EXPECT_EQ(player.currentPath(), file("b.mp4").string()) << "the next key starts a restored list";
    fourth.finish();
}

TEST_F(SessionTest, APlaylistFileSavedAndOpenedAgainPlaysItsEntriesAndSaysWhatItLeftOut) {
    // The save interval is the default, named only to reach the argument after it: a source that
    // answers each draw with 0, so that the shuffle comes out the same on every run.
    Session session(
        player, folders, [this] { return now(); }, ResumeKeeper::defaultSaveInterval,
        [](std::size_t) { return std::size_t{0}; });
    session.setListener(&listener);
    ASSERT_EQ(session.openFiles({file("a.mp4"), file("b.mp4"), file("c.mp4")}), 0);
    session.execute(Command::of(CommandKind::ShufflePlaylist));
    EXPECT_EQ(listener.messages.back(), "Playlist shuffled");
    // The order is copied here because the list is cleared before the file is read back.
    std::vector<std::string> shuffled;
    for (const PlaylistEntry& entry : session.playlist().entries()) shuffled.push_back(entry.location);
    EXPECT_EQ(shuffled.front(), file("a.mp4").string()) << "the playing entry leads";
    EXPECT_NE(shuffled[1], file("b.mp4").string()) << "the source's draws moved the others";

    const std::filesystem::path saved = temp.path() / "mine.m3u8";
    ASSERT_EQ(session.execute(Command::withPath(CommandKind::SavePlaylist, saved)), 0);
    EXPECT_EQ(listener.messages.back(), "Playlist saved: mine.m3u8");
    EXPECT_LT(session.execute(Command::withPath(CommandKind::SavePlaylist, temp.path() / "mine.txt")), 0);
    // With the list empty, the entries found after the open can only have come from the file.
    session.execute(Command::of(CommandKind::ClearPlaylist));
    EXPECT_TRUE(session.playlist().empty());

    // Adds a fourth line that names a file which does not exist. Reading must leave it out, keep
    // the other three in order and mention it in the message.
    std::ofstream(saved, std::ios::app) << temp.path().string() << "/gone.mp4\n";
    ASSERT_EQ(session.execute(Command::withPath(CommandKind::OpenPlaylist, saved)), 0);
    std::vector<std::string> read;
    for (const PlaylistEntry& entry : session.playlist().entries()) read.push_back(entry.location);
    EXPECT_EQ(read, shuffled) << "the missing file left out";
    EXPECT_EQ(player.currentPath(), shuffled.front());
    // The expected text is built by the same summary function, so this shows only that the session
    // uses it. The check below pins down the part about the missing entry.
    EXPECT_EQ(listener.messages.back(), playlist_file::summary(saved.string(), playlist_file::read(saved)));
    EXPECT_NE(listener.messages.back().find("1 entry missing or unusable"), std::string::npos)
        << listener.messages.back();
    session.finish();
}

TEST_F(SessionTest, AListFileGivenOrDroppedBecomesThePlaylistWhileAnHlsListPlaysAsAStream) {
    // The names are relative, so they must be looked up beside the list file for b.mp4 to be
    // found. The #EXTINF line gives the first entry its length of 61 s and its title.
    std::ofstream(temp.path() / "mix.m3u") << "#EXTM3U\n#EXTINF:61,Bee\nb.mp4\nc.mp4\n";
    // The #EXT-X-TARGETDURATION tag belongs to HLS media playlists, which list the segments of one
    // stream. Such a file goes to the player whole, so the segment it names is not needed here.
    std::ofstream(temp.path() / "live.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\nseg0.ts\n";
    struct Case {
        const char* name;
        bool dropped;
        const char* given;
        const char* plays;
        std::size_t entries;
    };
    const Case cases[] = {
        {"a list given", false, "mix.m3u", "b.mp4", 2},
        {"a list dropped", true, "mix.m3u", "b.mp4", 2},
        {"an HLS list given", false, "live.m3u8", "live.m3u8", 0},
        {"an HLS list dropped", true, "live.m3u8", "live.m3u8", 0},
    };
    // Each row is run with its own player, listener and session, so the list from one row cannot
    // pass for the result of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlayer fake;
        RecordingListener heard;
        Session session(fake, StateFolders{}, [this] { return now(); });
        session.setListener(&heard);
        // Both ways in must end the same: the first entry plays and the list is followed, or the
        // HLS file itself plays and the playlist stays empty.
        if (c.dropped) session.openDropped({file(c.given)});
        else EXPECT_EQ(session.openFiles({file(c.given)}), 0);
        EXPECT_EQ(fake.currentPath(), file(c.plays).string());
        EXPECT_EQ(session.playlist().size(), c.entries);
        EXPECT_EQ(session.followsPlaylist(), c.entries > 0);
        if (c.entries > 0) {
            EXPECT_EQ(session.playlist().entries()[0].title, "Bee");
            EXPECT_EQ(session.playlist().entries()[0].lengthSeconds, 61.0);
        }
        session.finish();
    }
}
