#pragma once

#include <functional>
#include <optional>
#include <string>

// The short message the video area shows after an action ("Muted", "Subtitles off", "Resumed at ..."),
// as mpv's and VLC's on-screen display do: one line at a time, a new one replaces the old, and it goes
// away by itself. Only the timing lives here, free of SDL and Dear ImGui; VideoArea draws the text.
//
// Threads: main thread only.
class OnScreenMessage {
public:
    // `now` gives seconds on a steady clock (tests pass their own).
    explicit OnScreenMessage(std::function<double()> now);

    // Shows `text` for `seconds` from now, replacing whatever was shown.
    void show(std::string text, double seconds);
    void show(std::string text);  // for the usual time
    void clear();

    // The text to draw now, or nothing once it has expired.
    std::optional<std::string> text() const;
    // Seconds until the text goes away, so the waiting loop wakes to remove it; nothing if none is shown.
    std::optional<double> changeIn() const;

private:
    std::function<double()> clock;
    std::string message;
    double until = 0.0;  // clock time at which the message expires
};
