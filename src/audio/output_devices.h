// The mixer's output devices: the base record every device shares, the null device that keeps time
// by the clock (with a manual mode in which a test runs the passes itself), and the system output
// device, which mixes each block the sound system asks for on the system's audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/mixer_al.h"
#include "platform/audio_device/audio_output.h"
#include "platform/os/os_thread.h"

constexpr int kMixerSpeakerCount = 9;   // speaker ids 0 to 8
constexpr int kMixerPanningRows = 512;  // horizontal directions of the panning table

// The base of every device. Every operation of the base does nothing (available samples: 0).
struct ALCdevice_struct {
    ALCdevice_struct() = default;
    virtual ~ALCdevice_struct() = default;
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    virtual void Open(const char* name);
    virtual void Pause();
    virtual void Resume();
    virtual void StartMixing();
    virtual void StopMixing();
    // Capture devices.
    virtual void OpenCapture(int32_t rate, int32_t bufferSamples);
    virtual void CloseCapture();
    virtual void StartCapture();
    virtual void StopCapture();
    virtual int32_t ReadSamples(void* destination, int32_t samples);
    virtual int32_t AvailableSamples();

    int32_t format = AL_FORMAT_STEREO16;
    int32_t frequency = 48000;
    int32_t updateSize = 1600;  // frames per block of the null device
    int32_t mask = 1;           // sources play when their listener mask shares a bit with it
    int32_t channelCount = 2;
    int32_t speakerMap[kMixerSpeakerCount] = {};
    float panning[kMixerPanningRows][kMixerSpeakerCount] = {};
};

// The silent device. Its thread ("ALCdevice_null thread") mixes a block of update size frames
// whenever the clock says one is due, and throws the sound away. In manual mode no thread starts:
// the owner calls MixBlock.
struct ALCdevice_null : ALCdevice_struct {
    explicit ALCdevice_null(bool manual = false) : manual(manual) {}
    ~ALCdevice_null() override;

    void StartMixing() override;
    void StopMixing() override;

    // Manual mode: one mixing pass of `frames` frames and the advance after it; returns the block
    // (frames x channels samples in the device's format), valid until the next call.
    const void* MixBlock(int32_t frames);
    // Frames mixed so far, by the thread or by MixBlock.
    int64_t FramesMixed() const { return framesMixed.load(std::memory_order_relaxed); }

    const bool manual;
    Thread thread;  // with its own "TermMutex" guarding the stop flag
    void* mixBuffer = nullptr;
    int64_t mixBufferBytes = 0;
    std::atomic<int64_t> framesMixed{0};
    int64_t startMicros = 0;  // clock reading when mixing started; the thread counts blocks from it
};

// The system's default output through the platform layer. Open takes the system's mix format
// (rate and channel count; samples are 32-bit float); each pull of the system's audio thread runs
// one mixing pass and the advance for exactly the frames asked, once mixing has started.
struct ALCdevice_system : ALCdevice_struct {
    ALCdevice_system() = default;
    ~ALCdevice_system() override;

    void Open(const char* name) override;
    void Pause() override;
    void Resume() override;
    void StartMixing() override;
    void StopMixing() override;

    AudioOutputStream stream;
    std::atomic<bool> mixing{false};
};

class RingBuffer;

// A capture device over the platform's capture layer. OpenCapture opens the named device for 16 kHz
// mono float, taking whatever format the device offers instead; every packet the system delivers
// is converted to 16 kHz mono 16-bit samples and written to the ring (silence while not
// capturing), from which the audio tick reads.
struct ALCdevice_capture : ALCdevice_struct {
    explicit ALCdevice_capture(const char* name);
    ~ALCdevice_capture() override;  // closes the device, then frees the ring

    void OpenCapture(int32_t rate, int32_t bufferSamples) override;
    void CloseCapture() override;
    void StartCapture() override;
    void StopCapture() override;
    int32_t ReadSamples(void* destination, int32_t samples) override;
    int32_t AvailableSamples() override;
    bool IsOpen() const { return handle != 0; }
    // One packet as delivered (the system's capture thread).
    void TakePacket(const uint8_t* data, int32_t bytes);

    std::string name;
    uint32_t handle = 0;
    RingBuffer* ring = nullptr;
    int32_t captureRate = 16000;
    int32_t captureChannels = 0;
    int32_t bitsPerSample = 0;
    bool isFloat = false;
    bool unhandledLogged = false;
    std::atomic<bool> capturing{false};
};

// The AL format of a system mix format: channel count and sample kind (float, or 8- or 16-bit
// integers). Counts without a speaker layout take the mono format of the kind.
int32_t Mixer_FormatForMixFormat(int32_t channels, bool isFloat, int32_t bits);

// The device the open sequence tries first; when its open fails, a threaded null device takes
// over. The default makes an ALCdevice_system; tests install a manual null device.
using MixerDeviceFactory = ALCdevice_struct* (*)();
MixerDeviceFactory MixerDevice_SetFactory(MixerDeviceFactory factory);
ALCdevice_struct* MixerDevice_MakeFirst();
