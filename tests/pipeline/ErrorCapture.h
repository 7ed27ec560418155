#pragma once

#include <gtest/gtest.h>

#include <string>

// Captures the standard error stream from construction until text() is called. The destructor ends a
// capture that is still open, so a failed assertion cannot leave one behind for the next test (a second
// capture while one is open aborts the test program).
class ErrorCapture {
public:
    ErrorCapture() { testing::internal::CaptureStderr(); }
    ~ErrorCapture() {
        if (active) testing::internal::GetCapturedStderr();
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    std::string text() {
        if (!active) return "";
        active = false;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool active = true;
};
