/*
 * Turns captured sound into 16 kHz mono 16-bit samples and offers the calls that list, open, run
 * and close a capture device. The list call must come first: opening searches the names it left in
 * g_list, so before it no name matches. A packet goes through Capture_ConvertPacket, which picks
 * input frames with a fixed-point step, clamps each value and gathers them in a Pieces buffer that
 * feeds the sink. Nothing is carried from one packet to the next.
 */
#include "audio/capture_device.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/output_devices.h"
#include "core/base/console.h"
#include "platform/audio_device/audio_capture.h"

namespace {

char g_list[kCaptureListBytes] = {};

// Reads sample i of a packet (frame i, channel c) as a float.
float FloatAt(const uint8_t* data, int64_t index) {
    float v = 0.0f;
    std::memcpy(&v, data + index * 4, sizeof v);
    return v;
}

// Stores converted samples and hands each full piece to the sink.
struct Pieces {
    Pieces(CaptureSampleSink s, void* u) : sink(s), user(u) {}
    CaptureSampleSink sink;
    void* user;
    int16_t out[kCaptureOutputSamples] = {};
    int32_t count = 0;
    int64_t total = 0;

    void Put(int16_t sample) {
        out[count++] = sample;
        ++total;
        if (count == kCaptureOutputSamples) Flush();
    }
    void Flush() {
        if (count > 0 && sink != nullptr) sink(user, out, count);
        count = 0;
    }
};

// A scaled sample truncated and kept within 16 bits (NaN gives 0).
int16_t Clamp16(float v) {
    // The test is negated so that NaN lands here too; a plain v <= -32768 would let it through to
    // the cast, which is undefined for NaN.
    if (!(v > -32768.0f)) return v != v ? 0 : -32768;
    if (v > 32767.0f) return 32767;
    return static_cast<int16_t>(v);
}

}  // namespace

const char* Mixer_CaptureDeviceList() {
    std::memset(g_list, 0, sizeof g_list);
    const std::vector<std::string> names = AudioCapture_Backend().DeviceNames();
    size_t used = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name.empty()) continue;
        // The name, its terminator and the list's closing empty name must fit.
        if (used + name.size() + 1 >= sizeof g_list) {
            // A name that does not fit ends the list, even if a shorter one follows. Into an empty
            // list 1022 characters still fit (1023 < 1024), 1023 do not.
            DebugConsole().Output("out of space for device string %d\n", static_cast<int>(i));
            break;
        }
        std::memcpy(g_list + used, name.data(), name.size());
        used += name.size() + 1;
    }
    return g_list;
}

ALCdevice_struct* alcCaptureOpenDevice(const char* name, int32_t, int32_t, int32_t) {
    bool listed = false;
    for (const char* entry = g_list; name != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1)
        if (std::strcmp(entry, name) == 0) listed = true;
    if (!listed) {
        DebugConsole().Output("could not find device %s\n", name != nullptr ? name : "");
        return nullptr;
    }
    auto* device = new ALCdevice_capture(name);
    device->OpenCapture(16000, 32000);
    if (!device->IsOpen()) {
        delete device;
        return nullptr;
    }
    return device;
}

void alcCaptureStart(ALCdevice_struct* device) {
    if (device != nullptr) device->StartCapture();
}

void alcCaptureStop(ALCdevice_struct* device) {
    if (device != nullptr) device->StopCapture();
}

int32_t alcCaptureSamples(ALCdevice_struct* device, void* destination, int32_t samples) {
    return device != nullptr ? device->ReadSamples(destination, samples) : 0;
}

bool alcCaptureCloseDevice(ALCdevice_struct* device) {
    if (device != nullptr) {
        device->StopCapture();
        device->CloseCapture();
    }
    return true;
}

uint32_t Capture_RateStep(int32_t rate) {
    // 48000 Hz gives 3.0 x 16384 = 49152, so three frames pass per output sample; 8000 Hz gives
    // 8192, so each frame is used twice.
    const float step = std::trunc(static_cast<float>(rate) / 16000.0f * 16384.0f);
    // A rate so low that the step would be 0 still moves on by one fraction unit.
    if (!(step >= 1.0f)) return 1;
    // Capped below 2^32, since a float beyond the range of uint32_t has no defined conversion.
    return step < 4.0e9f ? static_cast<uint32_t>(step) : 4000000000u;
}

int64_t Capture_ConvertPacket(const CapturePacketFormat& format, const uint8_t* data, int64_t bytes, bool silent,
                              CaptureSampleSink sink, void* user) {
    const bool mono16 = format.channels == 1 && format.bits == 16 && !format.isFloat;
    // Rates no device records at are refused too: a tiny one would make millions of samples a packet.
    const bool float32 = format.isFloat && format.bits == 32 && (format.channels == 1 || format.channels == 2) &&
                         format.rate >= kCaptureMinRate && format.rate <= kCaptureMaxRate;
    if (!mono16 && !float32) return -1;
    Pieces pieces(sink, user);
    if (data == nullptr || bytes <= 0) return 0;
    if (mono16) {
        // An odd last byte makes no sample and is dropped; the float path drops an incomplete last
        // frame likewise.
        const int64_t n = bytes / 2;
        for (int64_t i = 0; i < n; ++i) {
            int16_t v = 0;
            if (!silent) std::memcpy(&v, data + i * 2, sizeof v);
            pieces.Put(v);
        }
        pieces.Flush();
        return pieces.total;
    }
    const int64_t n = bytes / (4 * format.channels);
    const uint64_t step = Capture_RateStep(format.rate);
    uint64_t fraction = 0;
    for (int64_t read = 0; read < n;) {
        float v = 0.0f;
        if (!silent && format.channels == 1) {
            v = FloatAt(data, read) * 32767.0f;
        } else if (!silent) {
            v = (FloatAt(data, 2 * read) * 32767.0f + FloatAt(data, 2 * read + 1) * 32767.0f) * 0.5f;
        }
        pieces.Put(Clamp16(v));
        fraction += step;
        // The whole part of the 14-bit sum moves the read position, the rest is kept for the next
        // sample. At 44100 Hz the step is 45158: the first sum moves 2 frames and leaves 12390,
        // the next sum of 57548 moves 3. Frames passed over are dropped, not averaged.
        read += static_cast<int64_t>(fraction >> 14);
        fraction &= 16383;
    }
    pieces.Flush();
    return pieces.total;
}
