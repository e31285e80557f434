// The video frame conversion over any size, stride and sample length: the first 12 bytes choose
// the width, height and stride, the rest is the sample; the output is sized from the width and
// height the bytes choose, so a conversion that strays outside sample or output is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/video/video_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    int32_t width = 0, height = 0, stride = 0;
    std::memcpy(&width, data, 4);
    std::memcpy(&height, data + 4, 4);
    std::memcpy(&stride, data + 8, 4);
    width = static_cast<int32_t>(static_cast<uint32_t>(width) % 4096);
    height = static_cast<int32_t>(static_cast<uint32_t>(height) % 4096);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height) % (1u << 20);
    std::vector<uint8_t> sample(data + 12, data + size);
    std::vector<uint32_t> out(pixels);
    Video_ConvertYuyv(sample.data(), sample.size(), width, height, stride, out.data(), out.size());
    return 0;
}
