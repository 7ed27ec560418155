#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "desktop/MprisService.h"
#include "support/MprisClient.h"
#include "support/PrivateBus.h"

// The service on a private session bus, without a player behind it: what the desktop reads first, and the
// names two copies take.
namespace {
using Clock = std::chrono::steady_clock;
double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
}  // namespace

// What the desktop reads of the player before anything plays, and a second player beside the first: it
// takes the instance name MPRIS gives a second copy, and each gives its name back when it stops.
TEST(MprisService, NamesAndWhatThePlayerOffers) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started()) << bus.output();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    MprisClient client(bus.address());
    ASSERT_TRUE(client.connected());
    const std::string instance = std::string(MprisService::busName) + ".instance" + std::to_string(getpid());
    {
        MprisService first;
        first.start([] {});
        const auto waitOwned = [](const MprisService& service) {
            const auto start = Clock::now();
            while (service.ownedName().empty() && since(start) < 20.0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return service.ownedName();
        };
        ASSERT_EQ(waitOwned(first), MprisService::busName);
        EXPECT_EQ(client.text(MprisClient::root, "Identity"), "Kelvora");
        EXPECT_EQ(client.text(MprisClient::root, "DesktopEntry"), "io.github.kelvora.Kelvora");
        EXPECT_EQ(client.texts("SupportedUriSchemes"), std::vector<std::string>{"file"});
        // The desktop entry's own list (resources/desktop), read by the build.
        const std::vector<std::string> types = client.texts("SupportedMimeTypes");
        EXPECT_GE(types.size(), 40u);
        for (const char* type : {"video/mp4", "video/x-matroska", "audio/flac", "audio/mpeg"})
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
        EXPECT_EQ(client.metadata("mpris:trackid"), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
        EXPECT_EQ(client.text(MprisClient::player, "PlaybackStatus"), "Stopped");
        EXPECT_TRUE(client.flag("CanControl"));
        EXPECT_FALSE(client.flag("CanPlay"));

        MprisService second;
        second.start([] {});
        EXPECT_EQ(waitOwned(second), instance);
        EXPECT_TRUE(client.nameHasOwner(instance));
        second.stop();
        EXPECT_FALSE(client.nameHasOwner(instance));
        EXPECT_TRUE(client.nameHasOwner(MprisService::busName));
    }
    EXPECT_FALSE(client.nameHasOwner(MprisService::busName));
}

namespace {
// A started service on a private bus, its name owned, counting the wake-ups it sends the main loop.
struct ServiceOnBus {
    ServiceOnBus() {
        if (!bus.started()) return;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        service.start([this] { ++wakes; });
        const auto start = Clock::now();
        while (service.ownedName().empty() && since(start) < 20.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool ready() const { return !service.ownedName().empty(); }
    PrivateBus bus;
    std::atomic<int> wakes{0};
    MprisService service;
};

// Takes the requests queued so far, waiting up to 20 s for `count` of them.
std::vector<MprisRequest> takeWhenQueued(MprisService& service, std::size_t count) {
    std::vector<MprisRequest> taken;
    const auto start = Clock::now();
    while (taken.size() < count && since(start) < 20.0) {
        for (MprisRequest& r : service.takeRequests()) taken.push_back(std::move(r));
        if (taken.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return taken;
}
}  // namespace

// While a modal dialog holds the main thread, every call is answered at once with an error, by the bus
// thread, and nothing is kept to run when the dialog closes (a Quit least of all): what waited when it
// opened is answered so too; once it closes calls queue for the main loop again.
TEST(MprisService, CallsWhileADialogIsOpenAreRefusedAtOnceAndNotKept) {
    ServiceOnBus s;
    ASSERT_TRUE(s.ready()) << s.bus.output();
    MprisClient client(s.bus.address());
    ASSERT_TRUE(client.connected());

    // A call queued before the dialog opens, not yet taken by a loop turn.
    std::future<MprisClient::Reply> before = client.callLater(MprisClient::player, "Play");
    const auto start = Clock::now();
    while (s.wakes.load() == 0 && since(start) < 20.0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(s.wakes.load(), 0);
    s.service.setModal(true);
    ASSERT_EQ(before.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_NE(before.get().error.find("A dialog is open"), std::string::npos);

    const int wakesBefore = s.wakes.load();
    const struct {
        const char* interface;
        const char* method;
    } calls[] = {{MprisClient::player, "Pause"}, {MprisClient::player, "Next"}, {MprisClient::root, "Quit"}};
    for (const auto& c : calls) {
        // Answered on the bus thread while nothing here takes requests: a call left queued would time out.
        const MprisClient::Reply reply = client.call(c.interface, c.method);
        EXPECT_NE(reply.error.find("A dialog is open"), std::string::npos) << c.method << ": " << reply.error;
    }
    EXPECT_EQ(client.setNumber("Volume", 0.25), "");  // no caller waits on a property written: dropped
    EXPECT_EQ(s.wakes.load(), wakesBefore) << "nothing queued, so the loop is not woken";
    s.service.setModal(false);
    EXPECT_TRUE(s.service.takeRequests().empty()) << "nothing kept for when the dialog closes";

    std::future<MprisClient::Reply> after = client.callLater(MprisClient::player, "Pause");
    const std::vector<MprisRequest> taken = takeWhenQueued(s.service, 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].kind, MprisRequest::Kind::Pause);
    s.service.answer(taken[0].answer, "");
    ASSERT_EQ(after.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(after.get().error, "");
}

// An error text that names a path of any bytes reaches the caller as valid UTF-8 (the bad bytes replaced)
// instead of a GLib-CRITICAL and no answer at all.
TEST(MprisService, ErrorTextsAreMadeValidUtf8) {
    ServiceOnBus s;
    ASSERT_TRUE(s.ready()) << s.bus.output();
    MprisClient client(s.bus.address());
    ASSERT_TRUE(client.connected());
    std::future<MprisClient::Reply> reply = client.callLater(
        MprisClient::player, "OpenUri", g_variant_new("(s)", "file:///tmp/kelvora-missing-%FF%FE.mp4"));
    const std::vector<MprisRequest> taken = takeWhenQueued(s.service, 1);
    ASSERT_EQ(taken.size(), 1u);
    ASSERT_EQ(taken[0].text, "/tmp/kelvora-missing-\xFF\xFE.mp4");
    s.service.answer(taken[0].answer, "No such file: " + taken[0].text);
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::string error = reply.get().error;
    EXPECT_TRUE(g_utf8_validate(error.data(), static_cast<gssize>(error.size()), nullptr)) << error;
    EXPECT_NE(error.find("No such file: /tmp/kelvora-missing-\xEF\xBF\xBD"), std::string::npos) << error;
}
