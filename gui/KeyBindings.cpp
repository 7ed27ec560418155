/*
 * Keeps one table that ties keys and typed characters to commands, and answers lookups by scanning
 * it from the top. The same rows carry the wording that describes each shortcut, so a binding and
 * its description are edited together. A lookup returns the first match, which makes the order of
 * rows, and of bindings within a row, significant.
 */
#include "gui/KeyBindings.h"

#include "gui/InterfaceTuning.h"

namespace {
using Kind = Command::Kind;
// The typed character 0 marks a binding found by key code alone; forCharacter skips it.
KeyBindings::Binding named(SDL_Keycode key, const char* name, Kind kind, double value = 0.0) {
    return {key, 0, name, Command::of(kind, value)};
}
// SDLK_UNKNOWN keeps forKey from matching the binding, so the exact character counts: 'j' and 'J'
// carry opposite steps.
KeyBindings::Binding typed(char c, const char* name, Kind kind, double value = 0.0) {
    return {SDLK_UNKNOWN, c, name, Command::of(kind, value)};
}
}  // namespace

const std::vector<KeyBindings::Row>& KeyBindings::rows() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Rows without bindings, such as the double-click one, are text only and no lookup
    // returns them. The wording is literal: "5 s" does not follow tuning::skipSeconds, so the two
    // must be changed together.
    static const std::vector<Row> table{
        {"Space", "Play / pause", {named(SDLK_SPACE, "Space", Kind::TogglePlayPause)}},
        {"Left / Right",
         "Back / forward 5 s",
         {named(SDLK_LEFT, "Left", Kind::SeekBy, -tuning::skipSeconds),
          named(SDLK_RIGHT, "Right", Kind::SeekBy, tuning::skipSeconds)}},
        {"Up / Down, wheel over the picture",
         "Volume up / down 5 %",
         {named(SDLK_UP, "Up", Kind::ChangeVolume, 1), named(SDLK_DOWN, "Down", Kind::ChangeVolume, -1)}},
        {"m", "Mute / unmute", {typed('m', "m", Kind::ToggleMute)}},
        {"[ / ]", "Slower / faster", {typed('[', "[", Kind::ChangeSpeed, -1), typed(']', "]", Kind::ChangeSpeed, 1)}},
        {"Backspace", "Normal speed", {named(SDLK_BACKSPACE, "Backspace", Kind::SetSpeed, 1.0)}},
        {". / ,",
         "Next / previous picture (pauses)",
         {typed('.', ".", Kind::StepFrame, 1), typed(',', ",", Kind::StepFrame, -1)}},
        {"#", "Next audio track", {typed('#', "#", Kind::NextAudioTrack)}},
        {"j / J",
         "Next / previous subtitle track, then off",
         {typed('j', "j", Kind::CycleSubtitles, 1), typed('J', "J", Kind::CycleSubtitles, -1)}},
        {"v", "Hide / show subtitles", {typed('v', "v", Kind::ToggleSubtitles)}},
        // '<' and '>' are shifted keys on most layouts and their own key on others: the typed character
        // says which was meant.
        {"PageDown / PageUp, > / <",
         "Next / previous file (of the playlist while it plays)",
         {named(SDLK_PAGEDOWN, "PageDown", Kind::NextFile), named(SDLK_PAGEUP, "PageUp", Kind::PreviousFile),
          typed('>', ">", Kind::NextFile), typed('<', "<", Kind::PreviousFile)}},
        // mpv's keys, typed characters since their place differs between layouts.
        {"@ / !",
         "Next chapter / start of this or the previous one",
         {typed('@', "@", Kind::NextChapter), typed('!', "!", Kind::PreviousChapter)}},
        // Free in mpv's default keys and in the player's: r for repeat, z for shuffle (a mixing of cards).
        {"r", "Repeat the playlist: off, all, one", {typed('r', "r", Kind::CycleRepeat)}},
        {"z", "Shuffle the playlist", {typed('z', "z", Kind::ShufflePlaylist)}},
        {"Home", "Back to the start (forgets the kept place)", {named(SDLK_HOME, "Home", Kind::StartOver)}},
        {"L", "Play the next file when one ends", {named(SDLK_l, "L", Kind::TogglePlayNext)}},
        {"s", "Save the picture as PNG in Pictures", {typed('s', "s", Kind::SaveScreenshot)}},
        {"f, F11",
         "Fullscreen",
         {typed('f', "f", Kind::ToggleFullscreen), named(SDLK_F11, "F11", Kind::ToggleFullscreen)}},
        {"Double-click", "Picture only in the window", {}},
        {"Escape",
         "Close a menu or this list, leave fullscreen or picture only; else quit",
         {named(SDLK_ESCAPE, "Escape", Kind::Escape)}},
        {"Right-click on the picture", "Menu", {}},
        {"?", "This list", {typed('?', "?", Kind::ToggleKeyList)}},
    };
    return table;
}

// Takes the key code without modifiers, so Shift makes no difference to L. Typed bindings all hold
// SDLK_UNKNOWN; without the check for it, an unknown key would match the first of them, 'm', and
// toggle mute.
std::optional<Command> KeyBindings::forKey(SDL_Keycode key) {
    for (const Row& row : rows())
        for (const Binding& binding : row.bindings)
            if (binding.key != SDLK_UNKNOWN && binding.key == key) return binding.command;
    return std::nullopt;
}

// The zero check mirrors the one in forKey: without it, character 0 would match the first named
// binding, Space.
std::optional<Command> KeyBindings::forCharacter(char c) {
    for (const Row& row : rows())
        for (const Binding& binding : row.bindings)
            if (binding.typed != 0 && binding.typed == c) return binding.command;
    return std::nullopt;
}

// Searches the table in reverse, from command to name. Where several bindings share a command the
// earliest names it: ToggleFullscreen gives "f", not "F11", and NextFile gives "PageDown", not
// ">".
const char* KeyBindings::shortcutFor(const Command& command) {
    for (const Row& row : rows())
        for (const Binding& binding : row.bindings)
            if (binding.command == command) return binding.name;
    // Empty rather than null, so a caller can use the result as text without a check.
    return "";
}
