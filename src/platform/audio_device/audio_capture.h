// Sound input as the engine's capture devices see it: the system's capture devices by name, and one
// open device that hands each packet of recorded frames to a callback on the system's audio thread.
// Engine code calls this interface and never SDL directly; tests install a back end of their own
// that feeds scripted packets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AudioCaptureFormat {
    int frequency = 16000;
    int channels = 1;
    int bits = 32;         // bits per sample
    bool isFloat = true;   // 32-bit float samples; else signed integers
};

// Receives one packet: bytes bytes of interleaved frames in the obtained format.
using AudioCaptureFn = void (*)(void* user, const uint8_t* data, int bytes);

class AudioCaptureBackend {
public:
    virtual ~AudioCaptureBackend() = default;
    // The names of the capture devices present now, in the system's order.
    virtual std::vector<std::string> DeviceNames() = 0;
    // Opens the named device, paused, for the wanted format; any format the device offers instead
    // is taken and reported in obtained. A handle above 0, or 0 with the reason in error.
    virtual uint32_t Open(const char* name, const AudioCaptureFormat& wanted, AudioCaptureFn fn, void* user,
                          AudioCaptureFormat* obtained, std::string* error) = 0;
    // Starts the packets of an open device.
    virtual void Start(uint32_t handle) = 0;
    // Stops the packets, waits for a callback in progress to end and closes the device.
    virtual void Close(uint32_t handle) = 0;
};

// The back end in use: the system's (SDL) unless a test installed another. Installing returns the
// previous one; null puts the system's back.
AudioCaptureBackend& AudioCapture_Backend();
AudioCaptureBackend* AudioCapture_SetBackend(AudioCaptureBackend* backend);
