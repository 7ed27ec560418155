#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
