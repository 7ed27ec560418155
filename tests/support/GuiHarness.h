#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Session.h"
#include "app/StateFolders.h"
#include "core/Core.h"
#include "desktop/MprisBridge.h"
#include "gui/Gui.h"
#include "support/TempFolder.h"

// Runs the real interface loop headless (SDL's offscreen video driver) for a test: a step function is
// called at the start of every loop turn to inject input, and the rendered pixels of every frame can be
// read back before they are presented.
class GuiHarness {
public:
    // Brings the Core up as the program entry does (SDL, shared state, the 960 x 540 window). What the
    // player remembers goes to empty folders of the harness's own, so every test starts from the
    // defaults; or to `folders`, for a test of what is remembered, with the place in the file playing
    // saved every `resumeSaveInterval` seconds.
    GuiHarness();
    explicit GuiHarness(const StateFolders& folders, double resumeSaveInterval = ResumeKeeper::defaultSaveInterval);
    ~GuiHarness();

    bool ready() const { return ready_; }
    // Settings and positions files inside `folder`.
    static StateFolders foldersIn(const std::filesystem::path& folder) {
        return {folder / "config" / "kelvora" / "settings.ini", folder / "state" / "kelvora" / "positions.ini"};
    }
    Core core;
    Gui& gui() { return *gui_; }
    // The on-screen message's text, empty while none shows.
    std::string shownMessage();
    // The middle of the picture's area in the window (960 x 540 unless a test chose another size).
    static constexpr int pictureX = 623, pictureY = 189;
    Session& session() { return *session_; }
    // Puts the player on the session bus through `service`, as the program does; before run.
    void offerMpris(MprisService& service);

    // How the turns of run follow each other. Paced: every turn draws a frame and the next follows
    // turnPauseMs later (the loop is woken each turn), so a test can count turns as frames. AsTheLoopDecides:
    // the loop sleeps and draws as it would for a user, and a turn is one wake-up.
    enum class Turns { Paced, AsTheLoopDecides };
    // Pause between paced turns: the old loop's pace, which the tests' turn limits were chosen for.
    static constexpr Uint32 turnPauseMs = 8;

    // Runs Gui::run; `step(turn)` is called before the events of every turn and returns false to quit.
    // A turn limit guards against a loop that never ends. Returns what run returned.
    int run(const std::function<bool(int turn)>& step, int maxTurns = 2000, Turns turns = Turns::Paced);

    // Input, queued as SDL events for the next turn.
    void key(SDL_Keycode key, bool repeat = false);
    // Only the press (`down`) or only the release, for keys the interface reads as held across a frame.
    void keyEvent(SDL_Keycode key, bool down);
    void mouseMove(int x, int y);
    void mouseButton(int x, int y, bool down, int clicks = 1, Uint8 button = SDL_BUTTON_LEFT);
    void click(int x, int y, int clicks = 1, Uint8 button = SDL_BUTTON_LEFT);
    // A typed character, as SDL reports text typed on any keyboard layout ("#", "?", "[").
    void text(const char* typed);
    // The wheel turned `steps` notches (positive away from the user) with the pointer at x, y.
    void wheel(int x, int y, int steps);
    void resize(int width, int height);
    // Files dropped on the window as SDL reports a drop from the desktop: drop begin, one event per file,
    // drop complete; or, `framed` false, the lone file events older drivers send.
    void drop(const std::vector<std::filesystem::path>& paths, bool framed = true);
    // The middle of the `row`-th item of the `level`-th open popup (0: a menu, 1: its open submenu), as the
    // last frame laid it out; menus are one row per item, separators add `separators` rows' spacing.
    static std::optional<SDL_Point> menuItem(int level, int row, int separators = 0);

    // Pixels of the most recent frame (RGBA bytes), captured before it was presented.
    struct Pixel {
        uint8_t r, g, b, a;
        bool operator==(const Pixel&) const = default;
    };
    Pixel pixel(int x, int y) const;
    int frameWidth() const { return width; }
    int frameHeight() const { return height; }
    int framesCaptured() const { return captured; }

private:
    void bringUp(const StateFolders& folders, double resumeSaveInterval);
    void capture();

    TempFolder remembered;
    bool ready_ = false;
    std::unique_ptr<Session> session_;
    std::unique_ptr<MprisBridge> mpris_;
    std::unique_ptr<Gui> gui_;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, captured = 0;
};
