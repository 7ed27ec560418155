#include "gui/MouseFeed.h"

void MouseFeed::moved(float x, float y) {
    latestX = x;
    latestY = y;
    latestInside = true;
}

void MouseFeed::button(int index, bool pressed, float x, float y) {
    if (index < 0 || index > 2) return;
    changes.push_back({index, pressed, x, y});
    moved(x, y);
}

void MouseFeed::left() { latestInside = false; }

MouseFeed::State MouseFeed::nextFrame() {
    bool changed[3] = {false, false, false};
    bool tookChange = false;
    while (!changes.empty() && !changed[changes.front().index]) {
        const Change c = changes.front();
        changes.pop_front();
        changed[c.index] = true;
        shown.down[c.index] = c.pressed;
        // A click is seen where it happened, even if the pointer moved on within the same frame.
        shown.x = c.x;
        shown.y = c.y;
        shown.inside = true;
        tookChange = true;
    }
    if (!tookChange) {
        shown.x = latestX;
        shown.y = latestY;
        shown.inside = latestInside;
    }
    return shown;
}
