#include "pipeline/Context.h"

#include <SDL.h>

#include <string>
#include <utility>

#include "common/Diagnostics.h"
#include "common/PlayerState.h"

extern "C" {
#include <libavformat/avformat.h>
}

Context::Context(const std::atomic<int32_t>& playerState, AudioFill audioFill)
    : state(playerState), fill(std::move(audioFill)) {}

Context::~Context() { close(); }

int Context::initialize(const std::string& path) {
    close();  // nothing of an earlier file survives

    formatContext_ = avformat_alloc_context();
    if (!formatContext_) {
        diagnostics::writeLine("No se pudo alocar contexto");
        return -1;
    }
    formatContext_->interrupt_callback.callback = &Context::interruptRequested;
    formatContext_->interrupt_callback.opaque = this;
    // On failure avformat_open_input frees the context and nulls the pointer.
    if (avformat_open_input(&formatContext_, path.c_str(), nullptr, nullptr) < 0) {
        diagnostics::writeLine("No se pudo abrir archivo (ffmpeg)");
        close();
        return -1;
    }

    SDL_AudioSpec desired;
    SDL_AudioSpec obtained;
    SDL_memset(&desired, 0, sizeof(desired));
    SDL_memset(&obtained, 0, sizeof(obtained));
    desired.freq = deviceRate;
    desired.format = AUDIO_S16LSB;
    desired.channels = deviceChannels;
    desired.samples = deviceBufferFrames;
    desired.callback = &Context::audioCallback;
    desired.userdata = this;
    // No changes allowed: SDL converts to the hardware format itself, so what we get is what we asked for.
    // The device starts paused; the audio player unpauses it when playback starts.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (id == 0) {
        diagnostics::writeLine(std::string("Failed to open audio: ") + SDL_GetError());
        close();
        return -1;
    }
    audioOutput_.deviceId = static_cast<int32_t>(id);
    audioOutput_.freq = obtained.freq;
    audioOutput_.format = obtained.format;
    audioOutput_.channels = obtained.channels;
    audioOutput_.silence = obtained.silence;
    audioOutput_.samples = obtained.samples;
    audioOutput_.size = obtained.size;
    diagnostics::writeLine("Audio abierto: " + std::to_string(obtained.freq) + " Hz, " +
                           std::to_string(static_cast<int>(obtained.channels)) + " canales.");
    return 0;
}

int Context::close() {
    // The device goes first: its callback must not outlive the things it reads.
    if (audioOutput_.deviceId > 0) {
        SDL_CloseAudioDevice(static_cast<SDL_AudioDeviceID>(audioOutput_.deviceId));
        audioOutput_.deviceId = -1;
    }
    if (formatContext_) avformat_close_input(&formatContext_);
    audioOutput_ = AudioOutput{};
    return 0;
}

void Context::audioCallback(void* userdata, uint8_t* stream, int len) {
    auto* context = static_cast<Context*>(userdata);
    if (context && context->fill) {
        context->fill(stream, len);
        return;
    }
    if (stream && len > 0) SDL_memset(stream, 0, static_cast<size_t>(len));
}

int Context::interruptRequested(void* opaque) {
    const auto* context = static_cast<const Context*>(opaque);
    return context && context->state.load() == Quit ? 1 : 0;
}
