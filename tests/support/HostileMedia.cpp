/*
 * Makes broken media files by loading a source clip whole, changing or cutting bytes in memory and
 * writing the result to the target. The edits for IVF, AVI and transport streams locate their
 * fields by fixed offsets or by searching for a tag, and return false before writing when the
 * expected structure is not found. writeY4mClaiming needs no source and builds its file from a
 * text header and filler.
 */
#include "support/HostileMedia.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace hostile {
namespace {

// Low byte first: 640 (0x0280) is stored as 80 02. The caller must make sure that both bytes lie
// inside the vector.
void putLe16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    // Going through unsigned keeps the bit pattern of a negative size, so -1 is stored as FF FF FF
    // FF.
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

// Offset of the first occurrence of `tag` at or after `from`, or npos.
size_t find(const std::vector<uint8_t>& bytes, const std::string& tag, size_t from = 0) {
    if (from >= bytes.size()) return std::string::npos;
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), tag.begin(), tag.end());
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

}  // namespace

// A file that cannot be opened gives an empty vector, just like an empty file; the callers take
// that as a failed source.
std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeAll(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool truncatedCopy(const std::filesystem::path& source, const std::filesystem::path& target, double fraction) {
    std::vector<uint8_t> bytes = readAll(source);
    if (bytes.empty()) return false;
    // The product is rounded down: half of 1001 bytes keeps 500. A fraction of 0 writes an empty
    // target, which still counts as success.
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * std::clamp(fraction, 0.0, 1.0)));
    return writeAll(target, bytes);
}

bool scrambledCopy(const std::filesystem::path& source, const std::filesystem::path& target, size_t offset,
                   size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes = readAll(source);
    if (offset >= bytes.size()) return false;
    // The C++ standard fixes this generator's output, so a seed gives the same bytes with any
    // standard library, which distributions do not promise.
    std::mt19937 random(seed);
    // A range reaching past the end is cut: offset 90 and count 50 in a 100-byte file change bytes
    // 90 to 99.
    const size_t end = std::min(bytes.size(), offset + count);
    for (size_t i = offset; i < end; ++i) bytes[i] = static_cast<uint8_t>(random() & 0xFF);
    return writeAll(target, bytes);
}

bool writeY4mClaiming(const std::filesystem::path& target, int width, int height) {
    const std::string header =
        "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F25:1 Ip A1:1 C420jpeg\nFRAME\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    // A 640 x 480 frame in 4:2:0 takes 460,800 bytes, so a reader that believes the header runs
    // out of data after 8,192.
    bytes.resize(bytes.size() + 8192, 0x80);
    return writeAll(target, bytes);
}

bool ivfClaiming(const std::filesystem::path& source, const std::filesystem::path& target, uint16_t width,
                 uint16_t height) {
    std::vector<uint8_t> bytes = readAll(source);
    // The signature must stand at the very start, and the 32 bytes of the file header guarantee
    // that the size fields at 12 and 14 exist.
    if (bytes.size() < 32 || find(bytes, "DKIF") != 0) return false;
    putLe16(bytes, 12, width);
    putLe16(bytes, 14, height);
    return writeAll(target, bytes);
}

bool aviClaiming(const std::filesystem::path& source, const std::filesystem::path& target, int32_t width,
                 int32_t height) {
    std::vector<uint8_t> bytes = readAll(source);
    // The main header: "avih", its size, then seven 32-bit fields before dwWidth and dwHeight.
    const size_t avih = find(bytes, "avih");
    // The video stream's format record follows its "vids" stream header: "strf", size, biSize, biWidth,
    // biHeight.
    const size_t vids = find(bytes, "vids");
    // Searching from "vids" onward skips the format record of an audio stream listed earlier.
    const size_t strf = vids == std::string::npos ? std::string::npos : find(bytes, "strf", vids);
    if (avih == std::string::npos || strf == std::string::npos || strf + 20 > bytes.size()) return false;
    // Tag and size take 8 bytes and the fields before the width 32, so the width is at avih + 40
    // and the height at avih + 44.
    putLe32(bytes, avih + 8 + 32, width);
    putLe32(bytes, avih + 8 + 36, height);
    // Tag, size and biSize take 4 bytes each, which puts biWidth at strf + 12.
    putLe32(bytes, strf + 12, width);
    putLe32(bytes, strf + 16, height);
    return writeAll(target, bytes);
}

bool tsWithSparseTimestamps(const std::filesystem::path& source, const std::filesystem::path& target, int pid,
                            int keepEvery) {
    constexpr size_t packetSize = 188;
    std::vector<uint8_t> bytes = readAll(source);
    // Only a whole number of packets is accepted, and a keepEvery of 0 would divide by zero in the
    // loop.
    if (bytes.empty() || bytes.size() % packetSize != 0 || keepEvery <= 0) return false;
    int pesCount = 0;
    for (size_t at = 0; at + packetSize <= bytes.size(); at += packetSize) {
        const uint8_t* packet = &bytes[at];
        const bool payloadStart = packet[1] & 0x40;
        // The pid has 13 bits: header bytes 0x41 0x00 mean payload start set and pid 256.
        const int packetPid = ((packet[1] & 0x1F) << 8) | packet[2];
        if (packet[0] != 0x47 || !payloadStart || packetPid != pid) continue;
        size_t payload = 4;
        // The field's length byte does not count itself: a length of 7 moves the payload from 4 to
        // 12.
        if (packet[3] & 0x20) payload += 1 + packet[4];  // adaptation field
        // Requiring 9 bytes keeps the flags byte at payload + 7 inside this packet.
        if (payload + 9 > packetSize || packet[payload] != 0 || packet[payload + 1] != 0 || packet[payload + 2] != 1)
            continue;
        // Counting from 0 leaves the first header stamped: with keepEvery 3, headers 0, 3 and 6
        // keep their timestamps.
        if (pesCount++ % keepEvery != 0) bytes[at + payload + 7] &= 0x3F;  // PTS_DTS_flags := none
    }
    return pesCount > 0 && writeAll(target, bytes);
}

}  // namespace hostile
