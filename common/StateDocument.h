#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// The contents of one of the player's small text files (settings, resume positions), as groups of keys
// and values in file order, free of the library that reads and writes them: the rules that fill and read
// a document are tested without touching a disk. Values are kept as the text they are written as.
//
// Threads: plain data; whoever holds a document owns it.
struct StateGroup {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;

    // The value of `key`, or null when the group has none.
    const std::string* find(std::string_view key) const {
        for (const auto& [k, v] : values)
            if (k == key) return &v;
        return nullptr;
    }
    void set(std::string_view key, std::string value) {
        for (auto& [k, v] : values)
            if (k == key) {
                v = std::move(value);
                return;
            }
        values.emplace_back(std::string(key), std::move(value));
    }
};

struct StateDocument {
    std::vector<StateGroup> groups;

    const StateGroup* find(std::string_view name) const {
        for (const StateGroup& g : groups)
            if (g.name == name) return &g;
        return nullptr;
    }
    // The group called `name`, added at the end when there is none.
    StateGroup& group(std::string_view name) {
        for (StateGroup& g : groups)
            if (g.name == name) return g;
        groups.push_back(StateGroup{std::string(name), {}});
        return groups.back();
    }

    // A path as a group name or a value: printable ASCII and well-formed UTF-8 characters as they are,
    // every other byte (controls, a newline, space, '%', '[', ']', bytes that are not UTF-8) as %XX, so
    // any path Linux allows survives the key-file format. unescapePath reverses it, or gives nothing for
    // text that escapePath cannot have made.
    static std::string escapePath(std::string_view path);
    static std::optional<std::string> unescapePath(std::string_view text);

    // Numbers in and out of the text without the locale's say: GTK switches the process to the user's
    // locale, where a decimal comma would make the file unreadable under another one. parseNumber gives
    // nothing unless the whole text is the number.
    template <typename T>
    static std::optional<T> parseNumber(const std::string* text) {
        if (!text || text->empty()) return std::nullopt;
        T value{};
        const char* end = text->data() + text->size();
        const auto [stop, error] = std::from_chars(text->data(), end, value);
        if (error != std::errc() || stop != end) return std::nullopt;
        return value;
    }
    template <typename T>
    static std::string numberText(T value) {
        char buffer[64];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return error == std::errc() ? std::string(buffer, end) : std::string("0");
    }
};
