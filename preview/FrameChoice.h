#pragma once

#include <optional>
#include <vector>

// Which decoded picture answers a preview request for time `target`, judged one picture at a time in
// decoding order. Free of FFmpeg so the rule can be checked on plain lists of times.
//
// The answer is the first picture from `targetSlack` before the target onwards. When none comes (the
// file ends, or `frameBudget` pictures were looked at first) the closest picture seen stands in, the
// earliest one on a tie. Pictures without a time, or that could not be converted, only use up budget.
//
// Threads: a value object, used by one thread at a time.
class FrameChoice {
public:
    // A picture starting at most this much before the target already answers it: at 20 or more pictures
    // a second it is the one on screen at the target or its neighbour, and stopping there saves decoding.
    static constexpr double targetSlack = 0.05;  // seconds
    // Pictures decoded from the key frame on before the closest one so far stands in: ten seconds at
    // 30 pictures a second, so a file with sparse key frames cannot hold the worker for long.
    static constexpr int frameBudget = 300;

    enum class Verdict {
        Answer,  // this picture is the answer: stop decoding
        Best,    // the closest so far: keep it, decode on
        Worse,   // no use: drop it, decode on
    };

    explicit FrameChoice(double targetTime) : target(targetTime) {}

    // A converted picture at `pts` seconds.
    Verdict offer(double pts);
    // A picture without a time or that could not be converted.
    void offerUnusable() { ++examined; }

    bool exhausted() const { return examined >= frameBudget; }
    bool haveBest() const { return haveBest_; }
    int examinedCount() const { return examined; }

private:
    double target;
    bool haveBest_ = false;
    double bestDistance = 0.0;
    int examined = 0;
};

// The index in `times` (decoding order; no value = a picture without a time) of the picture that
// FrameChoice picks for `target`, or -1 when none qualifies.
int chooseFrame(const std::vector<std::optional<double>>& times, double target);
