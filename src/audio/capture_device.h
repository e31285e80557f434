// Recording from a capture device: the list of capture device names, the capture calls of the
// OpenAL-style interface and the conversion of every captured packet to 16 kHz mono signed 16-bit
// samples. The device itself (ALCdevice_capture) is in output_devices.h.
#pragma once

#include <cstdint>

struct ALCdevice_struct;

constexpr int32_t kCaptureListBytes = 1024;
constexpr int32_t kCaptureOutputSamples = 2048;  // samples converted per piece
constexpr int32_t kCaptureMinRate = 1000;         // float packets at other rates are not converted
constexpr int32_t kCaptureMaxRate = 384000;

// The names of the capture devices, each ending in a zero byte, the list ending in an empty name
// (1024 bytes at most). Kept until the next call: opening by name looks there.
const char* Mixer_CaptureDeviceList();

// Opens the device of that name from the last list, at 16000 Hz with a ring of 32000 samples
// whatever is asked; null (with "could not find device %s\n") when the list has no such name or
// the device does not open.
ALCdevice_struct* alcCaptureOpenDevice(const char* name, int32_t rate, int32_t format, int32_t bufferSamples);
void alcCaptureStart(ALCdevice_struct* device);
void alcCaptureStop(ALCdevice_struct* device);
// Reads samples x 2 bytes of the ring into destination; the bytes read.
int32_t alcCaptureSamples(ALCdevice_struct* device, void* destination, int32_t samples);
// Stops and closes the device (the object stays for the caller to delete); true.
bool alcCaptureCloseDevice(ALCdevice_struct* device);

// The format a packet arrives in.
struct CapturePacketFormat {
    int32_t rate = 16000;
    int32_t channels = 1;
    int32_t bits = 32;
    bool isFloat = true;
};
// Receives converted samples, at most kCaptureOutputSamples at a time.
using CaptureSampleSink = void (*)(void* user, const int16_t* samples, int32_t count);
// The 14-bit fixed-point step through the packet's frames per output sample.
uint32_t Capture_RateStep(int32_t rate);
// Converts one packet: mono 16-bit is passed on as it is; mono and stereo float are resampled to
// 16 kHz (stereo as the mean of its two channels) and scaled by 32767. Silent packets convert as
// zeros. A packet of any size converts in pieces. The samples produced, or -1 for a format that
// is none of these or a float rate outside 1000 to 384000 Hz (nothing is produced).
int64_t Capture_ConvertPacket(const CapturePacketFormat& format, const uint8_t* data, int64_t bytes, bool silent,
                              CaptureSampleSink sink, void* user);
