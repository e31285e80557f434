// Fuzzes the capture device's conversion of packets as the system delivers them: the first bytes
// choose the format (rate, channel count, bits, float or integer) and the rest is the packet, of
// any size. With these checks besides "no crash":
//   - a format other than mono 16-bit and mono or stereo float produces nothing and answers -1;
//   - mono 16-bit passes one sample per frame; float packets give at most one sample per frame and
//     at least one per started step of frames;
//   - no piece handed on is longer than the output area, and the pieces add up to the answer;
//   - a silent packet converts to zeros only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/capture_device.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_capture_packet: broken invariant: %s\n", what);
    std::abort();
}

struct Tally {
    int64_t samples = 0;
    bool silent = false;
    static void Sink(void* user, const int16_t* s, int32_t n) {
        auto* t = static_cast<Tally*>(user);
        Check(n > 0 && n <= kCaptureOutputSamples, "piece within the output area");
        for (int32_t i = 0; i < n && t->silent; ++i) Check(s[i] == 0, "silence converts to zeros");
        t->samples += n;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 20)) return 0;
    CapturePacketFormat format;
    uint32_t rate = 0;
    std::memcpy(&rate, data, 4);
    format.rate = static_cast<int32_t>(rate % 400000);
    format.channels = data[4] % 4;
    format.bits = (data[5] % 3 + 1) * 8 + (data[5] & 0x80 ? 8 : 0);
    format.isFloat = (data[6] & 1) != 0;
    const bool silent = (data[7] & 1) != 0;
    const uint8_t* packet = data + 8;
    const int64_t bytes = static_cast<int64_t>(size - 8);
    Tally tally;
    tally.silent = silent;
    const int64_t made = Capture_ConvertPacket(format, packet, bytes, silent, Tally::Sink, &tally);
    const bool mono16 = format.channels == 1 && format.bits == 16 && !format.isFloat;
    const bool float32 = format.isFloat && format.bits == 32 && (format.channels == 1 || format.channels == 2) &&
                         format.rate >= kCaptureMinRate && format.rate <= kCaptureMaxRate;
    if (!mono16 && !float32) {
        Check(made == -1 && tally.samples == 0, "an unhandled format makes nothing");
        return 0;
    }
    Check(made == tally.samples, "pieces add up");
    if (mono16) {
        Check(made == bytes / 2, "mono 16-bit: one sample per frame");
        return 0;
    }
    const int64_t frames = bytes / (4 * format.channels);
    const uint64_t step = Capture_RateStep(format.rate);
    // One sample per step of 14-bit fractions through the frames, the first at frame 0.
    const int64_t expected = frames == 0 ? 0 : static_cast<int64_t>((static_cast<uint64_t>(frames) * 16384 - 1) / step) + 1;
    Check(made == expected, "one sample per step through the frames");
    return 0;
}
