#include "gui/OnScreenMessage.h"

#include <gtest/gtest.h>

#include "gui/InterfaceTuning.h"

TEST(OnScreenMessage, ShowsForItsTimeAndTheNewestReplacesTheOld) {
    double now = 100.0;
    OnScreenMessage message([&now] { return now; });
    EXPECT_FALSE(message.text());
    EXPECT_FALSE(message.changeIn());

    message.show("Muted");
    EXPECT_EQ(message.text(), "Muted");
    EXPECT_DOUBLE_EQ(*message.changeIn(), tuning::messageSeconds);

    now += tuning::messageSeconds / 2;
    message.show("Volume 45 %", 3.0);  // replaces the old one and its expiry
    now += tuning::messageSeconds;
    EXPECT_EQ(message.text(), "Volume 45 %");
    EXPECT_NEAR(*message.changeIn(), 3.0 - tuning::messageSeconds, 1e-9);

    now += 3.0;  // expired: nothing to draw and no reason to wake
    EXPECT_FALSE(message.text());
    EXPECT_FALSE(message.changeIn());

    message.show("Speed 2.0x");
    message.clear();
    EXPECT_FALSE(message.text());
    EXPECT_FALSE(message.changeIn());

    message.show("", 5.0);  // an empty text shows nothing rather than an empty band
    EXPECT_FALSE(message.text());
}
