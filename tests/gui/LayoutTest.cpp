/*
 * Pins the arithmetic that places the interface, using worked numbers and no window. The outer
 * function splits a window into browser, video and controls; the others place things inside those
 * regions, such as the fitted picture, the buttons and sliders, the hover picture and the left
 * panel's switch. Pointer positions are also turned back into a time or a level. The expected
 * values depend on shared margins and minimum sizes, so changing one of those moves numbers in
 * several tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "gui/Layout.h"

TEST(Layout, RootRegionsForTypicalWindows) {
    struct Case {
        float w, h;
        bool browser;
        float browserWidth, videoX, videoW, panelH, controlsY, controlsW;
    };
    // For 960 x 540 the controls are 960 - 2 x 18 = 924 wide and start at 540 - 18 - 146 = 376.
    // The panels end 16 above them, so they are 376 - 16 - 18 = 342 tall. The browser takes 0.26
    // of the width, held between 270 and 310: 249.6 becomes 270 here, and 332.8 becomes 310 at
    // 1280. The video starts at 18 + 270 + 16 = 304 and keeps 960 - 18 - 304 = 638.
    const Case cases[] = {
        {960, 540, true, 270, 304, 638, 342, 376, 924},
        {1280, 720, true, 310, 344, 918, 522, 556, 1244},
        {779, 540, false, 0, 18, 743, 342, 376, 743},    // no browser below 780
        {780, 540, true, 270, 304, 458, 342, 376, 744},  // 0.26 x 780 is raised to 270
        {1200, 540, true, 310, 344, 838, 342, 376, 1164},
        {960, 300, true, 270, 304, 638, 244, 278, 924},  // controls stop at 278 and run past the edge
        {200, 100, false, 0, 18, 220, 244, 278, 220},    // minimum sizes
    };
    for (const Case& c : cases) {
        const layout::RootLayout l = layout::rootLayout(c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(l.showBrowser, c.browser);
        EXPECT_FLOAT_EQ(l.browser.width, c.browserWidth);
        EXPECT_FLOAT_EQ(l.video.x, c.videoX);
        EXPECT_FLOAT_EQ(l.video.y, 18);
        EXPECT_FLOAT_EQ(l.video.width, c.videoW);
        EXPECT_FLOAT_EQ(l.video.height, c.panelH);
        EXPECT_FLOAT_EQ(l.browser.height, c.panelH);
        EXPECT_FLOAT_EQ(l.controls.x, 18);
        EXPECT_FLOAT_EQ(l.controls.y, c.controlsY);
        EXPECT_FLOAT_EQ(l.controls.width, c.controlsW);
        EXPECT_FLOAT_EQ(l.controls.height, 146);
    }
}

TEST(Layout, PictureIsScaledToFitAndCentred) {
    // 1920 x 1080 in the 918 x 522 area of a 1280 x 720 window.
    const layout::Rect r = layout::fitPicture(918, 522, 1920, 1080, false);
    // The inner margin is 14 on each side and the height sets the scale: 522 - 28 = 494, and 494 x
    // 1920 / 1080 is about 878.2. The spare width is halved, (918 - 878.2) / 2 = 19.9.
    EXPECT_NEAR(r.width, 878.2, 0.1);
    EXPECT_NEAR(r.height, 494.0, 0.01);
    EXPECT_NEAR(r.x, 19.9, 0.05);
    EXPECT_NEAR(r.y, 14.0, 0.01);

    // Video-only mode has no inner margin, and pictures are scaled up as well.
    const layout::Rect full = layout::fitPicture(1600, 900, 640, 360, true);
    EXPECT_FLOAT_EQ(full.x, 0);
    EXPECT_FLOAT_EQ(full.y, 0);
    EXPECT_FLOAT_EQ(full.width, 1600);
    EXPECT_FLOAT_EQ(full.height, 900);

    // A tall picture leaves strips left and right, centred in the whole area.
    const layout::Rect tall = layout::fitPicture(638, 342, 101, 75, false);
    EXPECT_NEAR(tall.height, 314.0, 0.01);
    EXPECT_NEAR(tall.x + tall.width * 0.5f, 319.0, 0.01);
}

TEST(Layout, PlaceholderTextSitsAboveTheMiddle) {
    const layout::Rect t = layout::placeholderText(638, 342, 120);
    // Centred sideways, (638 - 120) / 2 = 259, and 16 above the middle, 342 / 2 - 16 = 155.
    EXPECT_FLOAT_EQ(t.x, 259);
    EXPECT_FLOAT_EQ(t.y, 155);
}

TEST(Layout, ControlsBarGeometry) {
    const layout::ControlsGeometry wide = layout::controlsGeometry(924, 146, 15);
    // The buttons are 56 apart and the first starts 110 left of the centre: 924 / 2 - 110 = 352.
    EXPECT_FLOAT_EQ(wide.buttonX[0], 352);
    EXPECT_FLOAT_EQ(wide.buttonX[1], 408);
    EXPECT_FLOAT_EQ(wide.buttonX[2], 464);
    EXPECT_FLOAT_EQ(wide.buttonX[3], 520);
    EXPECT_FLOAT_EQ(wide.rowY, 91);
    EXPECT_TRUE(wide.volumeShown);
    // The slider takes 0.17 of the bar, 157.08 of 924, and ends 26 short of its right edge: 924 -
    // 26 - 157.08 = 740.92.
    EXPECT_NEAR(wide.volume.x, 740.92, 0.001);
    EXPECT_FLOAT_EQ(wide.volume.y, 100);
    EXPECT_NEAR(wide.volume.width, 157.08, 0.001);
    EXPECT_FLOAT_EQ(wide.seekbar.width, 872);

    // 592 is the narrowest bar that still shows the slider. 0.17 x 592 is about 100.6, which is
    // raised to 116, so the slider starts at 592 - 26 - 116 = 450.
    const layout::ControlsGeometry edge = layout::controlsGeometry(592, 146, 15);
    EXPECT_TRUE(edge.volumeShown);
    EXPECT_FLOAT_EQ(edge.volume.x, 450);
    EXPECT_FLOAT_EQ(edge.volume.width, 116);
    EXPECT_FLOAT_EQ(edge.buttonX[0], 186);
    EXPECT_FALSE(layout::controlsGeometry(591, 146, 15).volumeShown);
}

TEST(Layout, PointerMapsToTimeAndLevelWithClamping) {
    // The pointer is 400 into an 800 px bar, so half of 600. Positions beyond either end stay at 0
    // or at the full length.
    EXPECT_FLOAT_EQ(layout::timeAtPointer(500, 100, 900, 600), 300);
    EXPECT_FLOAT_EQ(layout::timeAtPointer(50, 100, 900, 600), 0);
    EXPECT_FLOAT_EQ(layout::timeAtPointer(5000, 100, 900, 600), 600);
    EXPECT_FLOAT_EQ(layout::levelAtPointer(129, 100, 216), 0.25f);  // 29 px into a 116 px slider
    EXPECT_FLOAT_EQ(layout::levelAtPointer(-40, 100, 216), 0.0f);
    EXPECT_FLOAT_EQ(layout::levelAtPointer(400, 100, 216), 1.0f);
    EXPECT_FLOAT_EQ(layout::levelAtPointer(100, 100, 100), 0.0f);  // a zero-width slider divides by 1
}

// The hover picture: 200 px on its longer side, centred over the pointer and kept in the window, above the
// bar, its label under it; a file without pictures gets the label alone.
TEST(Layout, TheHoverPictureSitsOverThePointerInsideTheWindow) {
    const struct {
        const char* what;
        float pointerX, seenWidth, seenHeight, labelWidth;
        layout::Rect picture, label, band;
    } cases[] = {
        {"landscape in the middle",
         500,
         320,
         180,
         40,
         {400, 253.5f, 200, 112.5f},
         {480, 370, 40, 16},
         {396, 249.5f, 208, 140.5f}},
        {"pushed back from the right edge",
         990,
         1920,
         1080,
         40,
         {796, 253.5f, 200, 112.5f},
         {876, 370, 40, 16},
         {792, 249.5f, 208, 140.5f}},
        {"pushed back from the left edge",
         10,
         1920,
         1080,
         40,
         {4, 253.5f, 200, 112.5f},
         {84, 370, 40, 16},
         {0, 249.5f, 208, 140.5f}},
        {"portrait", 500, 1080, 1920, 40, {443.75f, 166, 112.5f, 200}, {480, 370, 40, 16}, {439.75f, 162, 120.5f, 228}},
        {"a long label widens the band",
         500,
         320,
         180,
         300,
         {400, 253.5f, 200, 112.5f},
         {350, 370, 300, 16},
         {346, 249.5f, 308, 140.5f}},
        {"music: the label alone", 500, 0, 0, 40, {0, 0, 0, 0}, {480, 370, 40, 16}, {476, 366, 48, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The bar's top is at 400. The band ends 10 above it at 390 and has 4 px of padding, so a
        // 16 px label starts at 370 and the picture ends at 366, which puts a 112.5 px picture at
        // 253.5. Sideways the padding has to fit as well: near the right edge the picture stops at
        // 1000 - 4 - 200 = 796, and the label stays centred under the picture, not under the
        // pointer.
        const layout::HoverGeometry g =
            layout::hoverGeometry(c.pointerX, 400, 0, 1000, c.seenWidth, c.seenHeight, c.labelWidth, 16);
        // The first element spells out std::pair so that the type of the list can be deduced; the
        // other two are converted to it.
        for (const auto& [got, want] : {std::pair{g.picture, c.picture}, {g.label, c.label}, {g.band, c.band}}) {
            EXPECT_FLOAT_EQ(got.x, want.x);
            EXPECT_FLOAT_EQ(got.y, want.y);
            EXPECT_FLOAT_EQ(got.width, want.width);
            EXPECT_FLOAT_EQ(got.height, want.height);
        }
    }
}

// The area is half open, 10 up to but not including 110 and 20 up to but not including 70, so two
// rectangles sharing an edge never both claim a point.
TEST(Layout, ContainsTakesTheTopLeftEdgesAndNotTheBottomRight) {
    const layout::Rect r{10, 20, 100, 50};
    const struct {
        float x, y;
        bool inside;
    } cases[] = {{10, 20, true},    {109.9f, 69.9f, true}, {110, 40, false}, {50, 70, false},
                 {9.9f, 40, false}, {50, 19.9f, false},    {60, 45, true}};
    for (const auto& c : cases) EXPECT_EQ(layout::contains(r, c.x, c.y), c.inside) << c.x << ", " << c.y;
}

TEST(Layout, TheLeftPanelsSwitchSitsAboveTheViewWhichKeepsThePanelsHeight) {
    // 780 is the narrowest width at which the browser is shown, so each of these windows has a
    // left panel.
    for (const auto& [width, height] :
         {std::pair{960.0f, 540.0f}, std::pair{780.0f, 300.0f}, std::pair{1920.0f, 1080.0f}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const layout::RootLayout root = layout::rootLayout(width, height);
        const layout::LeftPanel p = layout::leftPanel(root.browser);
        EXPECT_FLOAT_EQ(p.files.x, root.browser.x);
        EXPECT_FLOAT_EQ(p.files.width, p.playlist.width);
        EXPECT_FLOAT_EQ(p.playlist.x + p.playlist.width, root.browser.x + root.browser.width) << "flush with it";
        EXPECT_GE(p.files.y, 0.0f);
        EXPECT_GE(p.content.y, p.files.y + p.files.height) << "below the switch";
        // The view keeps its full height although the switch sits above it, so it moves down. At
        // 960 x 540 it may start no lower than 376 - 342 = 34 before it would reach the controls.
        EXPECT_FLOAT_EQ(p.content.height, root.browser.height);
        EXPECT_LE(p.content.y + p.content.height, root.controls.y) << "clear of the controls bar";
    }
}
