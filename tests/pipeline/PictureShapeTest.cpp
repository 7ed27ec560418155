/*
 * Checks how a picture's pixel aspect, turn and mirroring become a display size, a fitted preview
 * size and texture corners, and which colour matrix a picture gets. Most tests are tables of
 * worked values. The display matrix test instead builds matrices with FFmpeg, passes them through
 * `orientation` and `textureCorners`, and compares the corners with those `cornersByMatrix`
 * derives directly from the same matrix.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixfmt.h>
}

#include "pipeline/PictureColour.h"
#include "pipeline/PictureShape.h"

namespace {

using picture_shape::Corner;

// Where the display matrix `m` shows each source corner, written as the corners to draw in the order
// top-left, top-right, bottom-right, bottom-left: worked out from the matrix itself, independently of
// the code under test.
std::array<Corner, 4> cornersByMatrix(const int32_t m[9]) {
    std::array<Corner, 4> out{};
    const Corner source[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Corner& s : source) {
        // Corners are taken relative to the picture's centre, so the matrix's translation can be
        // ignored and the signs alone tell where a corner lands.
        const double x = s.u - 0.5, y = s.v - 0.5;
        const double seenX = m[0] * x + m[3] * y, seenY = m[1] * x + m[4] * y;
        // With y pointing down, a clockwise quarter turn has m[0] = m[4] = 0, m[1] > 0 and m[3] <
        // 0. Source corner (0,1) has x = -0.5 and y = 0.5, so both seen values are negative and it
        // goes to slot 0, top-left.
        const int slot = seenY > 0 ? (seenX > 0 ? 2 : 3) : (seenX > 0 ? 1 : 0);
        out[static_cast<size_t>(slot)] = s;
    }
    return out;
}

std::string text(const std::array<Corner, 4>& corners) {
    std::string out;
    for (const Corner& c : corners) out += "(" + std::to_string(c.u) + "," + std::to_string(c.v) + ")";
    return out;
}

}  // namespace

// The ratio is reduced first, so 128:90 gives 64:45. Ratios up to 100:1 either way are kept and
// 101:1 becomes square, as do zero or negative terms. 6000000000:6000000001 is nearly square but
// cannot be reduced, and its terms do not fit the 32-bit results.
TEST(PictureShape, SampleAspectIsReducedAndAbsurdOnesCountAsSquare) {
    const struct {
        int64_t num, den;
        int32_t wantNum, wantDen;
    } cases[] = {
        {64, 45, 64, 45},
        {8, 9, 8, 9},
        {16, 11, 16, 11},
        {128, 90, 64, 45},
        {1, 1, 1, 1},
        {0, 1, 1, 1},
        {1, 0, 1, 1},
        {0, 0, 1, 1},
        {-4, 3, 1, 1},
        {4, -3, 1, 1},
        {100, 1, 100, 1},
        {1, 100, 1, 100},
        {101, 1, 1, 1},
        {1, 101, 1, 1},
        {10000, 3, 1, 1},
        {INT32_MAX, 1, 1, 1},
        {6000000000, 6000000001, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den));
        // Starting from zero makes a call that leaves its outputs unset fail in every row.
        int32_t num = 0, den = 0;
        picture_shape::sampleAspect(c.num, c.den, num, den);
        EXPECT_EQ(num, c.wantNum);
        EXPECT_EQ(den, c.wantDen);
    }
}

// Only one side is ever stretched, never shrunk. 64:45 widens 720 to 720 * 64 / 45 = 1024, while
// 8:9 keeps the width and raises 480 to 480 * 9 / 8 = 540. An odd number of quarter turns then
// swaps the sides, so 1024x576 is seen as 576x1024.
TEST(PictureShape, DisplaySizeStretchesTheEnlargedSideThenTurns) {
    const struct {
        const char* name;
        int32_t width, height;
        PictureShape shape;
        double seenWidth, seenHeight;
    } cases[] = {
        {"PAL widescreen", 720, 576, {64, 45, 0, false}, 1024, 576},
        {"PAL 4:3", 720, 576, {16, 15, 0, false}, 768, 576},
        {"NTSC 4:3", 720, 480, {8, 9, 0, false}, 720, 540},
        {"NTSC widescreen", 720, 480, {32, 27, 0, false}, 853.333333, 480},
        {"square", 320, 240, {1, 1, 0, false}, 320, 240},
        {"absurd aspect is square", 320, 240, {1000, 1, 0, false}, 320, 240},
        {"unset aspect is square", 320, 240, {0, 1, 0, false}, 320, 240},
        {"quarter turn", 1920, 1080, {1, 1, 1, false}, 1080, 1920},
        {"half turn", 1920, 1080, {1, 1, 2, false}, 1920, 1080},
        {"three quarters, mirrored", 1920, 1080, {1, 1, 3, true}, 1080, 1920},
        {"aspect before the turn", 720, 576, {64, 45, 1, false}, 576, 1024},
        {"empty", 0, 576, {64, 45, 0, false}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const picture_shape::Size seen = picture_shape::displaySize(c.width, c.height, c.shape);
        EXPECT_NEAR(seen.width, c.seenWidth, 1e-3);
        EXPECT_NEAR(seen.height, c.seenHeight, 1e-3);
    }
}

// Previews are kept at the size they are seen at: scaled down by one factor for both sides, so the pixel
// shape and the turn still apply to the smaller picture, and never enlarged.
TEST(PictureShape, FittingInABoxScalesBothSidesAlikeAndNeverEnlarges) {
    // The box limits the seen size, but the result is the stored size before stretch and turn. PAL
    // widescreen is seen at 1024x576, so a 512 box halves it to 360x288. The portrait picture is
    // seen 1920 high, so a height of 480 gives a factor of 1/4 and 480x270. Sides are rounded
    // (112.5 becomes 113) and kept to at least one pixel, unless the picture is empty. A box side
    // of 0 sets no limit.
    const struct {
        const char* name;
        int32_t width, height;
        PictureShape shape;
        int32_t boxWidth, boxHeight;
        picture_shape::CodedSize want;
    } cases[] = {
        {"2160p into 720p", 3840, 2160, {}, 1280, 720, {1280, 720}},
        {"2160p into a hover box", 3840, 2160, {}, 200, 200, {200, 113}},
        {"already small enough", 320, 180, {}, 1280, 720, {320, 180}},
        {"no box", 3840, 2160, {}, 0, 0, {3840, 2160}},
        {"only a width", 3840, 2160, {}, 200, 0, {200, 113}},
        {"PAL widescreen keeps its pixel shape", 720, 576, {64, 45, 0, false}, 512, 512, {360, 288}},
        {"portrait phone picture lying on its side", 1920, 1080, {1, 1, 1, false}, 200, 200, {200, 113}},
        {"portrait fits by its seen height", 1920, 1080, {1, 1, 1, false}, 1000, 480, {480, 270}},
        {"a thin strip keeps one pixel", 4000, 2, {}, 100, 100, {100, 1}},
        {"empty", 0, 576, {}, 200, 200, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture_shape::fitWithin(c.width, c.height, c.shape, c.boxWidth, c.boxHeight), c.want);
    }
}

// Every display matrix FFmpeg makes for a turn, mirrored or not, gives the turn and the texture corners
// the matrix itself puts where; angles between quarter turns go to the nearest one.
TEST(PictureShape, DisplayMatricesGiveTheTurnAndTheCornersTheyMean) {
    const struct {
        double angle;  // clockwise, as av_display_rotation_set takes it
        // The flips act on the already turned picture, whereas `PictureShape` mirrors first and
        // turns afterwards. That is why 90 with hflip is expected as three turns mirrored, a lone
        // vflip as a half turn mirrored, and both flips together as a plain half turn.
        bool hflip, vflip;
        int32_t turns;
        bool mirrored;
    } cases[] = {
        {0, false, false, 0, false},      {-90, false, false, 3, false}, {180, false, false, 2, false},
        {90, false, false, 1, false},     {270, false, false, 3, false}, {-180, false, false, 2, false},
        {0, true, false, 0, true},        {90, true, false, 3, true},    {-90, true, false, 1, true},
        {180, true, false, 2, true},      {0, false, true, 2, true},     {90, false, true, 1, true},
        {0, true, true, 2, false},        {-30, false, false, 0, false}, {-50, false, false, 3, false},
        {-135.5, false, false, 2, false}, {100, false, false, 1, false}, {-350, false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("angle " + std::to_string(c.angle) + (c.hflip ? " hflip" : "") + (c.vflip ? " vflip" : ""));
        int32_t m[9];
        av_display_rotation_set(m, c.angle);
        av_display_matrix_flip(m, c.hflip, c.vflip);
        PictureShape shape;
        // These four entries are the part of the matrix that turns and mirrors; the translation is
        // not passed.
        picture_shape::orientation(m[0], m[1], m[3], m[4], shape.quarterTurns, shape.mirrored);
        EXPECT_EQ(shape.quarterTurns, c.turns);
        EXPECT_EQ(shape.mirrored, c.mirrored);
        // Snapped matrices only: the corners of an odd angle are those of its nearest quarter turn.
        if (std::fmod(std::abs(c.angle), 90.0) == 0.0) {
            const auto corners = picture_shape::textureCorners(shape);
            EXPECT_EQ(corners, cornersByMatrix(m)) << text(corners) << " vs " << text(cornersByMatrix(m));
        }
    }
    // The turn agrees with FFmpeg's own reading of an unmirrored matrix (clockwise, ours; its angle is
    // counter-clockwise).
    for (int quarter = 0; quarter < 4; ++quarter) {
        int32_t m[9];
        // Negative angles turn counter-clockwise, so quarter 1 is expected as three clockwise
        // turns.
        av_display_rotation_set(m, -90.0 * quarter);
        PictureShape shape;
        picture_shape::orientation(m[0], m[1], m[3], m[4], shape.quarterTurns, shape.mirrored);
        const long ffmpegTurns = std::lround(-av_display_rotation_get(m) / 90.0);
        // The remainder keeps its sign in C++, so -1 is lifted to 3 by adding 4. A half turn gives
        // 2 whether FFmpeg reports it as 180 or -180.
        EXPECT_EQ(shape.quarterTurns, ((ffmpegTurns % 4) + 4) % 4);
    }
    // A matrix that maps nothing leaves the picture alone.
    PictureShape none{1, 1, 3, true};
    // The shape starts out turned and mirrored, so both outputs must actually be written for this
    // to pass.
    picture_shape::orientation(0, 0, 0, 0, none.quarterTurns, none.mirrored);
    EXPECT_EQ(none.quarterTurns, 0);
    EXPECT_FALSE(none.mirrored);
}

// Each further quarter turn moves the corner list one place along, with the last entry coming to
// the front. Mirroring alone swaps left and right, so u becomes 1 - u in every entry.
TEST(PictureShape, TextureCornersOfTheCommonTurns) {
    const struct {
        PictureShape shape;
        std::array<Corner, 4> corners;  // drawn at top-left, top-right, bottom-right, bottom-left
    } cases[] = {
        {{1, 1, 0, false}, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
        // A phone's portrait picture: the source's bottom-left corner comes to the top-left.
        {{1, 1, 1, false}, {{{0, 1}, {0, 0}, {1, 0}, {1, 1}}}},
        {{1, 1, 2, false}, {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}}},
        {{1, 1, 3, false}, {{{1, 0}, {1, 1}, {0, 1}, {0, 0}}}},
        {{1, 1, 0, true}, {{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shape.quarterTurns) + (c.shape.mirrored ? " mirrored" : ""));
        EXPECT_EQ(picture_shape::textureCorners(c.shape), c.corners);
    }
}

// A stated matrix wins over the size: BT.709 at 720x576 stays Bt709. An unspecified one goes by
// size, where either side can tip it to Bt709: 577 lines at 720 wide, or 1280 wide at only 544
// lines. 1024x576 is still Bt601.
TEST(PictureColour, MatrixAsStatedElseBySizeAndWhatTheTextureShows) {
    using M = PictureColour::Matrix;
    const struct {
        int colorspace;
        int32_t width, height;
        M matrix;
    } cases[] = {
        {AVCOL_SPC_BT709, 720, 576, M::Bt709},        {AVCOL_SPC_BT470BG, 1920, 1080, M::Bt601},
        {AVCOL_SPC_SMPTE170M, 720, 480, M::Bt601},    {AVCOL_SPC_UNSPECIFIED, 720, 576, M::Bt601},
        {AVCOL_SPC_UNSPECIFIED, 720, 577, M::Bt709},  {AVCOL_SPC_UNSPECIFIED, 1280, 544, M::Bt709},
        {AVCOL_SPC_UNSPECIFIED, 1024, 576, M::Bt601}, {AVCOL_SPC_RESERVED, 1920, 1080, M::Bt709},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colorspace) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(picture_colour::matrixFor(c.colorspace, c.width, c.height), c.matrix);
    }
    EXPECT_TRUE(picture_colour::texturable({M::Bt601, false}));
    EXPECT_TRUE(picture_colour::texturable({M::Bt601, true}));
    EXPECT_TRUE(picture_colour::texturable({M::Bt709, false}));
    // Of the four combinations this is the only one refused; neither Bt709 nor the second value
    // being true is enough alone.
    EXPECT_FALSE(picture_colour::texturable({M::Bt709, true}));
}
