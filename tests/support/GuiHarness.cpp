/*
 * Runs the interface loop under a test's control. bringUp starts the Core, then builds the session
 * and the Gui on top of it; run then installs the test's step function as a loop hook and enters
 * Gui::run. The input helpers fill in SDL events by hand and push them onto SDL's queue, where the
 * loop finds them beside real input. capture, another hook, copies the drawn frame into pixels,
 * which pixel reads until a later frame replaces it. A failed bring-up leaves session_ and gui_
 * null, so a test has to check ready before using them.
 */
#include "support/GuiHarness.h"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {
// The session and the MPRIS bridge both get this clock, so their times can be compared. It counts
// from SDL's start and is not the time of day.
double secondsNow() { return static_cast<double>(SDL_GetTicks64()) / 1000.0; }
}  // namespace

GuiHarness::GuiHarness() { bringUp(foldersIn(remembered.path()), ResumeKeeper::defaultSaveInterval); }

GuiHarness::GuiHarness(const StateFolders& folders, double resumeSaveInterval) { bringUp(folders, resumeSaveInterval); }

void GuiHarness::bringUp(const StateFolders& folders, double resumeSaveInterval) {
    // The chain stops at the first failure, so the shared state and the player are not set up on a
    // Core that failed to initialize.
    ready_ = core.initialize() == 0 && core.sync().initialize() == 0 && core.vplayer().initialize() == 0;
    if (!ready_) {
        ADD_FAILURE() << "the Core could not be brought up: " << SDL_GetError();
        return;
    }
    session_ = std::make_unique<Session>(core, folders, secondsNow, resumeSaveInterval);
    gui_ = std::make_unique<Gui>(core, core.vplayer(), *session_, Platform::instance());
    gui_->setLoopHooks({nullptr, [this] { capture(); }, nullptr});
    // Drop what SDL queued while the window appeared, so each test starts from a quiet queue.
    SDL_PumpEvents();
    // A flush only removes what has already reached SDL's queue, which is why the pump comes
    // first.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

GuiHarness::~GuiHarness() {
    // Users go before what they use: the Gui refers to the session and perhaps the bridge, and the
    // bridge refers to the session. The Core is a member, so it outlives all three and can be
    // stopped last.
    gui_.reset();
    mpris_.reset();
    session_.reset();
    core.stop();
}

void GuiHarness::offerMpris(MprisService& service) {
    mpris_ = std::make_unique<MprisBridge>(core, *session_, service, secondsNow);
    gui_->offerMpris(*mpris_);
}

int GuiHarness::run(const std::function<bool(int turn)>& step, int maxTurns, Turns turns) {
    int turn = 0;
    gui_->setLoopHooks({[&] {
                            // With maxTurns 3, step sees turns 0, 1 and 2; a fourth call of this
                            // hook records a failure and asks the loop to quit instead of hanging
                            // the test.
                            if (turn >= maxTurns) {
                                ADD_FAILURE() << "the interface loop ran past " << maxTurns << " turns";
                                gui_->requestQuit();
                            } else if (!step(turn)) {
                                gui_->requestQuit();
                            }
                            ++turn;
                        },
                        [this] { capture(); },
                        [this, turns] {
                            if (turns != Turns::Paced) return;
                            SDL_Delay(turnPauseMs);
                            // The wake makes the next turn follow even when nothing has happened;
                            // otherwise a loop with no input could sleep and step would not be
                            // called.
                            gui_->wake();
                        }});
    const int result = gui_->run();
    // The hooks of this run hold references to step, maxTurns and turn, which end with this call,
    // so they are replaced before returning.
    gui_->setLoopHooks({nullptr, [this] { capture(); }, nullptr});
    return result;
}

namespace {
SDL_Event keyboardEvent(SDL_Window* window, SDL_Keycode keycode, bool down, bool repeat) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = keycode;
    // The scancode is looked up from the keycode in the current layout, so both fields name the
    // same key.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
    e.key.windowID = SDL_GetWindowID(window);
    return e;
}
}  // namespace

void GuiHarness::key(SDL_Keycode keycode, bool repeat) {
    SDL_Event press = keyboardEvent(core.vplayer().window(), keycode, true, repeat);
    // SDL copies the event into its queue, so a local is enough. Press and release are queued back
    // to back; keyEvent is for a key that must stay down over several turns.
    SDL_PushEvent(&press);
    SDL_Event release = keyboardEvent(core.vplayer().window(), keycode, false, repeat);
    SDL_PushEvent(&release);
}

void GuiHarness::keyEvent(SDL_Keycode keycode, bool down) {
    SDL_Event e = keyboardEvent(core.vplayer().window(), keycode, down, false);
    SDL_PushEvent(&e);
}

void GuiHarness::mouseMove(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(core.vplayer().window());
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

void GuiHarness::mouseButton(int x, int y, bool down, int clicks, Uint8 button) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(core.vplayer().window());
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // SDL does not count clicks for pushed events, so a double click exists only if the caller
    // passes 2 here.
    e.button.clicks = static_cast<Uint8>(clicks);
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void GuiHarness::click(int x, int y, int clicks, Uint8 button) {
    // The motion goes first so that the pointer is already at the target when the press is
    // handled.
    mouseMove(x, y);
    mouseButton(x, y, true, clicks, button);
    mouseButton(x, y, false, clicks, button);
}

void GuiHarness::text(const char* typed) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(core.vplayer().window());
    // The event holds a fixed 32-byte buffer, so longer text is cut to 31 bytes and stays
    // terminated.
    SDL_strlcpy(e.text.text, typed, sizeof e.text.text);
    SDL_PushEvent(&e);
}

void GuiHarness::wheel(int x, int y, int steps) {
    mouseMove(x, y);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(core.vplayer().window());
    e.wheel.y = steps;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    SDL_PushEvent(&e);
}

void GuiHarness::resize(int w, int h) { SDL_SetWindowSize(core.vplayer().window(), w, h); }

void GuiHarness::drop(const std::vector<std::filesystem::path>& paths, bool framed) {
    SDL_Event e{};
    if (framed) {
        e.type = SDL_DROPBEGIN;
        SDL_PushEvent(&e);
    }
    for (const std::filesystem::path& path : paths) {
        e = SDL_Event{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path.c_str());  // the loop frees it, as it does SDL's own
        // A full queue (65,535 events) refuses it, as it refuses SDL's own events of a huge drop.
        if (SDL_PushEvent(&e) != 1) SDL_free(e.drop.file);
    }
    if (framed) {
        e = SDL_Event{};
        e.type = SDL_DROPCOMPLETE;
        SDL_PushEvent(&e);
    }
}

std::optional<SDL_Point> GuiHarness::menuItem(int level, int row, int separators) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (level >= g.OpenPopupStack.Size || !g.OpenPopupStack[level].Window) return std::nullopt;
    const ImGuiWindow* w = g.OpenPopupStack[level].Window;
    const ImGuiStyle& style = g.Style;
    const float rowHeight = g.FontSize + style.ItemSpacing.y;
    // Steps down from the popup's top to the middle of the row's text. With the window at y 100,
    // padding 8, font size 16 and spacing 4, row 2 after one separator gives 100 + 8 + 40 + 4 + 8
    // = 160.
    const float y = w->Pos.y + style.WindowPadding.y + rowHeight * static_cast<float>(row) +
                    static_cast<float>(separators) * style.ItemSpacing.y + g.FontSize / 2;
    return SDL_Point{static_cast<int>(w->Pos.x + w->Size.x / 2), static_cast<int>(y)};
}

void GuiHarness::capture() {
    SDL_Renderer* renderer = core.vplayer().renderer();
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) return;
    pixels.resize(static_cast<size_t>(w) * h * 4);
    // RGBA32 means the bytes lie in the order r, g, b, a on any machine, as pixel expects. The
    // read must come before presenting, after which the back buffer's contents are undefined.
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), w * 4) != 0) return;
    width = w;
    height = h;
    ++captured;
}

GuiHarness::Pixel GuiHarness::pixel(int x, int y) const {
    // Width and height are 0 until the first successful capture, so before that any position gives
    // the all-zero pixel.
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    // Rows are packed without gaps: in a frame 960 wide, pixel (10, 2) starts at byte (2 * 960 +
    // 10) * 4 = 7720.
    const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::string GuiHarness::shownMessage() { return gui_->onScreenMessage().text().value_or(""); }
