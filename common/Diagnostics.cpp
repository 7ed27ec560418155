#include "common/Diagnostics.h"

#include <cstdio>
#include <string>

namespace diagnostics {

void writeLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    // The C stream, which std::cerr also writes through (it is synchronised with stdio) and FFmpeg's log
    // uses: fwrite holds the stream's lock for the whole line.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace diagnostics
