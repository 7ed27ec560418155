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
    // Each button takes its own oldest change; later changes of the same button wait for later frames.
    for (auto it = changes.begin(); it != changes.end();) {
        if (changed[it->index]) {
            ++it;
            continue;
        }
        changed[it->index] = true;
        shown.down[it->index] = it->pressed;
        // A click is seen where it happened, even if the pointer moved on within the same frame.
        shown.x = it->x;
        shown.y = it->y;
        shown.inside = true;
        tookChange = true;
        it = changes.erase(it);
    }
    if (!tookChange) {
        shown.x = latestX;
        shown.y = latestY;
        shown.inside = latestInside;
    }
    return shown;
}
