/*
 * Checks the two passes that turn an icon on a white page into a white symbol on a transparent
 * background. clearLightBackground follows connected light pixels inwards from the border and sets
 * their alpha to 0; fillEnclosedTranslucent turns translucent pixels that are cut off from the
 * border into opaque white. Both change the RGBA bytes in place, and the tests that use both clear
 * first and then fill. Most cases are tiny pictures drawn as rows of characters, and the last one
 * runs the icons that ship with the program.
 */
#include "gui/IconCleaner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace {

using Pixel = std::array<std::uint8_t, 4>;

constexpr Pixel white{255, 255, 255, 255};
constexpr Pixel black{0, 0, 0, 255};
// Black with zero alpha, and so different from a cleared white pixel, which ends as {255, 255,
// 255, 0}.
constexpr Pixel clear{0, 0, 0, 0};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    Pixel at(int x, int y) const {
        // Rows follow each other without padding, four bytes a pixel: with width 5, pixel (2, 1)
        // starts at byte (1 * 5 + 2) * 4 = 28. The cast comes first so that the product is not
        // computed in int. Coordinates are not checked.
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
    void set(int x, int y, Pixel p) {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        for (int c = 0; c < 4; ++c) bytes[i + c] = p[c];
    }
    std::uint8_t alpha(int x, int y) const { return at(x, y)[3]; }
};

// Builds an image from rows of characters, one pixel each, through `legend`.
Image fromMap(const std::vector<std::string>& rows, const std::vector<std::pair<char, Pixel>>& legend) {
    // The width is taken from the first row, so there must be at least one row and all rows must
    // be equally long.
    Image image{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
    image.bytes.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            bool known = false;
            for (const auto& [symbol, pixel] : legend)
                if (symbol == rows[y][x]) {
                    image.set(x, y, pixel);
                    known = true;
                }
            // A symbol missing from the legend fails the test but does not stop it; its pixel
            // stays at four zero bytes.
            EXPECT_TRUE(known) << "no legend entry for '" << rows[y][x] << "'";
        }
    return image;
}

Image filled(int width, int height, Pixel p) {
    Image image{width, height, {}};
    image.bytes.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.set(x, y, p);
    return image;
}

void clean(Image& image) { clearLightBackground(image.bytes, image.width, image.height); }
void fill(Image& image) { fillEnclosedTranslucent(image.bytes, image.width, image.height); }

// Works for square images only, with size as the side length.
bool onRing(int x, int y, int size) { return x == 0 || y == 0 || x == size - 1 || y == size - 1; }

}  // namespace

TEST(IconCleanerTest, WhiteRingAroundBlackCentreBecomesTransparentAndCentreStays) {
    Image image = filled(5, 5, white);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) image.set(x, y, black);

    clean(image);
    fill(image);

    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // Clearing touches only the alpha and keeps the white colour. The fill then leaves the
            // ring alone because it is connected to the border.
            if (onRing(x, y, 5)) EXPECT_EQ(image.at(x, y), (Pixel{255, 255, 255, 0})) << x << "," << y;
            else EXPECT_EQ(image.at(x, y), black) << x << "," << y;
        }
}

TEST(IconCleanerTest, BlackRingAroundTransparentCentreGetsAWhiteCentre) {
    Image image = fromMap({".....", ".###.", ".#.#.", ".###.", "....."}, {{'.', clear}, {'#', black}});
    const Image original = image;

    clean(image);
    EXPECT_EQ(image.bytes, original.bytes) << "no pixel is light, so the background pass changes nothing";

    fill(image);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // The hole at (2, 2) is shut in by the black ring and becomes opaque white. The outer
            // ring is just as transparent, but it lies on the border and keeps its values.
            if (x == 2 && y == 2) EXPECT_EQ(image.at(x, y), white);
            else EXPECT_EQ(image.at(x, y), original.at(x, y)) << x << "," << y;
        }
}

TEST(IconCleanerTest, BorderPixelIsClearedOnlyWhenLight) {
    struct Case {
        Pixel pixel;
        bool light;
    };
    // A pixel is light when its smallest colour channel is at least 218, its largest is at most 24
    // above that, and its alpha is not 0. The rows sit on both sides of each limit: {218, 242,
    // 230} has a spread of 242 - 218 = 24 and passes, while 243 makes it 25 and fails.
    const Case cases[] = {
        {{230, 225, 240, 255}, true},   // smallest 225, spread 15
        {{250, 240, 226, 255}, true},   // smallest 226, spread 24
        {{255, 255, 200, 255}, false},  // smallest 200
        {{250, 230, 218, 255}, false},  // spread 32
        {{218, 218, 218, 255}, true},   // smallest exactly 218
        {{217, 230, 230, 255}, false},  // smallest 217
        {{218, 242, 230, 255}, true},   // spread exactly 24
        {{218, 243, 230, 255}, false},  // spread 25
        {{255, 255, 255, 1}, true},     // barely visible white is still light
        {{255, 255, 255, 0}, false},    // invisible: not light, and left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pixel));
        EXPECT_EQ(isLightPixel(c.pixel.data()), c.light);

        Image image = filled(3, 3, black);
        // The pixel lies on the border with only black around it, so it can be cleared only as a
        // starting point, not through a neighbour.
        image.set(1, 0, c.pixel);
        clean(image);
        const Pixel expected{c.pixel[0], c.pixel[1], c.pixel[2], c.light ? std::uint8_t{0} : c.pixel[3]};
        EXPECT_EQ(image.at(1, 0), expected);
        EXPECT_EQ(image.at(1, 1), black);
    }
}

TEST(IconCleanerTest, LightPixelTouchingTheBackgroundOnlyDiagonallyStaysOpaque) {
    // The white centre meets the page only at its corners, since the four black pixels block its
    // sides. The background must therefore spread through shared sides alone; spreading through
    // corners as well would clear the centre.
    Image image = fromMap({"WWWWW", "WW#WW", "W#W#W", "WW#WW", "WWWWW"}, {{'#', black}, {'W', white}});
    clean(image);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // Inside the inner 3 by 3 block, an odd x + y picks out the four black pixels, for
            // example (2, 1) with the sum 3.
            if (x == 2 && y == 2) EXPECT_EQ(image.at(x, y), white);
            else if ((x + y) % 2 == 1 && x > 0 && y > 0 && x < 4 && y < 4)
                EXPECT_EQ(image.at(x, y), black) << x << "," << y;
            else EXPECT_EQ(image.alpha(x, y), 0) << x << "," << y;
        }
}

TEST(IconCleanerTest, BackgroundIsFollowedInEveryDirection) {
    // A corridor from the left border that runs right, down, right, up, right, down and left; 'd' touches
    // it only at a corner.
    Image image = fromMap({"#########", "WWW#d####", "##W##WWW#", "##W##W#W#", "##WWWW#W#", "#######W#", "#WWWWWWW#",
                           "#########", "#########"},
                          {{'#', black}, {'W', white}, {'d', white}});
    const Image original = image;
    // The only white pixel on the border is (0, 1), so everything else is cleared by following
    // neighbours. The stretch that runs up means that one sweep from top to bottom would not be
    // enough.
    clean(image);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Pixel before = original.at(x, y);
            // The pixel at (4, 1) is the 'd' of the map. It is as white as the corridor, so it has
            // to be excepted by its position.
            const bool corridor = before == white && !(x == 4 && y == 1);
            EXPECT_EQ(image.at(x, y), (Pixel{before[0], before[1], before[2], corridor ? std::uint8_t{0} : before[3]}))
                << x << "," << y;
        }
}

TEST(IconCleanerTest, LightPictureThatTheBackgroundDoesNotReachStaysOpaque) {
    Image image = fromMap({"WWWWW", "W###W", "W#W#W", "W###W", "WWWWW"}, {{'#', black}, {'W', white}});
    clean(image);
    // The centre is exactly as white as the page; only the closed black ring keeps it from being
    // cleared.
    EXPECT_EQ(image.at(2, 2), white);
    EXPECT_EQ(image.alpha(0, 0), 0);
    EXPECT_EQ(image.alpha(4, 2), 0);
}

TEST(IconCleanerTest, EnclosedTranslucentPixelsTurnWhiteWhileOuterOnesKeepTheirValues) {
    const Pixel edge{0, 0, 0, 100};      // translucent, connected to the border
    // The alpha limit lies between this pixel and the next: 249 is still translucent and gets
    // filled, while 250 counts as solid and keeps its colour.
    const Pixel hole{40, 80, 120, 249};  // translucent, enclosed
    const Pixel solid{10, 20, 30, 250};  // not translucent, enclosed
    Image image = fromMap({"eeeeeee", "e#####e", "e#h.s#e", "e#####e", "eeeeeee"},
                          {{'e', edge}, {'#', black}, {'h', hole}, {'.', clear}, {'s', solid}});
    fill(image);
    EXPECT_EQ(image.at(0, 0), edge);
    EXPECT_EQ(image.at(6, 2), edge);
    // The whole pixel is replaced, not just its alpha: {40, 80, 120, 249} turns into {255, 255,
    // 255, 255}.
    EXPECT_EQ(image.at(2, 2), white);
    EXPECT_EQ(image.at(3, 2), white);
    EXPECT_EQ(image.at(4, 2), solid);
    EXPECT_EQ(image.at(1, 1), black);
}

TEST(IconCleanerTest, GapInTheOutlineLeavesTheInsideAlone) {
    // White already, so a wrong fill would show only in the alpha, as 60 turning into 255.
    const Pixel inside{255, 255, 255, 60};
    Image image =
        fromMap({".......", ".##.##.", ".#ttt#.", ".#####.", "......."}, {{'.', clear}, {'#', black}, {'t', inside}});
    const std::vector<std::uint8_t> original = image.bytes;
    // The outline is open at (3, 1). The transparent outside leads through it to (3, 2) and from
    // there to both neighbours, so none of the inside counts as enclosed.
    fill(image);
    EXPECT_EQ(image.bytes, original);
}

TEST(IconCleanerTest, UnusableBuffersAreLeftAlone) {
    struct Case {
        const char* what;
        int width, height;
        std::size_t bytes;
    };
    // A 3 by 3 image needs 3 * 3 * 4 = 36 bytes, so 35 is one short. 65536 by 65536 is 2^32
    // pixels, which wraps to 0 in 32-bit arithmetic; a size check done in that width would accept
    // the 36 bytes.
    const Case cases[] = {
        {"zero width", 0, 3, 36},      {"zero height", 3, 0, 36},
        {"negative width", -3, 3, 36}, {"buffer shorter than the geometry", 3, 3, 35},
        {"empty buffer", 3, 3, 0},     {"geometry above the size limit", 65536, 65536, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> pixels(c.bytes, 255);
        // Translucent white still counts as light, so the background pass would visibly set these
        // alphas to 0 if it ran.
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 100;  // translucent white
        const std::vector<std::uint8_t> original = pixels;
        clearLightBackground(pixels, c.width, c.height);
        fillEnclosedTranslucent(pixels, c.width, c.height);
        EXPECT_EQ(pixels, original);
    }
}

// The shipped icons are white pages with an outlined, translucent-inside symbol: both passes must do their
// part, and together leave a solid white symbol on a transparent background.
TEST(IconCleanerTest, BothPassesOnTheShippedIcons) {
    const std::filesystem::path folder = std::filesystem::path(KELVORA_SOURCE_DIR) / "resources" / "controles";
    for (const char* name : {"izquierda.png", "boton-de-play.png", "pausa.png", "derecha.png", "detener.png"}) {
        SCOPED_TRACE(name);
        // Uses the real platform decoder and the icon files in the source tree, so a missing or
        // unreadable icon fails here before the result is dereferenced.
        std::optional<DecodedImage> decoded = Platform::instance().decodeImageFile(folder / name);
        ASSERT_TRUE(decoded);
        Image image{decoded->width, decoded->height, decoded->pixels};
        const int w = image.width, h = image.height;
        const std::size_t count = static_cast<std::size_t>(w) * h;
        // The background is followed from the border, so the passes rely on a page that is light
        // and opaque out to the corners.
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
            EXPECT_TRUE(isLightPixel(image.at(x, y).data()) && image.alpha(x, y) == 255) << "page at " << x << "," << y;

        const Image before = image;
        clean(image);
        std::size_t cleared = 0;
        // Counts pixels whose alpha went from non-zero to 0; those that were transparent from the
        // start do not count as cleared.
        for (std::size_t i = 0; i < count; ++i) cleared += before.bytes[i * 4 + 3] != 0 && image.bytes[i * 4 + 3] == 0;
        EXPECT_GT(cleared, count / 3) << "the page around the symbol is cleared";
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) EXPECT_EQ(image.alpha(x, y), 0);

        const Image afterBackground = image;
        fill(image);
        std::size_t filled = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Comparing the alpha is enough to find the filled pixels, since a fill raises it from
            // below 250 to 255.
            if (image.bytes[i * 4 + 3] == afterBackground.bytes[i * 4 + 3]) continue;
            ++filled;
            // Turns the running index back into coordinates: the column is i % w and the row is i
            // / w.
            EXPECT_EQ(image.at(static_cast<int>(i % w), static_cast<int>(i / w)), white);
        }
        EXPECT_GT(filled, count / 50) << "the translucent inside of the outline is filled";

        std::size_t opaque = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (image.bytes[i * 4 + 3] < 250) continue;
            ++opaque;
            EXPECT_GE(image.bytes[i * 4], 240) << "opaque pixels are the white symbol";
        }
        // The two bounds catch opposite failures: too few opaque pixels mean that the symbol was
        // eaten away, too many that part of the page was left standing.
        EXPECT_GT(opaque, count / 8);
        EXPECT_LT(opaque, count / 2);

        // Cleaning is settled: a second round finds nothing more to do.
        const Image cleaned = image;
        clean(image);
        // The filled pixels are now opaque white and so count as light themselves; the result
        // stays the same only as long as the background cannot reach them from the border.
        fill(image);
        EXPECT_EQ(image.bytes, cleaned.bytes);
    }
}
