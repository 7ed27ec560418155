/*
 * Checks the table that turns key presses and typed characters into commands. The first test walks
 * the raw rows, looking for duplicates and for key text that disagrees with the bindings. The
 * second looks commands up by key and by character, then goes the other way, from a command to the
 * hint shown in the menu. Changing a row can therefore break a lookup and a hint together.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "gui/KeyBindings.h"

namespace {

using Kind = Command::Kind;

// Every key sends one thing: a key bound twice would do whichever row comes first and silently lose the
// other, and a hint in the menu would name the wrong key.
TEST(KeyBindings, NoKeyIsBoundTwiceAndEveryRowThatNamesKeysBindsThem) {
    // Both sets live outside the row loop, so a duplicate is caught across rows as well as within
    // one.
    std::set<SDL_Keycode> keys;
    std::set<char> characters;
    for (const KeyBindings::Row& row : KeyBindings::rows()) {
        EXPECT_FALSE(row.keys.empty());
        EXPECT_FALSE(row.description.empty()) << row.keys;
        for (const KeyBindings::Binding& binding : row.bindings) {
            // Comparing the two flags for inequality is an exclusive or: a binding with both a key
            // and a character fails, and so does one with neither.
            EXPECT_NE(binding.key != SDLK_UNKNOWN, binding.typed != 0) << row.keys << ": a key or a character";
            if (binding.key != SDLK_UNKNOWN) {
                EXPECT_TRUE(keys.insert(binding.key).second) << row.keys;
            }
            if (binding.typed != 0) {
                EXPECT_TRUE(characters.insert(binding.typed).second) << row.keys;
            }
            // The name has to occur somewhere in the row's text. A row may list several keys, so a
            // substring is enough.
            EXPECT_NE(row.keys.find(binding.name), std::string::npos)
                << "the list shows " << row.keys << " but the key is " << binding.name;
        }
    }
}

TEST(KeyBindings, KeysAndCharactersSendTheirCommands) {
    const std::pair<SDL_Keycode, Command> named[] = {
        {SDLK_SPACE, Command::of(Kind::TogglePlayPause)},   {SDLK_LEFT, Command::of(Kind::SeekBy, -5.0)},
        {SDLK_RIGHT, Command::of(Kind::SeekBy, 5.0)},       {SDLK_PAGEDOWN, Command::of(Kind::NextFile)},
        {SDLK_PAGEUP, Command::of(Kind::PreviousFile)},     {SDLK_HOME, Command::of(Kind::StartOver)},
        {SDLK_l, Command::of(Kind::TogglePlayNext)},        {SDLK_F11, Command::of(Kind::ToggleFullscreen)},
        {SDLK_BACKSPACE, Command::of(Kind::SetSpeed, 1.0)}, {SDLK_ESCAPE, Command::of(Kind::Escape)},
    };
    for (const auto& [key, command] : named) {
        const std::optional<Command> sent = KeyBindings::forKey(key);
        // This check is fatal because dereferencing an empty optional on the next line would be
        // undefined.
        ASSERT_TRUE(sent.has_value()) << SDL_GetKeyName(key);
        EXPECT_EQ(*sent, command) << SDL_GetKeyName(key);
    }
    // Case matters here: j cycles the subtitles by 1 and J by -1.
    const std::pair<char, Command> typed[] = {
        {'f', Command::of(Kind::ToggleFullscreen)},  {'#', Command::of(Kind::NextAudioTrack)},
        {'[', Command::of(Kind::ChangeSpeed, -1)},   {']', Command::of(Kind::ChangeSpeed, 1)},
        {'.', Command::of(Kind::StepFrame, 1)},      {',', Command::of(Kind::StepFrame, -1)},
        {'>', Command::of(Kind::NextFile)},          {'<', Command::of(Kind::PreviousFile)},
        {'j', Command::of(Kind::CycleSubtitles, 1)}, {'J', Command::of(Kind::CycleSubtitles, -1)},
        {'?', Command::of(Kind::ToggleKeyList)},     {'s', Command::of(Kind::SaveScreenshot)},
        {'@', Command::of(Kind::NextChapter)},       {'!', Command::of(Kind::PreviousChapter)},
    };
    for (const auto& [c, command] : typed) {
        const std::optional<Command> sent = KeyBindings::forCharacter(c);
        ASSERT_TRUE(sent.has_value()) << c;
        EXPECT_EQ(*sent, command) << c;
    }
    EXPECT_FALSE(KeyBindings::forCharacter('q').has_value());
    EXPECT_FALSE(KeyBindings::forKey(SDLK_F1).has_value());
    // The menu's hints come from the same table.
    EXPECT_STREQ(KeyBindings::shortcutFor(Command::of(Kind::ToggleMute)), "m");
    EXPECT_STREQ(KeyBindings::shortcutFor(Command::of(Kind::ChangeVolume, 1)), "Up");
    // A command without a key gives an empty string; EXPECT_STREQ would fail on a null pointer.
    EXPECT_STREQ(KeyBindings::shortcutFor(Command::of(Kind::SelectAudioTrack, 1)), "");
}

}  // namespace
