#include "support/FuzzCase.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {
// The seconds the seek bar would point at for `fraction` of the file; files of unknown duration have no
// seek bar, so a nominal 10 s stands in.
double pointedTime(Core& core, double fraction) {
    const AVFormatContext* fc = core.context().formatContext();
    const double duration = fc && fc->duration > 0 ? static_cast<double>(fc->duration) / 1000000.0 : 10.0;
    return duration * fraction;
}
}  // namespace

FuzzCase::FuzzCase() {
    // The same bring-up as the program entry: SDL and FFmpeg, the shared state, the window.
    ready_ = core.initialize() == 0 && core.sync().initialize() == 0 && core.vplayer().initialize() == 0;
    if (!ready_) return;
    // One more reference to the GL library, never given back: closing the window would otherwise unload
    // the driver, and LeakSanitizer's check at exit then finds the driver's own allocations orphaned in
    // an unknown module, where no suppression can name them.
    SDL_GL_LoadLibrary(nullptr);
    seekWorker = std::make_unique<SeekWorker>([this](double t, bool) { return core.seek(t); },
                                              [this] { core.setState(Playing); });
    seekWorker->start();

    static std::atomic<int> counter{0};
    std::error_code error;
    folder =
        fs::temp_directory_path(error) / ("kelvora-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    input = folder / fileName;
    ready_ = !error;
}

FuzzCase::~FuzzCase() {
    if (seekWorker) seekWorker->quit();
    core.stop();
    removeFiles();
}

void FuzzCase::removeFiles() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
}

bool FuzzCase::writeInput(const uint8_t* data, size_t size) {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return static_cast<bool>(out);
}

void FuzzCase::present(Outcome& outcome) {
    // As the main loop: no presentation while a scrub preview is on screen and playback is paused.
    if (previewShown && core.state().load() != Playing) return;
    if (core.vplayer().presentFrame() > 0) {
        ++outcome.picturesShown;
        previewShown = false;
    }
}

FuzzCase::Outcome FuzzCase::run(const uint8_t* data, size_t size) {
    Outcome outcome;
    if (!ready_ || !writeInput(data, size)) return outcome;
    core.vplayer().forgetPictures();
    previewShown = false;

    // What the interface does for each control, in the order a user might: open paused, play, scrub the
    // seek bar and release it, skip forward and back.
    auto showPreview = [&](double t) {
        if (core.showReadyPreview(t, 1.0) == 0) {
            previewShown = true;
            ++outcome.picturesShown;
        }
    };
    auto skip = [&](double seconds) {
        const bool resume = core.state().load() == Playing || seekWorker->isResumeWanted();
        core.setState(Paused);
        seekWorker->requestSeek(core.sync().masterClock() + seconds, resume);
    };
    for (int turn = 0; turn < turns; ++turn) {
        switch (turn) {
        case 0:
            outcome.opened = core.open(input.string(), false) == 0;
            outcome.hasVideo = outcome.opened && core.demuxer().hasVideo();
            if (outcome.opened && core.showPreviewAt(0) == 0) {
                previewShown = true;
                ++outcome.picturesShown;
            }
            break;
        case 1:
            if (core.isMediaLoaded()) core.setState(Playing);
            break;
        case 3: core.requestPreview(0.5); break;
        case 6: showPreview(0.5); break;
        case 8:  // the seek bar pressed: playback pauses, previews follow the pointer
            if (core.isMediaLoaded()) {
                core.setState(Paused);
                core.requestPreview(pointedTime(core, 0.25));
                showPreview(pointedTime(core, 0.25));
            }
            break;
        case 9:
        case 10:
        case 11:
            if (core.isMediaLoaded()) {
                core.requestPreview(pointedTime(core, 0.25 + 0.15 * (turn - 8)));
                showPreview(pointedTime(core, 0.25 + 0.15 * (turn - 8)));
            }
            break;
        case 12:  // ...and released: a seek, then playback resumes
            if (core.isMediaLoaded()) seekWorker->requestSeek(pointedTime(core, 0.7), true);
            break;
        case 15:
            if (core.isMediaLoaded()) skip(5.0);
            break;
        case 17:
            core.requestPreview(1e9);  // far past any end
            break;
        case 19:
            if (core.isMediaLoaded()) skip(-5.0);
            break;
        default: break;
        }
        if (turn < 8 || turn > 12) present(outcome);
        if (const int freq = core.context().audioOutput().freq; freq > 0)
            outcome.peakQueuedSeconds =
                std::max(outcome.peakQueuedSeconds, static_cast<double>(core.aplayer().queuedSamples()) / freq);
        SDL_Delay(8);
        outcome.turnsRun = turn + 1;
    }

    // As the Stop button: pending seeks are dropped and a running one is waited for before stopping.
    seekWorker->cancelSeeks();
    seekWorker->waitSeekIdle();
    core.stop();
    outcome.stateAfter = core.state().load();
    outcome.loadedAfter = core.isMediaLoaded();
    return outcome;
}

FuzzCase::Outcome runFuzzCase(const uint8_t* data, size_t size) {
    static FuzzCase* fuzzCase = new FuzzCase;
    static const struct RemoveAtExit {
        ~RemoveAtExit() { fuzzCase->removeFiles(); }
    } removeAtExit;
    return fuzzCase->run(data, size);
}
