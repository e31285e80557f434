/*
 * Plays sound through SDL's default output device, with the caller's pull function as SDL's
 * callback. Open settles the format, Resume and Pause switch the pulls, and Close tears down. A
 * nonzero m_device stands for both an open device and one held count on SDL's audio subsystem.
 */
#include <SDL2/SDL.h>

#include "platform/audio_device/audio_output.h"

namespace {

SDL_AudioFormat SdlFormat(AudioSampleType type) {
    switch (type) {
        case AudioSampleType::U8:
            return AUDIO_U8;
        case AudioSampleType::S16:
            return AUDIO_S16SYS;
        case AudioSampleType::F32:
            break;
    }
    return AUDIO_F32SYS;
}

bool UsableChannelCount(int channels) {
    return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 7 || channels == 8;
}

}  // namespace

bool AudioOutputStream::Open(const AudioOutputFormat& wanted, AudioPullFn pull, void* user,
                             AudioOutputFormat* obtained, std::string* error) {
    // An open stream is closed first, so a failed reopen leaves it closed, not on its old device.
    Close();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error != nullptr) *error = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = wanted.frequency;
    want.format = SdlFormat(wanted.type);
    want.channels = static_cast<Uint8>(wanted.channels);
    want.samples = static_cast<Uint16>(wanted.blockFrames);
    want.callback = pull;
    want.userdata = user;
    SDL_AudioSpec have{};
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                   SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    // With 3 channels in have, for example, the device is reopened without leave to change the
    // count, so have.channels becomes the wanted count.
    if (m_device != 0 && !UsableChannelCount(have.channels)) {
        // A layout the mixer has no speaker set-up for: let the system convert from the wanted one.
        SDL_CloseAudioDevice(m_device);
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (m_device == 0) {
        if (error != nullptr) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    if (obtained != nullptr) {
        obtained->frequency = have.freq;
        obtained->channels = have.channels;
        // Neither open allows a format change, so SDL converts and the pull function writes the
        // wanted type.
        obtained->type = wanted.type;
        obtained->blockFrames = have.samples;
    }
    return true;
}

void AudioOutputStream::Pause() {
    if (m_device != 0) SDL_PauseAudioDevice(m_device, 1);
}

void AudioOutputStream::Resume() {
    if (m_device != 0) SDL_PauseAudioDevice(m_device, 0);
}

void AudioOutputStream::Close() {
    if (m_device == 0) return;
    SDL_CloseAudioDevice(m_device);
    // Clearing the handle makes a second Close, such as the destructor's, do nothing; otherwise
    // the subsystem would be released twice.
    m_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
