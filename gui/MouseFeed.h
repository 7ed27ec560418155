#pragma once

#include <deque>

// Turns the mouse events the main loop receives into the per-frame pointer state Dear ImGui expects.
// A press and a release that arrive within one frame are spread over two frames, so a quick click is
// never lost (the platform backend only polls the global state and would miss it).
//
// Threads: main thread only.
class MouseFeed {
public:
    struct State {
        float x = -1.0f, y = -1.0f;
        bool inside = false;
        bool down[3] = {false, false, false};
    };

    void moved(float x, float y);
    void button(int index, bool pressed, float x, float y);  // index 0 left, 1 right, 2 middle
    void left();                                             // the pointer left the window

    // The state to show for the next frame: each button changes at most once a frame.
    State nextFrame();
    // Presses or releases not yet shown: each needs a frame of its own.
    bool hasPendingChanges() const { return !changes.empty(); }

private:
    struct Change {
        int index;
        bool pressed;
        float x, y;
    };
    State shown;  // what the last frame saw
    float latestX = -1.0f, latestY = -1.0f;
    bool latestInside = false;
    std::deque<Change> changes;
};
