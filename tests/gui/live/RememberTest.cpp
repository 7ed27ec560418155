// What the player remembers between runs, through the real loop: the place a file was left at, the next
// and previous file, and the settings, each written to temporary XDG folders.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/ResumeKeeper.h"
#include "app/ResumeRule.h"
#include "gui/Layout.h"
#include "platform/StateFile.h"
#include "support/GuiHarness.h"
#include "support/KelvoraChild.h"
#include "support/LoopScript.h"
#include "support/MediaFixtures.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
// A clip longer than a minute, so its place is kept, whose every picture carries its own number: twelve
// grey-scale columns, the first white, the last black, the ten between them the bits of the number (least
// significant first). 10 pictures a second, a key frame every 2 s.
namespace long_clip {
// The ten columns between the white and the black one hold numbers up to 1023, and the clip has 70
// * 10 = 700 pictures, so no number wraps round. The filter in path() spells out the same 12 and
// 11, so a change here must be made there too.
constexpr int columns = 12;
constexpr double fps = 10.0;
constexpr double seconds = 70.0;
// Must agree with "-g 20" in path(): 20 pictures at 10 a second are 2 s. The resume test takes its
// tolerance from it.
constexpr double keyFrameGap = 2.0;

// For column c from 1 to 10 the filter draws bit c-1 of the picture number N, as luma 235 for 1
// and 16 for 0. Picture 5 is binary 101, so its columns 1 and 3 are white, besides column 0. The
// size, rate and duration are written out in the string, so they must be kept in step with the
// constants above by hand.
std::string path() {
    return fixtures::media(
        "remember-numbered-70s.mp4",
        "-f lavfi -i \"color=c=black:size=240x120:rate=10:duration=70,format=yuv420p,"
        "geq=lum='if(lt(X*12/W,1),235,if(gte(X*12/W,11),16,16+219*mod(floor(N/pow(2,floor(X*12/W)-1)),2)))'"
        ":cb=128:cr=128\" -f lavfi -i sine=frequency=440:duration=70 -c:v libx264 -preset ultrafast -g 20 "
        "-pix_fmt yuv420p -c:a aac -shortest");
}

// Undoes the drawing of path(): yields the number of the picture, or -1 when there is no frame,
// its format or size does not fit, or the white and black end columns are not where they should
// be. The tests poll it each turn and take any number from 0 up as "a numbered picture is shown".
int frameNumber(const VideoFrame* frame) {
    if (!frame || frame->pixelFormat != 0 || frame->width <= 0 || frame->height <= 0) return -1;
    auto bright = [&](int column) {
        // Samples the middle of a column, away from the edges that compression blurs: in a 240
        // wide picture column 3 is read at x = 3.5 / 12 * 240 = 70.
        const int x = static_cast<int>((column + 0.5) / columns * frame->width), y = frame->height / 2;
        // Rows are stepped by the pitch, which may be larger than the width. The threshold of 128
        // lies about midway between the two levels drawn, 16 and 235.
        return frame->planeY()[static_cast<size_t>(y) * frame->pitch[0] + x] > 128;
    };
    // An all-white picture fails on the last column and an all-black one on the first, so a blank
    // picture is not read as number 1023 or 0.
    if (!bright(0) || bright(columns - 1)) return -1;
    int n = 0;
    // Bit 0 sits in column 1, because column 0 is the white marker. Columns 1 and 3 bright give 1
    // | 4 = 5, the picture at 0.5 s.
    for (int bit = 0; bit < columns - 2; ++bit)
        if (bright(bit + 1)) n |= 1 << bit;
    return n;
}
}  // namespace long_clip

// A two-second clip of one grey level.
std::string greyClip(int level) {
    // A level from 0 to 255 takes two hex digits, so the text is "0x", six digits and the
    // terminator, 9 bytes in all: level 0x50 becomes "0x505050".
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", level, level, level);
    // The level is part of the file name, in decimal, so each grey has a clip of its own: 0x50 is
    // in remember-grey-80.mp4.
    return fixtures::media("remember-grey-" + std::to_string(level) + ".mp4",
                           std::string("-f lavfi -i color=c=") + colour +
                               ":size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
                               "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

// Reads the positions file afresh from disk, so it sees what a player has really written and not
// what one holds in memory. An empty result stands both for a file that cannot be identified and
// for one with no kept place.
std::optional<double> keptPosition(const StateFolders& folders, const std::string& path) {
    const auto identity = ResumeKeeper::identify(path);
    if (!identity) return std::nullopt;
    return resume_rule::find(StateFile(folders.positionsFile).read(), *identity);
}

// Gives the bytes as they are, NULs included. A file that cannot be opened gives an empty string,
// which makes the searches and parses in the tests below fail instead of crashing.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The grey level in the middle of the video area, from the last frame drawn.
int shownGrey(GuiHarness& h) {
    const layout::RootLayout l =
        layout::rootLayout(static_cast<float>(h.frameWidth()), static_cast<float>(h.frameHeight()));
    // One channel is enough, since red, green and blue are about equal in a grey picture.
    return h.pixel(static_cast<int>(l.video.x + l.video.width / 2), static_cast<int>(l.video.y + l.video.height / 2)).g;
}

// Three clips told apart by their grey, plus what the folder listing must pass over.
struct GreyFolder {
    TempFolder temp;
    fs::path a, b, c;
    // In decimal 80, 144 and 216. The smallest gap is 64 and near() accepts at most 23 either way,
    // so one shown level can never match two clips.
    static constexpr int aGrey = 0x50, bGrey = 0x90, cGrey = 0xD8;
    GreyFolder() {
        a = temp.path() / "a-first.mp4";
        // In plain byte order the capital B would sort before "a-first.mp4", so the tests would
        // see b as the first file if case were not folded.
        b = temp.path() / "B-second.mp4";  // the browser's order folds case
        c = temp.path() / "c-third.mkv";
        fs::copy_file(greyClip(aGrey), a);
        fs::copy_file(greyClip(bGrey), b);
        // Another container of the same pictures: the order is by name, not by kind.
        fs::copy_file(greyClip(cGrey), c);
        // Both this and the folder below sort after "c-third.mkv". Were either of them listed, c
        // would not be the last file and the "Last file in the folder" message would not come.
        temp.file("notes.txt", 10);
        temp.folder("zz-folder");
    }
    // The slack absorbs what lossy encoding and the conversion to RGB do to the level.
    static bool near(int grey, int expected) { return std::abs(grey - expected) < 24; }
};

// Sends the characters as SDL text input and not as a key press, since which key gives < or >
// depends on the keyboard layout. The event carries the player window's ID, as real typing would.
void typeText(GuiHarness& h, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(h.core.vplayer().window());
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
}
}  // namespace

TEST(Remember, APlayedFileResumesWhereItWasLeftWithTheMessageAndHomeStartsOver) {
    const std::string clip = long_clip::path();
    ASSERT_FALSE(clip.empty());
    const TempFolder home;
    const StateFolders folders = GuiHarness::foldersIn(home.path());
    double quitAt = -1;
    {
        // The first run is confined to this block: its harness must be destroyed, and its last
        // save done, before the positions file is read and a second player opens it.
        GuiHarness h(folders);
        ASSERT_TRUE(h.ready());
        LoopScript s(h);
        s.then("open and play", [&] { h.session().open(clip, true); });
        s.waitUntil(
            "played to 6 s", [&] { return h.core.position() >= 6.0; }, 4000);
        s.then("quit", [&] { quitAt = h.core.position(); });
        ASSERT_TRUE(s.run());
    }
    const std::optional<double> kept = keptPosition(folders, clip);
    ASSERT_TRUE(kept);
    EXPECT_GE(*kept, 6.0);
    // The two need not be equal, since quitAt is taken in a script step and the clip may play on a
    // little before the place is saved.
    EXPECT_NEAR(*kept, quitAt, 0.5);

    GuiHarness h(folders);
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    int shownAfterOpen = -1;
    std::optional<std::string> message;
    s.then("open again", [&] { h.session().open(clip, true); });
    s.waitUntil(
        "a picture shown",
        [&] {
            // The picture and the message are taken in the same turn, because the message is shown
            // for a limited time only. Turns without a readable picture are overwritten by the
            // next one, so what remains belongs to the first numbered picture.
            shownAfterOpen = long_clip::frameNumber(h.gui().shownFrame());
            message = h.gui().onScreenMessage().text();
            return shownAfterOpen >= 0;
        },
        1500);
    s.then("Home", [&] { h.key(SDLK_HOME); });
    s.waitUntil(
        "back at the start",
        [&] {
            const int n = long_clip::frameNumber(h.gui().shownFrame());
            // Numbers 0 to 9 are the first second of the clip, far below the 6 s where it resumed.
            return n >= 0 && n < 10;
        },
        1500);
    ASSERT_TRUE(s.run());
    // The first picture shown is from the kept place on, not the start's: the seek lands on the key frame
    // before it, and on a busy machine presentation may already have dropped the pictures it was late for
    // (seen: the next key frame, 2 s on).
    const double shownAt = shownAfterOpen / long_clip::fps;
    // With a place kept at 6.2 s, for example, pictures from 4.2 s up to just under 10.2 s pass,
    // while a start from the beginning, at 0 s, fails.
    EXPECT_GE(shownAt, *kept - long_clip::keyFrameGap) << "picture " << shownAfterOpen;
    EXPECT_LT(shownAt, *kept + 2 * long_clip::keyFrameGap) << "picture " << shownAfterOpen;
    // The escaped bytes are an em dash in UTF-8. This is the text captured before Home was
    // pressed; the next check reads the live message, which must be gone by now.
    EXPECT_EQ(message, "Resumed at 00:06 \xE2\x80\x94 Home: start over");
    EXPECT_FALSE(h.gui().onScreenMessage().text());
    // The second player still exists here, so the place must have left the file on Home itself and
    // not only when the player is shut down.
    EXPECT_FALSE(keptPosition(folders, clip)) << "starting over forgets the place";
}

TEST(Remember, ShortFilesAndFilesLeftNearTheEndStartFromTheBeginning) {
    const std::string longClip = long_clip::path();
    const std::string shortClip = greyClip(GreyFolder::bGrey);
    const TempFolder home;
    const StateFolders folders = GuiHarness::foldersIn(home.path());
    // A place kept by an earlier run.
    const auto identity = ResumeKeeper::identify(longClip);
    // Guards the dereference of the identity in the update below.
    ASSERT_TRUE(identity);
    ASSERT_TRUE(
        StateFile(folders.positionsFile).update([&](StateDocument& d) { resume_rule::keep(d, *identity, 30.0, 1); }));
    {
        GuiHarness h(folders);
        ASSERT_TRUE(h.ready());
        LoopScript s(h);
        s.then("open the long clip", [&] { h.session().open(longClip, true); });
        s.waitUntil(
            "resumed at 30 s", [&] { return h.core.position() >= 30.0 && h.core.state().load() == Playing; }, 1500);
        // This is 65 s of 70, inside the last 10 s. The long clip is then left by opening another
        // file, not by quitting, so that path too must clear the 30 s kept before.
        s.then("go to 5 s before the end", [&] { h.session().seekTo(long_clip::seconds - 5.0, true); });
        s.waitUntil(
            "there", [&] { return h.core.position() >= long_clip::seconds - 5.0; }, 1500);
        s.then("replace it with a short clip", [&] { h.session().open(shortClip, true); });
        s.waitUntil(
            "the short clip played past its middle", [&] { return h.core.position() >= 1.2; }, 1500);
        ASSERT_TRUE(s.run());
    }
    EXPECT_FALSE(keptPosition(folders, longClip)) << "left in its last 10 s: cleared";
    EXPECT_FALSE(keptPosition(folders, shortClip)) << "shorter than a minute: not kept";

    GuiHarness h(folders);
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    int firstShown = -1;
    s.then("open the long clip again", [&] { h.session().open(longClip, true); });
    // The assignment inside the condition keeps the number that ended the wait, so firstShown is
    // the first readable picture and not a later one.
    s.waitUntil("a picture shown", [&] { return (firstShown = long_clip::frameNumber(h.gui().shownFrame())) >= 0; });
    ASSERT_TRUE(s.run());
    // The bound leaves room for pictures dropped on a slow machine and is still far from 30 s.
    EXPECT_LT(firstShown / long_clip::fps, 5.0) << "from the start, not the 30 s once kept";
    EXPECT_FALSE(h.gui().onScreenMessage().text());
}

TEST(Remember, NextAndPreviousFollowTheFolderInTheBrowsersOrderAndStopAtItsEnds) {
    const GreyFolder f;
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    // Makes a condition for waitUntil. The level is captured by value because the condition runs
    // later, in s.run(), when the parameter no longer exists; says() below copies its text for the
    // same reason.
    auto shows = [&](int grey) { return [&h, grey] { return GreyFolder::near(shownGrey(h), grey); }; };
    auto says = [&](std::string text) { return [&h, text] { return h.gui().onScreenMessage().text() == text; }; };
    s.then("open the middle file", [&] { h.session().open(f.b, false); });
    s.waitUntil("b shown", shows(f.bGrey));
    s.then("PageDown", [&] { h.key(SDLK_PAGEDOWN); });
    s.waitUntil("c shown", shows(f.cGrey));
    s.then(">", [&] { typeText(h, ">"); });
    s.waitUntil("the message says c is the last", says("Last file in the folder"));
    // Ten further turns give a wrongly opened file time to appear; the check after them, with its
    // limit of 1, then wants c on screen at once.
    s.waitTurns(10);
    s.waitUntil("c still shown", shows(f.cGrey), 1);
    s.then("PageUp", [&] { h.key(SDLK_PAGEUP); });
    s.waitUntil("b shown again", shows(f.bGrey));
    s.then("<", [&] { typeText(h, "<"); });
    s.waitUntil("a shown", shows(f.aGrey));
    s.then("PageUp", [&] { h.key(SDLK_PAGEUP); });
    s.waitUntil("the message says a is the first", says("First file in the folder"));
    ASSERT_TRUE(s.run());
    // The last PageUp, pressed on the first file, must have left that file open.
    EXPECT_EQ(h.core.currentPath(), f.a.string());
}

TEST(Remember, FilesGivenTogetherAreTheOrderWhileOneOfThemIsOpen) {
    const GreyFolder f;
    GuiHarness h;
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    auto shows = [&](int grey) { return [&h, grey] { return GreyFolder::near(shownGrey(h), grey); }; };
    auto says = [&](std::string text) { return [&h, text] { return h.gui().onScreenMessage().text() == text; }; };
    // The list runs against the folder's order on purpose: c is the last file in the folder, so
    // PageDown can reach a from it only by following the list.
    s.then("given c then a", [&] { EXPECT_EQ(h.session().openFiles({f.c, f.a}), 0); });
    s.waitUntil("c playing", shows(f.cGrey));
    s.then("PageDown", [&] { h.key(SDLK_PAGEDOWN); });
    s.waitUntil("a, next in the list though first in the folder", shows(f.aGrey));
    s.then("PageDown", [&] { h.key(SDLK_PAGEDOWN); });
    s.waitUntil("the end of the list", says("Last file in the list"));
    s.then("PageUp", [&] { h.key(SDLK_PAGEUP); });
    s.waitUntil("c again", shows(f.cGrey));
    s.then("PageUp", [&] { h.key(SDLK_PAGEUP); });
    s.waitUntil("the start of the list", says("First file in the list"));
    // With a file from outside the list open, the folder's order a, B, c counts again, so the
    // PageDown below goes from b to c.
    s.then("open b, which is not in the list", [&] { h.session().open(f.b, true); });
    s.waitUntil("b playing", shows(f.bGrey));
    s.then("PageDown", [&] { h.key(SDLK_PAGEDOWN); });
    s.waitUntil("c, the next in the folder", shows(f.cGrey));
    ASSERT_TRUE(s.run());
}

TEST(Remember, PlayingTheNextFileWhenOneEndsIsOffUntilLAndIsRemembered) {
    const GreyFolder f;
    const TempFolder home;
    const StateFolders folders = GuiHarness::foldersIn(home.path());
    {
        GuiHarness h(folders);
        ASSERT_TRUE(h.ready());
        LoopScript s(h);
        s.then("play a", [&] { h.session().open(f.a, true); });
        s.waitUntil(
            "a ended", [&] { return h.core.hasPlaybackEnded(); }, 2000);
        // Gives the player time to open b by mistake, so that the check in the next step means
        // something.
        s.waitTurns(40);
        s.then("a is still the file: off by default", [&] { EXPECT_EQ(h.core.currentPath(), f.a.string()); });
        s.then("L", [&] { h.key(SDLK_l); });
        s.waitUntil("on", [&] { return h.gui().onScreenMessage().text() == "Play next file: on"; });
        s.then("play a again from its start", [&] { h.key(SDLK_HOME); });
        s.waitUntil(
            "b opened when a ended", [&] { return h.core.currentPath() == f.b.string(); }, 2000);
        s.waitUntil("b shown", [&] { return GreyFolder::near(shownGrey(h), f.bGrey); });
        ASSERT_TRUE(s.run());
        EXPECT_TRUE(h.session().playsNextWhenEnded());
    }
    EXPECT_NE(contents(folders.settingsFile).find("play-next=true"), std::string::npos)
        << contents(folders.settingsFile);
    GuiHarness h(folders);
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    // The message lasts 1.5 s: the first frame (fonts, textures) may take that long under a sanitizer, so
    // the key waits until it has been drawn.
    s.waitTurns(3);
    // The state is checked before the key is pressed, since L toggles it and would hide whether
    // the setting had been read from the file.
    s.then("L again", [&] {
        EXPECT_TRUE(h.session().playsNextWhenEnded()) << "remembered";
        h.key(SDLK_l);
    });
    s.waitUntil("off", [&] { return h.gui().onScreenMessage().text() == "Play next file: off"; });
    ASSERT_TRUE(s.run());
    // The harness is still alive, so the change must reach the file without waiting for it to be
    // destroyed.
    EXPECT_NE(contents(folders.settingsFile).find("play-next=false"), std::string::npos);
}

TEST(Remember, TheVolumeAndTheBrowsersFolderAreRememberedAcrossRuns) {
    const TempFolder home;
    // A nested folder with a space in its name, so the path must come through the settings file
    // whole.
    const fs::path chosen = home.folder("films/by year");
    const StateFolders folders = GuiHarness::foldersIn(home.path());
    {
        GuiHarness h(folders);
        ASSERT_TRUE(h.ready());
        LoopScript s(h);
        s.then("change both", [&] {
            EXPECT_FLOAT_EQ(h.core.volume(), 1.0f) << "the default";
            h.core.setVolume(0.35f);
            h.gui().fileBrowser().openFolder(chosen);
        });
        s.waitTurns(3);
        ASSERT_TRUE(s.run());
    }
    GuiHarness h(folders);
    ASSERT_TRUE(h.ready());
    LoopScript s(h);
    s.waitTurns(3);
    ASSERT_TRUE(s.run());
    // The volume goes through text and back, and must return as the same float to within the few
    // rounding steps EXPECT_FLOAT_EQ allows.
    EXPECT_FLOAT_EQ(h.core.volume(), 0.35f);
    EXPECT_EQ(h.gui().fileBrowser().currentFolder(), chosen);

    // A remembered folder that has gone since leaves the start-up folder.
    fs::remove_all(chosen);
    GuiHarness again(folders);
    ASSERT_TRUE(again.ready());
    LoopScript t(again);
    t.waitTurns(3);
    ASSERT_TRUE(t.run());
    EXPECT_NE(again.gui().fileBrowser().currentFolder(), chosen);
    EXPECT_EQ(again.gui().error(), "");
}

namespace {
// Lets a player run without a display or sound device. The last two keep GSettings in memory and
// the accessibility bridge from starting, which also matters because a test below counts the lines
// on standard error.
const std::vector<std::string> headless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                           "MESA_SHADER_CACHE_DISABLE=true", "GSETTINGS_BACKEND=memory",
                                           "NO_AT_BRIDGE=1"};
std::vector<std::string> withHome(const fs::path& home, std::vector<std::string> more = {}) {
    std::vector<std::string> environment = headless;
    // Empty XDG variables are ignored, so the files go under the temporary home.
    environment.push_back("HOME=" + home.string());
    // Empty counts as unset, so the defaults apply: .config and .local/state under HOME, the
    // places where the tests below put and look for their files.
    environment.push_back("XDG_CONFIG_HOME=");
    environment.push_back("XDG_STATE_HOME=");
    for (std::string& m : more) environment.push_back(std::move(m));
    return environment;
}
}  // namespace

TEST(Remember, TheProgramReadsABadSettingsFileAsTheDefaultsWithOneLineAndReplacesIt) {
    struct Case {
        const char* what;
        // A std::string and not a char pointer, because two cases contain NUL bytes. They pass
        // their length, 16 and 22 bytes; without it the text would end at the first NUL, after 8
        // and 19.
        std::string content;
    };
    const Case cases[] = {
        {"empty", ""},
        {"truncated", "[player]\nvolume=0.5\n[brow"},
        {"binary", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
        {"a huge line", "[player]\nvolume=" + std::string(StateFile::maximumLineBytes * 2, '9') + "\n"},
        {"NUL bytes", std::string("[player]\nvolume=0.4\0\0\n", 22)},
        {"a value out of range", "[player]\nvolume=7\nplay-next=maybe\n"},
        {"a path with a newline where a value belongs", "[browser]\nfolder=/tmp/a\n/etc\n"},
    };
    // Declared before the children so that it is destroyed after them: no home folder disappears
    // under a player that is still running.
    std::vector<std::unique_ptr<TempFolder>> homes;
    std::vector<std::unique_ptr<KelvoraChild>> children;
    for (const Case& c : cases) {
        homes.push_back(std::make_unique<TempFolder>());
        TempFolder::write(homes.back()->path() / ".config/kelvora/settings.ini", c.content);
        // Started together: each one waits for its window anyway.
        children.push_back(std::make_unique<KelvoraChild>(std::vector<std::string>{}, withHome(homes.back()->path())));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const process::Result r = children[i]->finish();
        EXPECT_EQ(r.exitCode, 0);
        const fs::path settings = homes[i]->path() / ".config/kelvora/settings.ini";
        const auto lines = process::lines(r.standardError);
        // And the line every player started without a session bus writes.
        ASSERT_EQ(lines.size(), 2u) << r.standardError;
        // rfind with position 0 tests for a prefix. The reason in the brackets differs from case
        // to case and is left open.
        EXPECT_EQ(lines[0].rfind("Failed to read " + settings.string() + " (", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], process::noSessionBusLine());
        // Replaced by a whole file of the defaults.
        StateDocument written;
        EXPECT_EQ(StateFile::parse(contents(settings), written), "");
        ASSERT_NE(written.find("player"), nullptr);
        // The truncated case has a complete volume=0.5 line before the cut, and still 1 is
        // expected: one bad line discards the whole file, not just itself.
        EXPECT_EQ(*written.find("player")->find("volume"), "1");
        EXPECT_EQ(*written.find("player")->find("play-next"), "false");
    }
}

TEST(Remember, AFolderThatCannotBeWrittenIsReportedOnceAndPlaybackGoesOn) {
    const TempFolder home;
    // No folder can be created below a plain file, whoever runs the test, whereas removed write
    // permission would not stop root.
    home.file(".config", 1);  // a plain file where the settings folder belongs
    home.file(".local/state", 1);
    KelvoraChild child({long_clip::path()}, withHome(home.path()));
    ASSERT_TRUE(child.waitForLine("PLAYING", 30));
    // Playback goes on for a while and then the player quits; however many saves fail in that
    // time, the counts below allow one line for each file.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const process::Result r = child.finish();
    EXPECT_EQ(r.exitCode, 0);
    const auto lines = process::lines(r.standardError);
    const auto count = [&](const std::string& start) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(count("Failed to save " + (home.path() / ".config/kelvora/settings.ini").string()), 1) << r.standardError;
    EXPECT_EQ(count("Failed to save " + (home.path() / ".local/state/kelvora/positions.ini").string()), 1)
        << r.standardError;
    // A settings path that leads through a plain file must count as having no file yet, not as a
    // file that cannot be read.
    EXPECT_EQ(count("Failed to read"), 0) << r.standardError;
}

// Two players, each in its own process, save their places in the same file every half second while the
// other plays, then quit together: neither loses the other's place. The players are the harness's, as
// programs of their own (KELVORA_TEST_PLAYER): the real program saves only every ten seconds.
TEST(Remember, TwoPlayersQuittingAtOnceBothKeepTheirPlaces) {
    // A few saves by each player while the other plays, in the two seconds they play together.
    constexpr double saveEvery = 0.5;
    constexpr auto together = std::chrono::seconds(2);
    // Where both start, from a place kept before: every save after it is worth keeping.
    constexpr double keptBefore = 30.0;
    const TempFolder home;
    const StateFolders folders = GuiHarness::foldersIn(home.path());
    const fs::path first = home.path() / "first.mp4", second = home.path() / "second.mp4";
    // The two copies have the same bytes, so their places stay apart only if the identity rests on
    // more than the content.
    fs::copy_file(long_clip::path(), first);
    fs::copy_file(long_clip::path(), second);
    // Both places are written before either player starts. A player that saved from an old copy of
    // the file would put the other's place back to 30, which the strict comparison at the end
    // catches.
    ASSERT_TRUE(StateFile(folders.positionsFile).update([&](StateDocument& document) {
        for (const fs::path& file : {first, second})
            resume_rule::record(document, *ResumeKeeper::identify(file.string()), keptBefore, long_clip::seconds, 1);
    }));
    // The arguments follow the order the test player's usage line gives. Both state files are
    // passed by path, so no temporary HOME is needed here.
    const auto player = [&](const fs::path& file) {
        return std::make_unique<KelvoraChild>(
            KELVORA_TEST_PLAYER,
            std::vector<std::string>{folders.settingsFile.string(), folders.positionsFile.string(),
                                     std::to_string(saveEvery), file.string()},
            headless, "");
    };
    const auto one = player(first), two = player(second);
    ASSERT_TRUE(one->waitForLine("PLAYING", 30));
    ASSERT_TRUE(two->waitForLine("PLAYING", 30));
    std::this_thread::sleep_for(together);
    // Both are asked to quit before either is waited for, so that their last saves fall close
    // together and compete for the file.
    one->requestQuit();
    two->requestQuit();
    const process::Result r1 = one->finish(), r2 = two->finish();
    EXPECT_EQ(r1.exitCode, 0) << r1.standardError;
    EXPECT_EQ(r2.exitCode, 0) << r2.standardError;
    StateDocument written;
    ASSERT_EQ(StateFile::parse(contents(folders.positionsFile), written), "") << contents(folders.positionsFile);
    for (const fs::path& file : {first, second}) {
        const auto identity = ResumeKeeper::identify(file.string());
        ASSERT_TRUE(identity);
        const std::optional<double> kept = resume_rule::find(written, *identity);
        ASSERT_TRUE(kept) << file << "\n" << contents(folders.positionsFile);
        EXPECT_GT(*kept, keptBefore) << file << " played on from its kept place, and that was lost";
    }
    // One group for each file: saving must update the existing entry and not add another.
    EXPECT_EQ(written.groups.size(), 2u);
}
