#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
}

#include "pipeline/FrameQueue.h"
#include "pipeline/Sync.h"
#include "pipeline/VPlayer.h"

namespace {

VideoFrame solidFrame(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    VideoFrame f;
    f.allocateYuv420(width, height);
    std::memset(f.planeY(), y, static_cast<size_t>(width) * height);
    const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    std::memset(f.planeU(), u, chroma);
    std::memset(f.planeV(), v, chroma);
    return f;
}

class VPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(vplayer.initialize(), 0) << SDL_GetError();
    }
    void TearDown() override {
        vplayer.destroyWindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Draws the picture texture over the whole window and reads one pixel back.
    SDL_Color renderedPixel(int x, int y) {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(vplayer.currentTexture(texture, w, h), 0);
        SDL_Renderer* r = vplayer.renderer();
        SDL_RenderClear(r);
        const SDL_Rect dst{0, 0, w, h};
        SDL_RenderCopy(r, texture, nullptr, &dst);
        uint8_t rgba[4] = {};
        const SDL_Rect one{x, y, 1, 1};
        SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_RGBA32, rgba, 4);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    Sync sync;
    FrameQueue frames;
    VPlayer vplayer{sync, frames};
};

}  // namespace

TEST_F(VPlayerTest, TextureFollowsThePictureSize) {
    ASSERT_EQ(vplayer.uploadFrame(solidFrame(1280, 720, 100, 128, 128)), 0);
    ASSERT_EQ(vplayer.uploadFrame(solidFrame(640, 360, 200, 128, 128)), 0);
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(vplayer.currentTexture(texture, w, h), 0);
    EXPECT_NE(texture, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    const SDL_Color c = renderedPixel(10, 10);
    EXPECT_NEAR(c.r, c.g, 3);  // grey: neutral chroma
    EXPECT_GT(c.r, 180);       // the second, brighter picture
}

TEST_F(VPlayerTest, EmptyFrameIsRefusedSilentlyAndTheOldPictureStays) {
    ASSERT_EQ(vplayer.uploadFrame(solidFrame(64, 48, 50, 128, 128)), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vplayer.uploadFrame(VideoFrame{}), -1);
    VideoFrame wrongFormat = solidFrame(64, 48, 50, 128, 128);
    wrongFormat.pixelFormat = 3;
    EXPECT_EQ(vplayer.uploadFrame(wrongFormat), -1);
    VideoFrame shortBuffer = solidFrame(64, 48, 50, 128, 128);
    shortBuffer.bytes.resize(100);  // a buffer smaller than its geometry is never read past its end
    EXPECT_EQ(vplayer.uploadFrame(shortBuffer), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(vplayer.currentTexture(texture, w, h), 0);
    EXPECT_EQ(w, 64);
}

TEST_F(VPlayerTest, ClearPictureBlanksAndInitializeKeepsThePicture) {
    ASSERT_EQ(vplayer.uploadFrame(solidFrame(32, 32, 80, 128, 128)), 0);
    SDL_Window* window = vplayer.window();
    EXPECT_EQ(vplayer.initialize(), 0);  // the second call keeps window, texture and picture
    EXPECT_EQ(vplayer.window(), window);
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(vplayer.currentTexture(texture, w, h), 0);

    vplayer.clearPicture();
    EXPECT_EQ(vplayer.currentTexture(texture, w, h), -1);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(VPlayerTest, OddHeightPlanesArePlacedByRoundedUpChromaRows) {
    // 64 x 101: U starts after 101 luma rows, V after 51 chroma rows. Blue-difference low and
    // red-difference high gives a red-dominant picture on every row; a plane misplaced by one row would
    // turn the first or last rows blue-ish.
    VideoFrame f = solidFrame(64, 101, 128, 60, 200);
    ASSERT_EQ(vplayer.uploadFrame(f), 0);
    for (int y : {0, 50, 100}) {
        const SDL_Color c = renderedPixel(30, y);
        EXPECT_GT(c.r, c.b + 60) << "row " << y;
        EXPECT_GT(c.r, c.g + 60) << "row " << y;
    }
    // The last chroma row (rows 100 of luma) really comes from the 51st row of V.
    std::memset(f.planeV() + 50 * f.pitch[2], 60, f.pitch[2]);
    ASSERT_EQ(vplayer.uploadFrame(f), 0);
    const SDL_Color last = renderedPixel(30, 100);
    EXPECT_GT(last.g, last.r + 60) << "the 51st chroma row must cover the 101st luma row";
}

TEST_F(VPlayerTest, DecoderPictureIsUploadedFromItsOwnPaddedPlanes) {
    // A decoder's picture as FFmpeg lays it out: rows padded beyond the width, planes apart. Each plane's
    // bottom row differs from the rest, so a wrong pitch or a plane read from a packed layout shows.
    AVFrame* decoded = av_frame_alloc();
    ASSERT_NE(decoded, nullptr);
    decoded->format = 0;  // planar YUV 4:2:0
    decoded->width = 101;
    decoded->height = 75;
    ASSERT_EQ(av_frame_get_buffer(decoded, 64), 0);
    ASSERT_GT(decoded->linesize[0], 101);
    const int chromaRows = 38;
    std::memset(decoded->data[0], 128, static_cast<size_t>(decoded->linesize[0]) * 75);
    std::memset(decoded->data[1], 60, static_cast<size_t>(decoded->linesize[1]) * chromaRows);
    std::memset(decoded->data[2], 200, static_cast<size_t>(decoded->linesize[2]) * chromaRows);
    std::memset(decoded->data[2] + static_cast<size_t>(decoded->linesize[2]) * (chromaRows - 1), 60,
                static_cast<size_t>(decoded->linesize[2]));

    VideoFrame f;
    f.width = 101;
    f.height = 75;
    f.pixelFormat = 0;
    f.pitch = {decoded->linesize[0], decoded->linesize[1], decoded->linesize[2], 0};
    ASSERT_TRUE(f.decoded.take(decoded));
    av_frame_free(&decoded);  // the picture keeps its own reference
    ASSERT_TRUE(f.hasPixels());

    ASSERT_EQ(vplayer.uploadFrame(f), 0);
    for (int y : {0, 37, 72}) {
        const SDL_Color c = renderedPixel(50, y);
        EXPECT_GT(c.r, c.b + 60) << "row " << y;
        EXPECT_GT(c.r, c.g + 60) << "row " << y;
    }
    const SDL_Color last = renderedPixel(50, 74);
    EXPECT_GT(last.g, last.r + 60) << "the last chroma row must cover the last luma row";

    // A copy shares the pixels instead of duplicating them, and uploads the same.
    const VideoFrame copy = f;
    EXPECT_EQ(copy.planeY(), std::as_const(f).planeY());
    EXPECT_EQ(f.planeY(), nullptr);  // nor may it be written through
    f.reset();
    ASSERT_EQ(vplayer.uploadFrame(copy), 0);
    const SDL_Color again = renderedPixel(50, 74);
    EXPECT_GT(again.g, again.r + 60);
}
