#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/FileBrowser.h"
#include "support/GuiHarness.h"
#include "support/LoopScript.h"
#include "support/MediaFixtures.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

// Drives the real panel in the headless interface loop: controls are found through the rectangles the
// panel reports for the frame it last drew, and clicked with ordinary SDL mouse events.
namespace {

// A red picture with a tone, long enough to stay open while the test looks at it.
std::string redClip() {
    return fixtures::media("browser-red-4s.mp4",
                           "-f lavfi -i color=c=0xC02020:s=320x240:r=25:d=4 -f lavfi -i sine=frequency=440:duration=4 "
                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

// Places the red clip at `to`; false when the clip could not be made.
bool placeRedClip(const fs::path& to) {
    const std::string source = redClip();
    if (source.empty()) return false;
    fs::copy_file(source, to);
    return true;
}

// The browser-panel steps on top of the shared loop script: closing a popup, keys and typed text.
class PanelScript : public LoopScript {
public:
    explicit PanelScript(GuiHarness& harness) : LoopScript(harness) {}

    FileBrowser& browser() { return h.gui().fileBrowser(); }

    void openFolder(const fs::path& folder) {
        then("open the folder", [this, folder] { browser().openFolder(folder); });
    }
    // Opens the media chooser and clicks `item` in it.
    void pick(const fs::path& item) {
        clickBrowserItem("##media_combo");
        clickBrowserItem(mediaKey(item.string()));
    }

    // A click on the video area, away from the panel, closes an open chooser. (Two quick clicks on the
    // filter would count as a double-click, which selects its text.)
    void closePopup() {
        then("close the popup", [this] { h.click(600, 100); });
        waitTurns(3);
    }
    // A key held over one frame, so Dear ImGui sees it pressed (its backend polls key state per frame).
    void holdKey(SDL_Keycode key) {
        then("press key", [this, key] { h.keyEvent(key, true); });
        then("release key", [this, key] { h.keyEvent(key, false); });
    }
    void type(const std::string& text) {
        then("type " + text, [this, text] {
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = SDL_GetWindowID(h.core.vplayer().window());
            std::strncpy(e.text.text, text.c_str(), sizeof e.text.text - 1);
            SDL_PushEvent(&e);
        });
    }
};

std::string mediaKey(const fs::path& p) { return LoopScript::mediaKey(p.string()); }

// The middle of the video area in the 960 x 540 window (x 304..942, y 18..360).
bool redPictureShown(const GuiHarness& h) {
    const GuiHarness::Pixel p = h.pixel(623, 189);
    return p.r > 150 && p.g < 90 && p.b < 90;
}

}  // namespace

TEST(FileBrowserPanel, ClickingAFileOpensItPausedThenOpenAndSpacePlayIt) {
    TempFolder t;
    t.folder("inner");
    const fs::path clip = t.path() / "red.mp4";
    ASSERT_TRUE(placeRedClip(clip));

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PanelScript s(h);
    s.openFolder(t.path());
    s.pick(clip);
    s.waitUntil("loaded paused", [&] { return h.core.isMediaLoaded() && h.core.state().load() == Paused; });
    s.waitUntil("first picture shown", [&] { return redPictureShown(h); });
    s.then("check the selection", [&] {
        EXPECT_EQ(s.browser().selectedFile(), clip);
        EXPECT_EQ(h.core.currentPath(), clip.string());
        EXPECT_EQ(h.gui().error(), "");
        EXPECT_EQ(h.core.state().load(), Paused);  // still paused after the picture arrived
        h.key(SDLK_SPACE);
    });
    s.waitUntil("Space plays", [&] { return h.core.state().load() == Playing; });
    s.then("pause again", [&] { h.key(SDLK_SPACE); });
    s.waitUntil("Space pauses", [&] { return h.core.state().load() == Paused; });
    s.clickBrowserItem("Open");
    s.waitUntil("Open plays", [&] { return h.core.state().load() == Playing; });
    s.then("same file", [&] { EXPECT_EQ(h.core.currentPath(), clip.string()); });
    EXPECT_TRUE(s.run());
}

TEST(FileBrowserPanel, ClickingAFolderEntersItAndClearsTheSelection) {
    TempFolder t;
    const fs::path inner = t.folder("inner");
    t.file("inner/deeper.mkv", 10);
    const fs::path broken = t.file("broken.mp4", 300);  // not a media file inside: the open fails

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PanelScript s(h);
    s.openFolder(t.path());
    s.pick(broken);
    s.waitUntil("selected", [&] { return s.browser().selectedFile() == broken; });
    s.pick(inner);
    s.waitUntil("entered", [&] { return s.browser().currentFolder() == inner; });
    s.waitTurns(2);
    s.then("check", [&] {
        EXPECT_TRUE(s.browser().selectedFile().empty());
        EXPECT_EQ(h.gui().error(), "");
        ASSERT_EQ(s.browser().entries().size(), 1u);
        EXPECT_EQ(s.browser().entries()[0].name, "deeper.mkv");
    });
    EXPECT_TRUE(s.run());
}

TEST(FileBrowserPanel, UpGoesToTheParentButNotPastTheRoot) {
    TempFolder t;
    const fs::path inner = t.folder("inner");

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PanelScript s(h);
    s.then("open the inner folder", [&] { s.browser().openFolder(inner); });
    s.clickBrowserItem("Up");
    s.waitUntil("at the parent", [&] { return s.browser().currentFolder() == t.path(); });
    s.then("open the root", [&] { s.browser().openFolder("/"); });
    s.waitTurns(2);
    s.clickBrowserItem("Up");
    s.waitTurns(5);
    s.then("still at the root", [&] {
        EXPECT_EQ(s.browser().currentFolder(), fs::path("/"));
        EXPECT_EQ(h.gui().error(), "");
        EXPECT_FALSE(s.browser().isRefreshPending());
    });
    EXPECT_TRUE(s.run());
}

TEST(FileBrowserPanel, FilterThatMatchesNothingShowsTheNotice) {
    TempFolder t;
    const fs::path clip = t.file("clip.mp4", 10);
    t.folder("mp4 stuff");
    t.folder("other");

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PanelScript s(h);
    s.openFolder(t.path());
    s.clickBrowserItem("##file_filter");
    s.waitUntil("filter has the keyboard", [] { return ImGui::GetIO().WantTextInput; });
    s.type("MP4");
    s.waitUntil("typed", [&] { return s.browser().filter() == "MP4"; });
    s.clickBrowserItem("##media_combo");
    s.waitUntil("matching entries shown", [&] {
        return s.browser().itemRect(mediaKey(clip)) && s.browser().itemRect(mediaKey(t.path() / "mp4 stuff"));
    });
    s.then("others hidden", [&] {
        EXPECT_FALSE(s.browser().itemRect(mediaKey(t.path() / "other")));
        EXPECT_FALSE(s.browser().itemRect("No media files match."));
    });
    s.closePopup();
    s.clickBrowserItem("##file_filter");
    s.waitUntil("filter has the keyboard", [] { return ImGui::GetIO().WantTextInput; });
    s.type("zzz");
    s.waitUntil("typed", [&] { return s.browser().filter() == "MP4zzz"; });
    s.clickBrowserItem("##media_combo");
    s.waitUntil("notice shown", [&] { return s.browser().itemRect("No media files match.").has_value(); });
    s.then("nothing listed", [&] {
        EXPECT_FALSE(s.browser().itemRect(mediaKey(clip)));
        // A file that appears now must not show up when the filter is cleared: the folder is not re-read.
        t.file("late.mp4");
    });
    s.closePopup();
    s.clickBrowserItem("##file_filter");
    s.waitUntil("filter has the keyboard", [] { return ImGui::GetIO().WantTextInput; });
    for (int i = 0; i < 6; ++i) s.holdKey(SDLK_BACKSPACE);
    s.waitUntil("cleared", [&] { return s.browser().filter().empty(); });
    s.clickBrowserItem("##media_combo");
    s.waitUntil("everything listed again", [&] {
        return s.browser().itemRect(mediaKey(clip)) && s.browser().itemRect(mediaKey(t.path() / "other"));
    });
    s.then("without re-reading", [&] {
        EXPECT_FALSE(s.browser().itemRect(mediaKey(t.path() / "late.mp4")));
        EXPECT_FALSE(s.browser().itemRect("No media files match."));
    });
    EXPECT_TRUE(s.run());
}

TEST(FileBrowserPanel, ChoosingALocationOpensItsFolder) {
    TempFolder t;

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PanelScript s(h);
    s.then("open a temporary folder", [&] {
        s.browser().openFolder(t.path());
        // "/" is always a location: the first root.
        ASSERT_FALSE(s.browser().locations().empty());
        EXPECT_EQ(s.browser().locations().back().label.empty(), false);
    });
    s.clickBrowserItem("##location_combo");
    s.clickBrowserItem("location:/");
    s.waitUntil("at the root", [&] { return s.browser().currentFolder() == fs::path("/"); });
    s.waitTurns(2);
    s.then("listing read", [&] {
        EXPECT_FALSE(s.browser().entries().empty());
        EXPECT_EQ(h.gui().error(), "");
    });
    EXPECT_TRUE(s.run());
}

TEST(FileBrowserPanel, FileThatCannotBeOpenedShowsTheError) {
    TempFolder t;
    const fs::path broken = t.file("broken.mkv", 4096);

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PanelScript s(h);
    s.openFolder(t.path());
    s.pick(broken);
    s.waitUntil("error shown", [&] { return h.gui().error() == "Cannot open media file."; });
    s.then("nothing loaded", [&] {
        EXPECT_FALSE(h.core.isMediaLoaded());
        EXPECT_EQ(h.core.state().load(), Idle);
        EXPECT_EQ(s.browser().selectedFile(), broken);
    });
    EXPECT_TRUE(s.run());
}

TEST(FileBrowserPanel, NameThatIsNotUtf8IsListedAndOpens) {
    TempFolder t;
    const fs::path clip = t.path() / "red-\xFF\xFE.mp4";
    ASSERT_TRUE(placeRedClip(clip));

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PanelScript s(h);
    s.openFolder(t.path());
    s.pick(clip);
    s.waitUntil("loaded", [&] { return h.core.isMediaLoaded(); });
    s.then("opened by its own bytes", [&] {
        EXPECT_EQ(h.core.currentPath(), clip.string());
        EXPECT_EQ(h.gui().error(), "");
    });
    EXPECT_TRUE(s.run());
}

namespace {
// The right-most column of bright (text) pixels inside a rectangle of the last frame, or its left edge
// when it holds no text.
int textRightEdge(const GuiHarness& h, const FileBrowser::ItemRect& r, float rightLimit) {
    int right = static_cast<int>(r.minX);
    for (int y = static_cast<int>(r.minY); y < static_cast<int>(r.maxY); ++y)
        for (int x = static_cast<int>(r.minX); x < static_cast<int>(rightLimit); ++x) {
            const GuiHarness::Pixel p = h.pixel(x, y);
            if (p.r > 150 && p.g > 150 && p.b > 150) right = std::max(right, x);
        }
    return right;
}
}  // namespace

// Dear ImGui ends a label at "##": names holding it must still be shown whole, in the list and on the
// chooser's face.
TEST(FileBrowserPanel, NamesWithDoubleHashAreShownWhole) {
    TempFolder t;
    const fs::path plain = t.file("ab.mp4", 10);
    const fs::path hashed = t.file("a##bcdefghijklmnopqrstu.mp4", 10);

    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PanelScript s(h);
    s.openFolder(t.path());
    s.clickBrowserItem("##media_combo");
    s.waitUntil("both listed",
                [&] { return s.browser().itemRect(mediaKey(plain)) && s.browser().itemRect(mediaKey(hashed)); });
    s.then("the hashed name is drawn past the plain one", [&] {
        const FileBrowser::ItemRect plainRow = *s.browser().itemRect(mediaKey(plain));
        const FileBrowser::ItemRect hashedRow = *s.browser().itemRect(mediaKey(hashed));
        const int plainRight = textRightEdge(h, plainRow, plainRow.maxX);
        const int hashedRight = textRightEdge(h, hashedRow, hashedRow.maxX);
        EXPECT_GT(plainRight, plainRow.minX + 40);  // "ab.mp4  -  10 B"
        EXPECT_GT(hashedRight, plainRight + 60);    // the 16 letters after "##" and the rest
    });
    s.clickBrowserItem(mediaKey(hashed));
    s.waitUntil("chosen", [&] { return s.browser().selectedFile() == hashed; });
    s.waitTurns(2);
    s.then("the face shows the whole name", [&] {
        const FileBrowser::ItemRect face = *s.browser().itemRect("##media_combo");
        const float arrowLeft = face.maxX - (face.maxY - face.minY);  // the square arrow button
        EXPECT_GT(textRightEdge(h, face, arrowLeft), face.minX + 120);
    });
    EXPECT_TRUE(s.run());
}

// A folder of 100,000 media files: the open chooser submits the rows in view only (the first row is drawn,
// the fiftieth is not), a filter still reaches a file deep in the list, and the loop turns on with the
// chooser open (the turns it took are printed).
TEST(FileBrowserPanel, AHugeFolderDrawsOnlyTheRowsInView) {
    TempFolder t;
    constexpr int files = 100000;
    auto name = [](int i) {
        char text[32];
        std::snprintf(text, sizeof text, "file-%06d.mp4", i);
        return std::string(text);
    };
    for (int i = 0; i < files; ++i) {
        const int fd = ::open((t.path() / name(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << i;
        ::close(fd);
    }
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    PanelScript s(h);
    s.openFolder(t.path());
    s.clickBrowserItem("##media_combo");
    s.waitUntil("the first rows shown", [&] { return s.browser().itemRect(mediaKey(t.path() / name(0))).has_value(); });
    auto last = std::chrono::steady_clock::now();
    double longest = 0.0;
    int turns = 0;
    s.then("measure the open chooser", [&] { last = std::chrono::steady_clock::now(); });
    for (int i = 0; i < 20; ++i)
        s.then("a turn with the chooser open", [&] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
            ++turns;
            EXPECT_TRUE(s.browser().itemRect(mediaKey(t.path() / name(1))));
            EXPECT_FALSE(s.browser().itemRect(mediaKey(t.path() / name(50)))) << "out of view, not drawn";
            EXPECT_FALSE(s.browser().itemRect(mediaKey(t.path() / name(files - 1))));
        });
    s.closePopup();
    s.clickBrowserItem("##file_filter");
    s.waitUntil("filter has the keyboard", [] { return ImGui::GetIO().WantTextInput; });
    s.type("099998");
    s.waitUntil("typed", [&] { return s.browser().filter() == "099998"; });
    s.clickBrowserItem("##media_combo");
    s.waitUntil("the deep file shown",
                [&] { return s.browser().itemRect(mediaKey(t.path() / name(files - 2))).has_value(); });
    s.then("alone", [&] { EXPECT_FALSE(s.browser().itemRect(mediaKey(t.path() / name(0)))); });
    ASSERT_TRUE(s.run());
    std::printf("[ figure ] %d turns with the chooser open over %d files, the longest %.1f ms apart\n", turns, files,
                longest * 1000);
}
