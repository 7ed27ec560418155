#pragma once

// The session's tuning numbers, each with why it is what it is.
namespace session_tuning {

// "Resumed at ..." stays longer than an action's message: it offers a key to press, which takes a moment
// to read and decide.
constexpr double resumeMessageSeconds = 3.0;

}  // namespace session_tuning
