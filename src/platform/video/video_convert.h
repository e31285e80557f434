// The video layer's frame conversion: decoded frames arrive as YUYV 4:2:2 (two pixels in four
// bytes: luma, blue difference, luma, red difference) and become 32-bit engine pixels with red in
// the low byte, as surfaces hold them.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts height rows of width pixels (width / 2 groups a row, rows stride bytes apart) from the
// sample into out, which holds outPixels pixels. The conversion stops at the first group that does
// not lie wholly inside the sample and never writes past out; pixels it does not reach keep their
// value. Answers the number of pixels written.
size_t Video_ConvertYuyv(const uint8_t* sample, size_t sampleLength, int32_t width, int32_t height, int64_t stride,
                         uint32_t* out, size_t outPixels);
