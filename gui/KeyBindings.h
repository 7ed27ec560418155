#pragma once

#include <string>
#include <vector>

// The player's keys and mouse actions with what they do, in the order the key list (?) shows them: the
// one table that list is drawn from, so a new key needs a row here and nothing else in the list.
//
// Threads: immutable once built; any thread.
class KeyBindings {
public:
    struct Row {
        std::string keys;         // as the user reads them: "f, F11", "[ / ]"
        std::string description;  // what they do
    };

    static const std::vector<Row>& rows();
};
