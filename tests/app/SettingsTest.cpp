/*
 * Checks that settings survive the trip between a document of named groups holding text entries
 * and a Settings value, and that the paths of two state files follow the environment. Reading goes
 * through fromDocument, which returns a usable value and reports trouble in a string; writing goes
 * through writeTo, which updates a document that may already hold other entries. Documents and
 * environments are built in memory, so each row states its whole input.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include "app/StateFolders.h"

namespace {
StateDocument document(std::vector<StateGroup> groups) { return StateDocument{std::move(groups)}; }
}  // namespace

TEST(Settings, ValuesThatCannotBeUsedFallBackToTheirDefaultsAndSaySo) {
    struct Case {
        StateDocument in;
        float volume;
        bool muted;
        bool playNext;
        std::string folder;
        bool problem;
    };
    // An out-of-range volume is dropped, not clamped: "-0.1" gives the default 1.0, where clamping
    // would give 0. "0,5" must fail as a whole instead of being read as 0 up to the comma.
    const Case cases[] = {
        {document({}), 1.0f, false, false, "", false},
        {document(
             {{"player", {{"volume", "0.35"}, {"play-next", "true"}}}, {"browser", {{"folder", "/m/My%20Films"}}}}),
         0.35f, false, true, "/m/My Films", false},
        {document({{"player", {{"volume", "loud"}}}}), 1.0f, false, false, "", true},
        {document({{"player", {{"volume", "1.5"}}}}), 1.0f, false, false, "", true},
        {document({{"player", {{"volume", "-0.1"}}}}), 1.0f, false, false, "", true},
        {document({{"player", {{"volume", "nan"}}}}), 1.0f, false, false, "", true},
        {document({{"player", {{"volume", "0,5"}}}}), 1.0f, false, false, "", true},
        {document({{"player", {{"play-next", "yes"}}}}), 1.0f, false, false, "", true},
        {document({{"browser", {{"folder", "relative/folder"}}}}), 1.0f, false, false, "", true},
        {document({{"browser", {{"folder", "/m/%00"}}}}), 1.0f, false, false, "", true},
        {document({{"player", {{"volume", "0.4"}, {"mute", "true"}}}}), 0.4f, true, false, "", false},
        {document({{"player", {{"mute", "sometimes"}}}}), 1.0f, false, false, "", true},
        // One bad value does not cost the good ones.
        {document({{"player", {{"volume", "0.5"}, {"play-next", "1"}}}}), 0.5f, false, false, "", true},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a message from one bad document cannot make the next row look
        // faulty.
        std::string problem;
        const Settings s = Settings::fromDocument(c.in, problem);
        EXPECT_FLOAT_EQ(s.volume, c.volume);
        EXPECT_EQ(s.muted, c.muted);
        EXPECT_EQ(s.playNextWhenEnded, c.playNext);
        EXPECT_EQ(s.folder.string(), c.folder);
        // Only the presence of a message is compared; its wording may change freely and is printed
        // when the check fails.
        EXPECT_EQ(!problem.empty(), c.problem) << problem;
    }
}

TEST(Settings, WritingKeepsWhatAnotherVersionWroteAndReadsBackTheSame) {
    StateDocument d = document({{"player", {{"volume", "0.2"}, {"balance", "left"}}}, {"window", {{"width", "1280"}}}});
    Settings s;
    s.volume = 0.65f;
    s.muted = true;
    s.playNextWhenEnded = true;
    // The byte E9 alone is not valid UTF-8, so the folder has to survive as raw bytes. The space
    // after it also ends the hex escape.
    s.folder = "/m/caf\xE9 [old]";
    s.writeTo(d);
    // Stops the test here on a null group, since the lines below dereference it.
    ASSERT_NE(d.find("player"), nullptr);
    EXPECT_EQ(*d.find("player")->find("balance"), "left");
    EXPECT_EQ(*d.find("window")->find("width"), "1280");
    // The float nearest 0.65 is about 0.64999998, yet the stored text must be the short form,
    // replacing the earlier "0.2".
    EXPECT_EQ(*d.find("player")->find("volume"), "0.65");
    std::string problem;
    const Settings back = Settings::fromDocument(d, problem);
    EXPECT_EQ(problem, "");
    EXPECT_FLOAT_EQ(back.volume, 0.65f);
    EXPECT_TRUE(back.muted);
    EXPECT_TRUE(back.playNextWhenEnded);
    EXPECT_EQ(back.folder, s.folder);
}

TEST(StateFolders, FollowTheXdgVariablesElseTheHomeFolder) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string settings, positions;
    };
    // The two paths are settled separately: with only XDG_CONFIG_HOME set, the settings path is
    // complete while the positions path stays empty.
    const Case cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.config/kelvora/settings.ini", "/home/u/.local/state/kelvora/positions.ini"},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}},
         "/c/kelvora/settings.ini",
         "/s/kelvora/positions.ini"},
        // Empty and relative values are ignored, as the XDG rules say.
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}, {"XDG_STATE_HOME", "state"}},
         "/home/u/.config/kelvora/settings.ini",
         "/home/u/.local/state/kelvora/positions.ini"},
        {{{"XDG_CONFIG_HOME", "/c"}}, "/c/kelvora/settings.ini", ""},
        {{{"HOME", "relative"}}, "", ""},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        const StateFolders f =
            StateFolders::fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
                const auto it = c.environment.find(name);
                // Keeps an unset variable apart from one set to an empty string, which reaches the
                // code as "".
                if (it == c.environment.end()) return std::nullopt;
                return it->second;
            });
        EXPECT_EQ(f.settingsFile.string(), c.settings);
        EXPECT_EQ(f.positionsFile.string(), c.positions);
    }
}
