#include "platform/video/video_convert.h"

namespace {

int32_t Clamp(int32_t value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// One pixel from its luma and the group's colour differences (integer BT.601, studio range).
uint32_t Pixel(int32_t luma, int32_t blueDiff, int32_t redDiff) {
    const int32_t c = 298 * (luma - 16);
    const int32_t red = Clamp((c + 409 * redDiff + 128) / 256);
    const int32_t green = Clamp((c - 100 * blueDiff - 208 * redDiff + 128) / 256);
    const int32_t blue = Clamp((c + 516 * blueDiff + 128) / 256);
    return 0xFF000000u | static_cast<uint32_t>(blue) << 16 | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(red);
}

}  // namespace

size_t Video_ConvertYuyv(const uint8_t* sample, size_t sampleLength, int32_t width, int32_t height, int64_t stride,
                         uint32_t* out, size_t outPixels) {
    if (sample == nullptr || out == nullptr || width < 2 || height < 1 || stride < 0) return 0;
    const int64_t groups = width / 2;
    size_t written = 0;
    for (int64_t row = 0; row < height; ++row) {
        for (int64_t g = 0; g < groups; ++g) {
            const uint64_t offset = static_cast<uint64_t>(row) * static_cast<uint64_t>(stride) +
                                    static_cast<uint64_t>(g) * 4;
            if (offset >= sampleLength || sampleLength - offset < 4) return written;
            const size_t pixel = static_cast<size_t>(row * width + g * 2);
            if (pixel + 2 > outPixels) return written;
            const uint8_t* b = sample + offset;
            const int32_t blueDiff = b[1] - 128, redDiff = b[3] - 128;
            out[pixel] = Pixel(b[0], blueDiff, redDiff);
            out[pixel + 1] = Pixel(b[2], blueDiff, redDiff);
            written += 2;
        }
    }
    return written;
}
