// libFuzzer entry: every input is played as a media file through the playback pipeline, presentation and
// the preview decoder, for a bounded number of main-loop turns (see FuzzCase).

#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

#include "support/FuzzCase.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Headless, as the tests run: SDL's offscreen video and dummy audio, no Mesa shader cache on disk.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    setenv("GSETTINGS_BACKEND", "memory", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
    // FFmpeg complains at length about broken input; at this rate the messages cost more than the work.
    if (!std::getenv("KELVORA_FUZZ_VERBOSE")) av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runFuzzCase(data, size);
    return 0;
}
