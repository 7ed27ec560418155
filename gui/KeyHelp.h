#pragma once

// The list of every key (KeyBindings), over the middle of the window while it is open; ? opens and closes
// it, Escape closes it.
//
// Threads: main thread only.
class KeyHelp {
public:
    void toggle() { open = !open; }
    void close() { open = false; }
    bool isOpen() const { return open; }
    // Draws the list over the window's middle when open, in the Dear ImGui frame being built.
    void draw();

private:
    bool open = false;
};
