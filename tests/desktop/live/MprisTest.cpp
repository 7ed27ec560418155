/*
 * Runs the player's real loop with a script of steps beside it and compares what a D-Bus client
 * sees with what the player's core does. The test body mostly queues steps; they run inside
 * LoopScript::run, between turns of the loop, and pass values on through captured locals such as
 * `mark` and `before`. A method call takes two steps, one to send it and one that polls for the
 * answer, since the loop itself has to produce that answer. The second test goes one stage further
 * and measures the loudness of the samples the audio device received.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/MprisRule.h"
#include "desktop/MprisService.h"
#include "support/DiskAudio.h"
#include "support/GuiHarness.h"
#include "support/LoopScript.h"
#include "support/MprisClient.h"
#include "support/PrivateBus.h"
#include "support/StandardMedia.h"
#include "support/TempFolder.h"

// The desktop's player controls through the real loop: a private session bus, the player on it as the
// program puts it there (Gui::offerMpris), and a GIO client calling it as the sound menu or playerctl do.
namespace {

constexpr int turnLimit = 4000;  // generous: a loaded machine may take many turns to decode and seek
// The volume test measures its windows in samples as fractions of this: a half is 24000, a quarter
// 12000.
constexpr int outputRate = 48000;

// Calls `method` between two turns and waits for the answer, which the loop gives on a later turn; checks
// the answer is an error exactly when `refused`.
void callStep(LoopScript& s, MprisClient& client, const std::string& what, const std::string& interface,
              const std::string& method, GVariant* parameters, bool refused = false) {
    // Shared, because both steps run after this function has returned and a future cannot be
    // copied into each of them.
    auto answer = std::make_shared<std::future<MprisClient::Reply>>();
    // g_variant_new returns a floating reference. Sinking it makes it ours, so the parameters stay
    // alive until the second step releases them; the call gets a reference of its own.
    if (parameters) g_variant_ref_sink(parameters);
    s.then(what, [&client, answer, interface, method, parameters] {
        *answer = client.callLater(interface, method, parameters ? g_variant_ref(parameters) : nullptr);
    });
    s.waitUntil(
        what + ": answered",
        [answer, what, refused, parameters] {
            // Only polls: blocking here would hold up the loop that has to answer.
            if (answer->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
            // A future gives its value once. Returning true below ends the wait, so this is not
            // reached a second time.
            const MprisClient::Reply reply = answer->get();
            EXPECT_EQ(!reply.error.empty(), refused) << what << ": " << reply.error;
            if (parameters) g_variant_unref(parameters);
            return true;
        },
        turnLimit);
}

// Looks for the first Seeked at or after index `from`. `position` is left untouched when there is
// none, which is why callers set theirs to -1 first.
bool seekedSince(const MprisClient& client, size_t from, int64_t* position = nullptr) {
    const std::vector<MprisClient::Signal> all = client.signalsSoFar();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].name == "Seeked") {
            if (position) *position = all[i].position;
            return true;
        }
    return false;
}

// One signal can name several properties, so each list is searched through.
bool changedSince(const MprisClient& client, size_t from, const std::string& property) {
    const std::vector<MprisClient::Signal> all = client.signalsSoFar();
    for (size_t i = from; i < all.size(); ++i)
        for (const std::string& name : all[i].changed)
            if (name == property) return true;
    return false;
}

// -1 before any picture is shown, which no wait for a later picture can mistake for progress.
double shownTime(GuiHarness& h) {
    const VideoFrame* shown = h.gui().shownFrame();
    return shown ? shown->pts : -1.0;
}

// The bus for the players of this test program.
struct BusFixture {
    // The address goes into the environment as soon as the bus runs, so the fixture has to be made
    // before the service that looks the session bus up. A later test's fixture overwrites the
    // address of the one before.
    PrivateBus bus;
    BusFixture() {
        if (bus.started()) setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    }
};

}  // namespace

// The sound menu's round trip: what plays, pause and play, seeks with their Seeked signal, the calls MPRIS
// says to ignore or refuse, volume and speed, the keys' seeks, the next file, a file opened by URI, quit.
TEST(Mpris, RoundTripThroughTheLoop) {
    BusFixture fixture;
    ASSERT_TRUE(fixture.bus.started()) << fixture.bus.output();
    const std::string clip = standard_media::h264Aac(12.0);
    ASSERT_FALSE(clip.empty());
    TempFolder folder;
    // A name whose URI needs escaping.
    const std::filesystem::path first = folder.path() / "clip #1 día.mp4";
    // Same content under another name, so path, title and track id are what tell the two files
    // apart.
    const std::filesystem::path second = folder.path() / "clip 2.mp4";
    std::filesystem::copy_file(clip, first);
    std::filesystem::copy_file(clip, second);
    MprisClient client(fixture.bus.address());
    ASSERT_TRUE(client.connected());

    // Declared before the harness and so destroyed after it: the player never outlives the service
    // it was given.
    MprisService service;
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    h.offerMpris(service);
    ASSERT_EQ(h.session().openFiles({first, second}), 0);
    LoopScript s(h);
    // Index of the first signal that counts for the check at hand. It is moved on just before an
    // action, so that signals from earlier steps cannot satisfy a later wait.
    size_t mark = 0;
    double before = 0.0;
    const auto markSignals = [&] { mark = client.signalCount(); };

    s.waitUntil(
        "on the bus", [&] { return !service.ownedName().empty(); }, turnLimit);
    // The core and the bus are both asked, since the state the client reads may follow the core's
    // by a turn.
    s.waitUntil(
        "playing",
        [&] { return h.core.position() > 0.5 && client.text(MprisClient::player, "PlaybackStatus") == "Playing"; },
        turnLimit);
    s.then("what plays", [&] {
        const std::string track = client.metadata("mpris:trackid");
        EXPECT_TRUE(std::regex_match(track, std::regex("/io/github/kelvora/Kelvora/track/[0-9a-f]+"))) << track;
        // MPRIS gives times in microseconds: 12'000'000 is 12 s.
        const double length = std::stod(client.metadata("mpris:length")) / 1e6;
        EXPECT_NEAR(length, h.core.duration(), 0.001);
        EXPECT_NEAR(length, 12.0, 0.2);
        EXPECT_EQ(client.metadata("xesam:title"), "clip #1 día.mp4");
        // GLib's own escaping is the expected value. The check for %23 after it makes sure that
        // the name really needed escaping; a bare # would begin a fragment and cut the path short.
        gchar* uri = g_filename_to_uri(first.c_str(), nullptr, nullptr);
        EXPECT_EQ(client.metadata("xesam:url"), uri);
        EXPECT_NE(std::string(uri).find("%23"), std::string::npos) << "the # is escaped: " << uri;
        g_free(uri);
        const double position = static_cast<double>(client.position()) / 1e6;
        // The file is playing, so the clock moves on between the two readings.
        EXPECT_NEAR(position, h.core.position(), 0.3);
        EXPECT_TRUE(client.flag("CanGoNext"));
        EXPECT_FALSE(client.flag("CanGoPrevious"));
        EXPECT_TRUE(client.flag("CanSeek"));
        markSignals();
    });

    // PlayPause stops the pictures.
    callStep(s, client, "PlayPause", MprisClient::player, "PlayPause", nullptr);
    // A picture has to be on show as well, or there would be nothing to compare after the pause.
    s.waitUntil(
        "paused", [&] { return h.core.playbackState() == Paused && shownTime(h) >= 0; }, turnLimit);
    s.then("note the picture", [&] {
        EXPECT_EQ(client.text(MprisClient::player, "PlaybackStatus"), "Paused");
        before = shownTime(h);
    });
    // Long enough for a file that still played to show another picture.
    s.waitSeconds(0.6);
    s.then("the picture stood", [&] {
        EXPECT_EQ(shownTime(h), before);
        EXPECT_TRUE(changedSince(client, mark, "PlaybackStatus"));
        const auto all = client.signalsSoFar();
        // changedSince finds only the property's name; this looks for the new value in the signal
        // itself.
        bool saidPaused = false;
        for (size_t i = mark; i < all.size(); ++i) saidPaused = saidPaused || all[i].playbackStatus == "Paused";
        EXPECT_TRUE(saidPaused);
        markSignals();
    });

    // PlayPause again: the pictures move on; Seek moves them, and says where it landed.
    callStep(s, client, "PlayPause again", MprisClient::player, "PlayPause", nullptr);
    s.waitUntil(
        "moving again", [&] { return shownTime(h) > before + 0.2; }, turnLimit);
    s.then("mark", [&] {
        EXPECT_EQ(client.text(MprisClient::player, "PlaybackStatus"), "Playing");
        markSignals();
        before = shownTime(h);
    });
    // The "x" format reads 64 bits from the variable arguments, so the number must be an int64_t
    // and not a plain int.
    callStep(s, client, "Seek +4 s", MprisClient::player, "Seek", g_variant_new("(x)", int64_t{4'000'000}));
    // Three seconds and not four, because the seek may land up to one key frame early. With
    // `before` at 2.3 the target is at least 6.3, and the key frame at 6.0 is still 3.7 s ahead.
    s.waitUntil(
        "moved and Seeked", [&] { return shownTime(h) > before + 3.0 && seekedSince(client, mark); }, turnLimit);
    s.then("Seeked tells the place", [&] {
        int64_t landed = -1;
        seekedSince(client, mark, &landed);
        // At the key frame before the target (one a second in the clip).
        EXPECT_GT(static_cast<double>(landed) / 1e6, before + 2.9);
        EXPECT_LT(static_cast<double>(landed) / 1e6, before + 5.5);  // the request waits for a turn
        markSignals();
    });
    // Far more than the file holds, so the target is clamped to 0 instead of the call being
    // refused.
    callStep(s, client, "Seek far back", MprisClient::player, "Seek", g_variant_new("(x)", int64_t{-100'000'000}));
    s.waitUntil(
        "Seeked to the start", [&] { return seekedSince(client, mark); }, turnLimit);
    s.then("at the start", [&] {
        int64_t landed = -1;
        seekedSince(client, mark, &landed);
        // Not exactly 0 required: the file is playing, and the clock may have moved a little when
        // the signal is sent.
        EXPECT_GE(landed, 0);
        EXPECT_LT(landed, 300'000);
    });
    callStep(s, client, "Pause", MprisClient::player, "Pause", nullptr);
    // No resume may be pending either, since one would start the clock again under the steps that
    // expect it to stand.
    s.waitUntil(
        "paused", [&] { return h.core.playbackState() == Paused && !h.session().isResumeWanted(); }, turnLimit);
    // Lets the signals of the seek and the pause arrive before the mark is set.
    s.waitSeconds(0.3);
    s.then("mark", [&] {
        markSignals();
        before = h.core.position();
    });

    // SetPosition for another track, or outside the file, is ignored; for this one, it moves.
    const std::string track = mpris_rule::trackIdFor(first.string());
    // An ignored call is still answered without an error, so `refused` stays false here. That
    // nothing happened shows only in the "nothing moved" step.
    callStep(s, client, "SetPosition, stale track", MprisClient::player, "SetPosition",
             g_variant_new("(ox)", "/io/github/kelvora/Kelvora/track/0", int64_t{6'000'000}));
    callStep(s, client, "SetPosition, past the end", MprisClient::player, "SetPosition",
             g_variant_new("(ox)", track.c_str(), int64_t{60'000'000}));
    callStep(s, client, "SetPosition, negative", MprisClient::player, "SetPosition",
             g_variant_new("(ox)", track.c_str(), int64_t{-1}));
    // OpenUri only for files that are there; the player is left as it was.
    callStep(s, client, "OpenUri, not a file URI", MprisClient::player, "OpenUri",
             g_variant_new("(s)", "https://example.com/clip.mp4"), true);
    callStep(s, client, "OpenUri, a missing file", MprisClient::player, "OpenUri",
             g_variant_new("(s)", "file:///nonexistent-kelvora/clip.mp4"), true);
    callStep(s, client, "OpenUri, not a URI", MprisClient::player, "OpenUri", g_variant_new("(s)", "clip.mp4"), true);
    // Gives a seek that was wrongly accepted the time to show.
    s.waitSeconds(0.5);
    s.then("nothing moved", [&] {
        EXPECT_EQ(client.metadata("mpris:trackid"), track);
        EXPECT_EQ(h.core.currentPath(), first.string());
        EXPECT_EQ(h.core.playbackState(), Paused);
        EXPECT_NEAR(h.core.position(), before, 0.01);
        EXPECT_FALSE(seekedSince(client, mark));
    });
    // The mark from before the ignored calls still holds, as no Seeked has come since.
    callStep(s, client, "SetPosition 6 s", MprisClient::player, "SetPosition",
             g_variant_new("(ox)", track.c_str(), int64_t{6'000'000}));
    s.waitUntil(
        "Seeked to 6 s", [&] { return seekedSince(client, mark); }, turnLimit);
    s.then("at 6 s", [&] {
        int64_t landed = -1;
        seekedSince(client, mark, &landed);
        EXPECT_NEAR(static_cast<double>(landed) / 1e6, 6.0, 0.01) << "paused, the clock waits at the place asked for";
        EXPECT_NEAR(h.core.position(), 6.0, 0.01);
        EXPECT_EQ(h.core.playbackState(), Paused);
    });

    // Volume and speed written are kept within what the player has.
    s.then("Volume 0.25", [&] {
        markSignals();
        EXPECT_EQ(client.setNumber("Volume", 0.25), "");
    });
    s.waitUntil(
        "quieter", [&] { return std::abs(h.core.volume() - 0.25f) < 1e-6f; }, turnLimit);
    s.waitUntil(
        "Volume signalled", [&] { return changedSince(client, mark, "Volume"); }, turnLimit);
    // Out of range is clamped, not refused: 3 becomes 1 and -2 becomes 0. The property must read
    // back the clamped value and not the one written.
    s.then("Volume 3", [&] { EXPECT_EQ(client.setNumber("Volume", 3.0), ""); });
    s.waitUntil(
        "full", [&] { return h.core.volume() == 1.0f && client.number("Volume") == 1.0; }, turnLimit);
    s.then("Volume -2", [&] { EXPECT_EQ(client.setNumber("Volume", -2.0), ""); });
    s.waitUntil(
        "silent", [&] { return h.core.volume() == 0.0f && client.number("Volume") == 0.0; }, turnLimit);
    s.then("Rate 1.5", [&] { EXPECT_EQ(client.setNumber("Rate", 1.5), ""); });
    s.waitUntil(
        "faster", [&] { return h.core.speed() == 1.5 && client.number("Rate") == 1.5; }, turnLimit);
    // 7 ends at the fastest speed, 2. The step after it goes back to 1, so that the rest plays at
    // normal pace.
    s.then("Rate 7", [&] { EXPECT_EQ(client.setNumber("Rate", 7.0), ""); });
    s.waitUntil(
        "fastest", [&] { return h.core.speed() == 2.0 && client.number("Rate") == 2.0; }, turnLimit);
    s.then("Rate signalled", [&] {
        EXPECT_TRUE(changedSince(client, mark, "Rate"));
        EXPECT_EQ(client.setNumber("Rate", 1.0), "");
    });

    // Play; a seek from the keys is announced too.
    callStep(s, client, "Play", MprisClient::player, "Play", nullptr);
    // Playback was paused at 6.0, so passing 6.2 shows the clock running again.
    s.waitUntil(
        "playing again",
        [&] { return h.core.position() > 6.2 && client.text(MprisClient::player, "PlaybackStatus") == "Playing"; },
        turnLimit);
    s.then("Right", [&] {
        markSignals();
        before = h.core.position();
        h.key(SDLK_RIGHT);
    });
    // Playing on would pass two seconds by itself in time; the Seeked signal is what shows that
    // the key's jump was announced.
    s.waitUntil(
        "Seeked after the key", [&] { return seekedSince(client, mark) && h.core.position() > before + 2.0; },
        turnLimit);

    // Next: the second file, which has a previous one.
    s.then("mark", markSignals);
    callStep(s, client, "Next", MprisClient::player, "Next", nullptr);
    // All four are awaited together because the path in the core can change before the bus shows
    // the new title and flags.
    s.waitUntil(
        "the second file",
        [&] {
            return h.core.currentPath() == second.string() && client.metadata("xesam:title") == "clip 2.mp4" &&
                   client.flag("CanGoPrevious") && !client.flag("CanGoNext");
        },
        turnLimit);
    s.then("Metadata signalled", [&] { EXPECT_TRUE(changedSince(client, mark, "Metadata")); });
    // g_variant_new copies the string, so the URI can be freed at once although the call is sent
    // later.
    gchar* firstUri = g_filename_to_uri(first.c_str(), nullptr, nullptr);
    callStep(s, client, "OpenUri, the first file", MprisClient::player, "OpenUri", g_variant_new("(s)", firstUri));
    g_free(firstUri);
    // The id depends on the path alone, so coming back to the file brings back the same one.
    s.waitUntil(
        "the first file again",
        [&] { return h.core.currentPath() == first.string() && client.metadata("mpris:trackid") == track; }, turnLimit);

    // Quit ends the loop; the name goes with it.
    callStep(s, client, "Quit", MprisClient::root, "Quit", nullptr);
    s.waitTurns(turnLimit);  // the loop ends before this is done
    EXPECT_FALSE(s.run()) << "the loop ended by Quit";
    // The service is still in scope, so it was the end of the loop and not the destructor that
    // gave the name back.
    EXPECT_TRUE(service.ownedName().empty());
    EXPECT_FALSE(client.nameHasOwner(MprisService::busName));
}

// Volume written over D-Bus is what the device plays.
TEST(Mpris, VolumeSetsTheOutputLevel) {
    BusFixture fixture;
    ASSERT_TRUE(fixture.bus.started()) << fixture.bus.output();
    const std::string clip = standard_media::h264Aac(30.0);  // ends well after the test
    ASSERT_FALSE(clip.empty());
    // Outlives the inner block, so the samples are read after the player has gone.
    DiskAudio disk("kelvora-mpris-volume.raw");
    MprisClient client(fixture.bus.address());
    ASSERT_TRUE(client.connected());
    std::vector<size_t> marks;
    {
        MprisService service;
        GuiHarness h;
        ASSERT_TRUE(h.ready());
        h.offerMpris(service);
        LoopScript s(h);
        s.then("open", [&] { h.session().open(clip, true); });
        // The sound before the first write is the reference level, so enough of it must have been
        // played first.
        s.waitUntil(
            "on the bus, a second played", [&] { return !service.ownedName().empty() && h.core.position() > 1.0; },
            turnLimit);
        for (const double volume : {0.25, 4.0, 0.5}) {
            s.then("Volume " + std::to_string(volume), [&, volume] {
                // Taken just before the write, so each mark ends one volume's stretch and begins
                // the next. Three writes and the end give four marks.
                marks.push_back(disk.written());
                EXPECT_EQ(client.setNumber("Volume", volume), "");
            });
            s.waitSeconds(1.0);
        }
        s.then("end", [&] { marks.push_back(disk.written()); });
        ASSERT_TRUE(s.run());
    }
    const std::vector<int16_t> samples = disk.left();
    // Root mean square of the samples in a range, which follows the volume linearly. The end is
    // cut to what was recorded, and an empty or reversed range gives 0 instead of dividing by
    // zero.
    const auto rms = [&](size_t from, size_t to) {
        to = std::min(to, samples.size());
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
        return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
    };
    ASSERT_EQ(marks.size(), 4u);
    const size_t settle = outputRate / 4;  // the request reaches the loop's next turn, then the device's next buffer
    // The half second's worth of samples before the first write, at the volume the player started
    // with. Later stretches are divided by it, so the tone's own loudness drops out.
    const double full = rms(marks[0] - outputRate / 2, marks[0]);
    ASSERT_GT(full, 1000.0) << "the tone is heard";
    const double levels[] = {0.25, 1.0, 0.5};  // 4 is clamped to 1
    for (size_t i = 0; i < 3; ++i) {
        // Skips the first 12000 samples after the write, where the old level may still sound, and
        // stops at the next mark. With a reference of 8000, the volume 0.25 should measure about
        // 2000.
        const double heard = rms(marks[i] + settle, marks[i + 1]) / full;
        EXPECT_NEAR(heard, levels[i], 0.05) << "after the volume " << i;
    }
}
