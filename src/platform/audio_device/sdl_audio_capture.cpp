/*
 * Serves the capture interface from SDL: it lists devices by name, opens one paused, starts its
 * packets and closes it. The handle is SDL's own device id, so Start and Close hand it straight
 * back to SDL. SDL counts the starts of its audio subsystem; a successful Open keeps one, which
 * Close gives back. Callers reach the back end through one replaceable pointer that is never null.
 */
#include <SDL2/SDL.h>

#include "platform/audio_device/audio_capture.h"

namespace {

class SdlCaptureBackend final : public AudioCaptureBackend {
public:
    std::vector<std::string> DeviceNames() override {
        std::vector<std::string> names;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
        const int count = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 1);
            // A device SDL cannot name is left out, so a place in this list need not equal SDL's
            // index.
            if (name != nullptr) names.emplace_back(name);
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return names;
    }

    uint32_t Open(const char* name, const AudioCaptureFormat& wanted, AudioCaptureFn fn, void* user,
                  AudioCaptureFormat* obtained, std::string* error) override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (error != nullptr) *error = SDL_GetError();
            return 0;
        }
        SDL_AudioSpec want{};
        want.freq = wanted.frequency;
        // isFloat wins over bits: a float request with bits 16 still asks for 32-bit float
        // samples.
        want.format = wanted.isFloat ? AUDIO_F32SYS : wanted.bits == 16 ? AUDIO_S16SYS : AUDIO_U8;
        want.channels = static_cast<Uint8>(wanted.channels);
        want.samples = 1024;
        want.callback = reinterpret_cast<SDL_AudioCallback>(fn);
        want.userdata = user;
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 1, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
        if (device == 0) {
            if (error != nullptr) *error = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return 0;
        }
        if (obtained != nullptr) {
            obtained->frequency = have.freq;
            obtained->channels = have.channels;
            obtained->bits = SDL_AUDIO_BITSIZE(have.format);
            obtained->isFloat = SDL_AUDIO_ISFLOAT(have.format) != 0;
        }
        return device;
    }

    void Start(uint32_t handle) override { SDL_PauseAudioDevice(handle, 0); }

    void Close(uint32_t handle) override {
        // 0 is the answer of a failed Open, which holds no subsystem count to give back.
        if (handle == 0) return;
        SDL_CloseAudioDevice(handle);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

SdlCaptureBackend g_sdl;
AudioCaptureBackend* g_backend = &g_sdl;

}  // namespace

AudioCaptureBackend& AudioCapture_Backend() {
    return *g_backend;
}

AudioCaptureBackend* AudioCapture_SetBackend(AudioCaptureBackend* backend) {
    AudioCaptureBackend* previous = g_backend;
    g_backend = backend != nullptr ? backend : &g_sdl;
    return previous;
}
