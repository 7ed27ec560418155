/*
 * Switches SDL to its disk driver through environment variables and reads the resulting raw file
 * back as samples.
 */
#include "support/DiskAudio.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

DiskAudio::DiskAudio(const std::string& name) : file(::testing::TempDir() + name) {
    // With an error code, removing a file that isn't there doesn't throw.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    quitAudio();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

DiskAudio::~DiskAudio() {
    quitAudio();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

size_t DiskAudio::written() const {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(file, ignored);
    // A stereo frame takes 4 bytes, so 4000 bytes are 1000 frames; a file not yet created counts
    // as 0.
    return ignored ? 0 : static_cast<size_t>(size / 4);
}

std::vector<int16_t> DiskAudio::left() const {
    std::ifstream in(file, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t pair[2];
    while (in.read(reinterpret_cast<char*>(pair), sizeof pair)) samples.push_back(pair[0]);
    return samples;
}

void DiskAudio::quitAudio() {
    // Each call drops one reference; the bound keeps the loop from running forever.
    for (int i = 0; i < 1000 && SDL_WasInit(SDL_INIT_AUDIO); ++i) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
