#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "gui/Layout.h"
#include "support/GuiHarness.h"
#include "support/MediaFixtures.h"

// The picture as the file means it, read back from the screen: its pixels' shape, its turn and its
// colours.
namespace {
// A guard against a picture that never comes, not a time limit: on a loaded machine the first picture may
// take seconds of paced turns.
constexpr int turnsForAPicture = 6000;

constexpr int windowWidth = 960, windowHeight = 540;

struct Box {
    int left = windowWidth, top = windowHeight, right = -1, bottom = -1;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The video area: the window in video-only mode, else its place in the layout.
layout::Rect videoArea(bool videoOnly) {
    if (videoOnly) return {0, 0, static_cast<float>(windowWidth), static_cast<float>(windowHeight)};
    return layout::rootLayout(windowWidth, windowHeight).video;
}

// The pixels of the picture within the video area: every clip here is bright (red above 100) where the
// area around it is near black.
Box pictureBox(const GuiHarness& h, bool videoOnly) {
    const layout::Rect area = videoArea(videoOnly);
    Box b;
    for (int y = static_cast<int>(area.y); y < static_cast<int>(area.y + area.height); ++y)
        for (int x = static_cast<int>(area.x); x < static_cast<int>(area.x + area.width); ++x)
            if (h.pixel(x, y).r > 100) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

// Where a picture seen at `seenWidth` x `seenHeight` must be, in window pixels.
layout::Rect expectedRect(double seenWidth, double seenHeight, bool videoOnly) {
    const layout::Rect area = videoArea(videoOnly);
    layout::Rect r = layout::fitPicture(area.width, area.height, static_cast<float>(seenWidth),
                                        static_cast<float>(seenHeight), videoOnly);
    r.x += area.x;
    r.y += area.y;
    return r;
}

void expectBoxAt(const Box& box, const layout::Rect& want) {
    // A pixel either way: the picture's edge is blended over the area and framed by a thin line.
    EXPECT_NEAR(box.left, want.x, 2.5);
    EXPECT_NEAR(box.top, want.y, 2.5);
    EXPECT_NEAR(box.width(), want.width, 3.5);
    EXPECT_NEAR(box.height(), want.height, 3.5);
}

// Opens `path` through the interface (playing or, paused, showing the scrub preview's first picture) and
// runs the loop until a picture has been on screen for a few turns; `videoOnly` double-clicks first.
// Then `look` reads the last frame.
void lookAtPicture(GuiHarness& h, const std::string& path, bool autoplay, bool videoOnly,
                   const std::function<void()>& look) {
    int shownTurn = -1, clickTurn = -1;
    bool looked = false;
    h.run(
        [&](int turn) {
            if (turn == 0) h.session().open(path, autoplay);
            SDL_Texture* texture = nullptr;
            int w = 0, h2 = 0;
            const bool picture = h.core.vplayer().currentTexture(texture, w, h2) == 0;
            if (picture && shownTurn < 0) shownTurn = turn;
            if (shownTurn >= 0 && videoOnly && clickTurn < 0) {
                h.click(600, 150, 1);
                h.click(600, 150, 2);
                clickTurn = turn;
            }
            const bool ready = shownTurn >= 0 && h.gui().isVideoOnly() == videoOnly && turn > shownTurn + 6 &&
                               (!videoOnly || turn > clickTurn + 6);
            if (ready) {
                look();
                looked = true;
                return false;
            }
            return true;
        },
        turnsForAPicture);
    EXPECT_TRUE(looked) << "no picture came up";
    h.core.stop();
    if (h.gui().isVideoOnly()) h.key(SDLK_ESCAPE);
    h.run([&](int turn) { return turn < 3 && h.gui().isVideoOnly(); });
}

std::string whiteClip(const std::string& name, const std::string& size, const std::string& sar) {
    return fixtures::media(name, "-f lavfi -i color=c=white:size=" + size + ":rate=25:duration=1 -vf setsar=" + sar +
                                     " -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
}

// 160 x 120 light grey with a red block over its top-left sixteenth; the turn is only the container's.
std::string markedClip(int rotate) {
    const std::string plain = fixtures::media(
        "marked-160x120.mp4",
        "-f lavfi -i \"color=c=0xC8C8C8:size=160x120:rate=25:duration=1,drawbox=x=0:y=0:w=40:h=30:color=red:t=fill\""
        " -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    if (rotate == 0) return plain;
    return fixtures::media(
        "marked-160x120-rotate" + std::to_string(rotate) + ".mp4",
        "-i " + fixtures::shellQuote(plain) + " -c copy -metadata:s:v:0 rotate=" + std::to_string(rotate));
}

}  // namespace

// DVD-shaped pixels are drawn at the picture's display aspect, in the normal layout and in video-only
// mode, while playing.
TEST(PictureAsMeant, SampleAspectSetsThePictureRectangle) {
    const struct {
        const char* name;
        std::string path;
        double seenWidth, seenHeight;
    } cases[] = {
        {"PAL widescreen 64:45", whiteClip("white-720x576-sar64-45.mp4", "720x576", "64/45"), 1024, 576},
        {"NTSC 4:3 8:9", whiteClip("white-720x480-sar8-9.mp4", "720x480", "8/9"), 720, 540},
        {"square 1:1", whiteClip("white-320x240-sar1.mp4", "320x240", "1"), 320, 240},
    };
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    for (const auto& c : cases) {
        for (const bool videoOnly : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (videoOnly ? ", video only" : ""));
            ASSERT_FALSE(c.path.empty());
            lookAtPicture(h, c.path, true, videoOnly, [&] {
                expectBoxAt(pictureBox(h, videoOnly), expectedRect(c.seenWidth, c.seenHeight, videoOnly));
            });
        }
    }
}

// The container's turn is applied on the way to the screen, to the playing picture and to the scrub
// preview's (opened paused): the rectangle is the turned one, and the red corner is where the turn
// takes it. Tagged "rotate=90" FFmpeg shows the picture turned a quarter counter-clockwise, as it does
// when it converts the clip itself.
TEST(PictureAsMeant, RotationTurnsThePictureAndThePreview) {
    enum Corner { TopLeft, TopRight, BottomRight, BottomLeft };
    const struct {
        int rotate;
        Corner red;
    } cases[] = {{0, TopLeft}, {90, BottomLeft}, {180, BottomRight}, {270, TopRight}};
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    for (const auto& c : cases) {
        for (const bool playing : {true, false}) {
            SCOPED_TRACE("rotate " + std::to_string(c.rotate) + (playing ? ", playing" : ", preview"));
            const std::string path = markedClip(c.rotate);
            ASSERT_FALSE(path.empty());
            const bool quarter = c.rotate % 180 != 0;
            lookAtPicture(h, path, playing, false, [&] {
                const Box box = pictureBox(h, false);
                expectBoxAt(box, expectedRect(quarter ? 120 : 160, quarter ? 160 : 120, false));
                // Which corner holds the red block: probed an eighth of the way in from each.
                const int inX = box.width() / 8, inY = box.height() / 8;
                const int xs[4] = {box.left + inX, box.right - inX, box.right - inX, box.left + inX};
                const int ys[4] = {box.top + inY, box.top + inY, box.bottom - inY, box.bottom - inY};
                for (int corner = 0; corner < 4; ++corner) {
                    const GuiHarness::Pixel p = h.pixel(xs[corner], ys[corner]);
                    const bool red = p.r > 180 && p.g < 80 && p.b < 80;
                    EXPECT_EQ(red, corner == c.red)
                        << "corner " << corner << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b);
                }
            });
        }
    }
}

// Colour bars coded with each matrix and range the file states (lossless, so only the decoding to the
// screen can go wrong) come out as the colours they were made from.
TEST(PictureAsMeant, ColourBarsInEachMatrixAndRange) {
    struct Rgb {
        int r, g, b;
    };
    // Saturated enough that a wrong matrix or range moves some channel by well over the tolerance.
    const Rgb bars[4] = {{220, 40, 40}, {40, 200, 60}, {50, 60, 210}, {230, 230, 60}};
    auto level = [&](int channel) {
        std::string e;
        for (int i = 0; i < 4; ++i) {
            const int v = channel == 0 ? bars[i].r : channel == 1 ? bars[i].g : bars[i].b;
            e += i < 3 ? "if(lt(X," + std::to_string(80 * (i + 1)) + ")," + std::to_string(v) + "," : std::to_string(v);
        }
        return e + ")))";
    };
    const struct {
        const char* matrix;
        const char* range;
    } cases[] = {{"bt601", "tv"}, {"bt601", "pc"}, {"bt709", "tv"}, {"bt709", "pc"}};
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.matrix) + " " + c.range);
        const std::string colorspace = std::string(c.matrix) == "bt601" ? "smpte170m" : "bt709";
        const std::string full = std::string(c.range) == "pc" ? "full" : "limited";
        const std::string path = fixtures::media(
            "bars-" + std::string(c.matrix) + "-" + c.range + ".mp4",
            "-f lavfi -i \"nullsrc=s=320x240:r=25:d=1,format=gbrp,geq=r='" + level(0) + "':g='" + level(1) + "':b='" +
                level(2) + "',scale=out_color_matrix=" + c.matrix + ":out_range=" + full +
                ",format=yuv420p\" -c:v libx264 -preset ultrafast -qp 0 -colorspace " + colorspace +
                " -color_primaries " + colorspace + " -color_trc " + colorspace + " -color_range " + c.range);
        ASSERT_FALSE(path.empty());
        lookAtPicture(h, path, true, false, [&] {
            const layout::Rect r = expectedRect(320, 240, false);
            for (int i = 0; i < 4; ++i) {
                const int x = static_cast<int>(r.x + r.width * (0.125f + 0.25f * static_cast<float>(i)));
                const int y = static_cast<int>(r.y + r.height * 0.5f);
                const GuiHarness::Pixel p = h.pixel(x, y);
                EXPECT_NEAR(p.r, bars[i].r, 6) << "bar " << i;
                EXPECT_NEAR(p.g, bars[i].g, 6) << "bar " << i;
                EXPECT_NEAR(p.b, bars[i].b, 6) << "bar " << i;
            }
        });
    }
}
