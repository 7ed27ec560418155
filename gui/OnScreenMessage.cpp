/*
 * Holds one message and the clock time at which it ends. No timer runs: text() and changeIn()
 * compare the clock with that time when asked, so an expired string stays stored until replaced or
 * cleared.
 */
#include "gui/OnScreenMessage.h"

#include <algorithm>
#include <utility>

#include "gui/InterfaceTuning.h"

OnScreenMessage::OnScreenMessage(std::function<double()> now) : clock(std::move(now)) {}

void OnScreenMessage::show(std::string text, double seconds) {
    message = std::move(text);
    // A negative duration counts as zero, which text() already treats as expired.
    until = clock() + std::max(0.0, seconds);
}

void OnScreenMessage::show(std::string text) { show(std::move(text), tuning::messageSeconds); }

void OnScreenMessage::clear() { message.clear(); }

std::optional<std::string> OnScreenMessage::text() const {
    if (message.empty() || clock() >= until) return std::nullopt;
    return message;
}

std::optional<double> OnScreenMessage::changeIn() const {
    if (message.empty()) return std::nullopt;
    const double left = until - clock();
    if (left <= 0.0) return std::nullopt;
    return left;
}
