#pragma once

#include <SDL_keycode.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Command.h"

// The player's keys and mouse actions: what each key sends, and the rows of the key list (?) in the order
// it shows them. The one table the key handler, the key list and the picture's menu (its shortcut hints)
// are drawn from, so a new key needs a row here and nothing else.
//
// Threads: immutable once built; any thread.
class KeyBindings {
public:
    // One key and what it sends: a named key (Space, F11, PageDown), or a typed character, which is what
    // counts for keys whose place differs between keyboard layouts ('#', '[', '<').
    struct Binding {
        SDL_Keycode key = SDLK_UNKNOWN;
        char typed = 0;
        const char* name = "";  // as a menu shows it: "Up", "m"
        Command command;
    };
    struct Row {
        std::string keys;               // as the user reads them: "f, F11", "[ / ]"
        std::string description;        // what they do
        std::vector<Binding> bindings;  // none for a mouse action
    };

    static const std::vector<Row>& rows();
    // What a named key or a typed character sends, if anything.
    static std::optional<Command> forKey(SDL_Keycode key);
    static std::optional<Command> forCharacter(char typed);
    // The first key that sends `command`, for a menu's hint; empty when none does.
    static const char* shortcutFor(const Command& command);
};
