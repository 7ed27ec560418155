#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Damaged and misleading media files for robustness tests, made from good clips by plain byte edits.
// Every edit is deterministic (fixed seeds), so a failure can be reproduced from the same source clip.
namespace hostile {

std::vector<uint8_t> readAll(const std::filesystem::path& path);
// Writes `bytes` to `path`, replacing it; false when the file cannot be written.
bool writeAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// The first `fraction` (0..1) of `source`'s bytes, written to `target`.
bool truncatedCopy(const std::filesystem::path& source, const std::filesystem::path& target, double fraction);
// `source` with `count` bytes from `offset` replaced by pseudo-random bytes drawn from `seed`.
bool scrambledCopy(const std::filesystem::path& source, const std::filesystem::path& target, size_t offset,
                   size_t count, uint32_t seed);

// A 4:2:0 YUV4MPEG2 stream whose header claims `width` x `height` pixels, followed by one frame marker
// and a few kilobytes of picture data (far less than such a frame needs).
bool writeY4mClaiming(const std::filesystem::path& target, int width, int height);
// An IVF file (`source`) with the frame size in its file header replaced.
bool ivfClaiming(const std::filesystem::path& source, const std::filesystem::path& target, uint16_t width,
                 uint16_t height);
// An AVI file (`source`) whose main header and video format record claim `width` x `height`.
bool aviClaiming(const std::filesystem::path& source, const std::filesystem::path& target, int32_t width,
                 int32_t height);

// An MPEG transport stream (`source`) whose packets of the stream `pid` carry timestamps only in every
// `keepEvery`-th PES header: the others have their PTS/DTS flags cleared (the stamp bytes stay, as
// padding the header length skips).
bool tsWithSparseTimestamps(const std::filesystem::path& source, const std::filesystem::path& target, int pid,
                            int keepEvery);

}  // namespace hostile
