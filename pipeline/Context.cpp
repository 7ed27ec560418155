#include "pipeline/Context.h"

#include <SDL.h>

#include <string>
#include <utility>

#include "common/Diagnostics.h"
#include "common/PlayerState.h"
#include "pipeline/InputLocation.h"

extern "C" {
#include <libavformat/avformat.h>
}

Context::Context(const std::atomic<int32_t>& playerState, AudioFill audioFill)
    : state(playerState), fill(std::move(audioFill)) {}

Context::~Context() { close(); }

int Context::initialize(const std::string& path) {
    close();  // nothing of an earlier file survives
    interruptRequested_.store(false);
    streamed_ = input_location::isUrl(path);

    formatContext_ = avformat_alloc_context();
    if (!formatContext_) {
        diagnostics::writeLine("No se pudo alocar contexto");
        return -1;
    }
    formatContext_->interrupt_callback.callback = &Context::interruptRequested;
    formatContext_->interrupt_callback.opaque = this;
    // On failure avformat_open_input frees the context and nulls the pointer.
    AVDictionary* options = input_location::openDictionary(path);
    const int opened = avformat_open_input(&formatContext_, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        char reason[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(opened, reason, sizeof(reason));
        // The reason on a line of its own, before the line that scripts and tests look for.
        diagnostics::writeLine(std::string("Motivo: ") + reason);
        diagnostics::writeLine("No se pudo abrir archivo (ffmpeg)");
        close();
        return -1;
    }

    std::lock_guard<std::mutex> lock(outputMutex);
    outputPaused = true;
    // Each open asks again, so a device that has appeared since the last one is used.
    if (!openDevice()) {
        audioOutput_ = AudioOutput{};
        audioOutput_.freq = deviceRate;
        audioOutput_.format = AUDIO_S16LSB;
        audioOutput_.channels = deviceChannels;
        audioOutput_.silence = 0;
        audioOutput_.samples = deviceBufferFrames;
        audioOutput_.size = static_cast<uint32_t>(size_t{deviceBufferFrames} * deviceChannels * sizeof(int16_t));
        diagnostics::writeLine("Sin dispositivo de audio: reproducción en silencio.");
        openSilence(true);
    }
    return 0;
}

bool Context::openDevice() {
    // SDL_Init leaves the audio subsystem out when its driver cannot start; it is tried again here.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        diagnostics::writeLine(std::string("Failed to open audio: ") + SDL_GetError());
        return false;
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
        return false;
    }
    audioOutput_.deviceId = static_cast<int32_t>(id);
    audioOutput_.freq = obtained.freq;
    audioOutput_.format = obtained.format;
    audioOutput_.channels = obtained.channels;
    audioOutput_.silence = obtained.silence;
    audioOutput_.samples = obtained.samples;
    audioOutput_.size = obtained.size;
    audioDevicePresent.store(true);
    diagnostics::writeLine("Audio abierto: " + std::to_string(obtained.freq) + " Hz, " +
                           std::to_string(static_cast<int>(obtained.channels)) + " canales.");
    return true;
}

void Context::openSilence(bool pausing) {
    const int frames = audioOutput_.samples;
    const int frameBytes = frames > 0 ? static_cast<int>(audioOutput_.size / static_cast<uint32_t>(frames)) : 0;
    silent.open(audioOutput_.freq, frames, frameBytes,
                [this](uint8_t* stream, int length) { audioCallback(this, stream, length); });
    silent.pause(pausing);
}

void Context::pauseOutput(bool pausing) {
    std::lock_guard<std::mutex> lock(outputMutex);
    outputPaused = pausing;
    if (audioOutput_.deviceId > 0)
        SDL_PauseAudioDevice(static_cast<SDL_AudioDeviceID>(audioOutput_.deviceId), pausing ? 1 : 0);
    else if (silent.isOpen()) silent.pause(pausing);
}

void Context::lockOutput() {
    outputMutex.lock();
    if (audioOutput_.deviceId > 0) SDL_LockAudioDevice(static_cast<SDL_AudioDeviceID>(audioOutput_.deviceId));
    else silent.lock();
}

void Context::unlockOutput() {
    if (audioOutput_.deviceId > 0) SDL_UnlockAudioDevice(static_cast<SDL_AudioDeviceID>(audioOutput_.deviceId));
    else silent.unlock();
    outputMutex.unlock();
}

bool Context::deviceRemoved(uint32_t id) {
    std::lock_guard<std::mutex> lock(outputMutex);
    if (audioOutput_.deviceId <= 0 || static_cast<uint32_t>(audioOutput_.deviceId) != id) return false;
    // Closing waits for a callback that is running; the format stays, so the audio player and the
    // decoder carry on unchanged and the silence takes over from the last sample handed over.
    SDL_CloseAudioDevice(static_cast<SDL_AudioDeviceID>(id));
    audioOutput_.deviceId = -1;
    audioDevicePresent.store(false);
    diagnostics::writeLine("Sin dispositivo de audio: reproducción en silencio.");
    openSilence(outputPaused);
    return true;
}

bool Context::deviceAdded() {
    std::lock_guard<std::mutex> lock(outputMutex);
    if (!formatContext_ || !silent.isOpen()) return false;
    const AudioOutput playing = audioOutput_;
    if (!openDevice()) {
        audioOutput_ = playing;
        return false;
    }
    // The player and the decoder work in the format the silence played; a device that differs (it
    // cannot, as no change is allowed when opening) would need both set up again.
    if (audioOutput_.freq != playing.freq || audioOutput_.format != playing.format ||
        audioOutput_.channels != playing.channels) {
        SDL_CloseAudioDevice(static_cast<SDL_AudioDeviceID>(audioOutput_.deviceId));
        audioOutput_ = playing;
        audioDevicePresent.store(false);
        return false;
    }
    silent.close();  // joined: no silent fill runs once the device may start
    if (!outputPaused) SDL_PauseAudioDevice(static_cast<SDL_AudioDeviceID>(audioOutput_.deviceId), 0);
    return true;
}

int Context::close() {
    std::lock_guard<std::mutex> lock(outputMutex);
    // The device goes first: its callback must not outlive the things it reads.
    silent.close();
    audioDevicePresent.store(false);
    outputPaused = true;
    if (audioOutput_.deviceId > 0) {
        SDL_CloseAudioDevice(static_cast<SDL_AudioDeviceID>(audioOutput_.deviceId));
        audioOutput_.deviceId = -1;
    }
    if (formatContext_) avformat_close_input(&formatContext_);
    streamed_ = false;
    audioOutput_ = AudioOutput{};
    return 0;
}

void Context::audioCallback(void* userdata, uint8_t* stream, int len) {
    auto* context = static_cast<Context*>(userdata);
    if (context && len > 0) context->bytesTaken_.fetch_add(len, std::memory_order_relaxed);
    if (context && context->fill) {
        context->fill(stream, len);
        return;
    }
    if (stream && len > 0) SDL_memset(stream, 0, static_cast<size_t>(len));
}

int Context::interruptRequested(void* opaque) {
    const auto* context = static_cast<const Context*>(opaque);
    return context && (context->interruptRequested_.load() || context->state.load() == Quit) ? 1 : 0;
}
