#include "platform/video/video_convert.h"

namespace {

int32_t Clamp(int32_t value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// One pixel from its luma and the group's colour differences (integer BT.601, studio range). The
// shift rounds negative sums down where a division would round them up, but both clamp to 0.
uint32_t Pixel(int32_t luma, int32_t blueDiff, int32_t redDiff) {
    const int32_t c = 298 * (luma - 16) + 128;
    const int32_t red = Clamp((c + 409 * redDiff) >> 8);
    const int32_t green = Clamp((c - 100 * blueDiff - 208 * redDiff) >> 8);
    const int32_t blue = Clamp((c + 516 * blueDiff) >> 8);
    return 0xFF000000u | static_cast<uint32_t>(blue) << 16 | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(red);
}

// Converts `groups` whole groups of one row: no bounds to check inside, so the loop stays tight.
void ConvertRow(const uint8_t* b, int64_t groups, uint32_t* out) {
    for (int64_t g = 0; g < groups; ++g, b += 4, out += 2) {
        const int32_t blueDiff = b[1] - 128, redDiff = b[3] - 128;
        out[0] = Pixel(b[0], blueDiff, redDiff);
        out[1] = Pixel(b[2], blueDiff, redDiff);
    }
}

}  // namespace

size_t Video_ConvertYuyv(const uint8_t* sample, size_t sampleLength, int32_t width, int32_t height, int64_t stride,
                         uint32_t* out, size_t outPixels) {
    if (sample == nullptr || out == nullptr || width < 2 || height < 1 || stride < 0) return 0;
    const int64_t groups = width / 2;
    size_t written = 0;
    for (int64_t row = 0; row < height; ++row) {
        // The groups of this row that lie wholly inside the sample and whose pixels fit in out.
        const uint64_t offset = static_cast<uint64_t>(row) * static_cast<uint64_t>(stride);
        const uint64_t firstPixel = static_cast<uint64_t>(row) * static_cast<uint64_t>(width);
        if (offset >= sampleLength || firstPixel >= outPixels) return written;
        uint64_t fit = static_cast<uint64_t>(groups);
        if ((sampleLength - offset) / 4 < fit) fit = (sampleLength - offset) / 4;
        if ((outPixels - firstPixel) / 2 < fit) fit = (outPixels - firstPixel) / 2;
        ConvertRow(sample + offset, static_cast<int64_t>(fit), out + firstPixel);
        written += 2 * static_cast<size_t>(fit);
        if (fit < static_cast<uint64_t>(groups)) return written;
    }
    return written;
}
