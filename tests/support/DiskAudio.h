#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// For its lifetime, players started in this test program play into SDL's disk audio driver, which writes
// what the device is handed to a file in the test's temporary folder (signed 16-bit stereo at the device's
// rate), so a test can check what was heard. Every Core start holds a reference to SDL's audio subsystem:
// all are let go, before and after, so the next start picks the driver asked for.
class DiskAudio {
public:
    explicit DiskAudio(const std::string& name);
    ~DiskAudio();
    DiskAudio(const DiskAudio&) = delete;
    DiskAudio& operator=(const DiskAudio&) = delete;

    const std::string& path() const { return file; }
    // Sample frames written so far.
    size_t written() const;
    // The left channel of everything written.
    std::vector<int16_t> left() const;

private:
    static void quitAudio();
    std::string file;
};
