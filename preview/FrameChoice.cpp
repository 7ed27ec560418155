/*
 * Judges pictures by their distance from a target time, one by one, and applies the same judgement
 * to a plain list of times until one answers or the budget is spent.
 */
#include "preview/FrameChoice.h"

#include <cmath>

FrameChoice::Verdict FrameChoice::offer(double pts) {
    const double distance = std::fabs(pts - target);
    // Strictly closer only, so the earliest of equally close pictures stays.
    const bool better = !haveBest_ || distance < bestDistance;
    if (better) {
        haveBest_ = true;
        bestDistance = distance;
    }
    // An answer returns before the count and so uses no budget: for target 10.0 a picture at 9.96
    // answers, while one at 9.90 is counted and decoding goes on.
    if (pts >= target - targetSlack) return Verdict::Answer;
    ++examined;
    return better ? Verdict::Best : Verdict::Worse;
}

int chooseFrame(const std::vector<std::optional<double>>& times, double target) {
    FrameChoice choice(target);
    int best = -1;
    for (size_t i = 0; i < times.size() && !choice.exhausted(); ++i) {
        if (!times[i]) {
            choice.offerUnusable();
            continue;
        }
        switch (choice.offer(*times[i])) {
        case FrameChoice::Verdict::Answer: return static_cast<int>(i);
        case FrameChoice::Verdict::Best: best = static_cast<int>(i); break;
        case FrameChoice::Verdict::Worse: break;
        }
    }
    return best;
}
