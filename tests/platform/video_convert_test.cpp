// The video layer's YUYV conversion: the studio-range extremes, colour order in engine pixels,
// strides wider than the row, and samples or outputs too short for the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/video/video_convert.h"

namespace {

TEST(VideoConvert, StudioRangeLumaAndPrimariesInEnginePixelOrder) {
    struct Case {
        uint8_t y, u, v;
        uint32_t pixel;
    };
    // Red keeps the low byte, as surfaces hold it: a red frame reads red.
    for (const Case& c : {Case{16, 128, 128, 0xFF000000u}, Case{235, 128, 128, 0xFFFFFFFFu},
                          Case{255, 128, 128, 0xFFFFFFFFu}, Case{0, 128, 128, 0xFF000000u},
                          Case{81, 90, 240, 0xFF0000FFu}, Case{41, 240, 110, 0xFFFF0000u}}) {
        const uint8_t sample[4] = {c.y, c.u, c.y, c.v};
        uint32_t out[2] = {0, 0};
        ASSERT_EQ(Video_ConvertYuyv(sample, 4, 2, 1, 4, out, 2), 2u);
        EXPECT_EQ(out[0], c.pixel) << int(c.y) << " " << int(c.u) << " " << int(c.v);
        EXPECT_EQ(out[1], c.pixel);
    }
}

TEST(VideoConvert, RowsFollowTheStrideAndStopInsideSampleAndOutput) {
    // Two rows of 4 pixels with 4 padding bytes after each row (stride 12).
    std::vector<uint8_t> sample(24, 0);
    for (int row = 0; row < 2; ++row)
        for (int g = 0; g < 2; ++g) {
            uint8_t* b = &sample[row * 12 + g * 4];
            b[0] = b[2] = row == 0 ? 16 : 235;
            b[1] = b[3] = 128;
        }
    std::vector<uint32_t> out(8, 7);
    EXPECT_EQ(Video_ConvertYuyv(sample.data(), sample.size(), 4, 2, 12, out.data(), out.size()), 8u);
    EXPECT_EQ(out[3], 0xFF000000u);
    EXPECT_EQ(out[4], 0xFFFFFFFFu);

    // A sample that ends inside the second row's last group: that group and what follows stay.
    std::vector<uint32_t> partial(8, 7);
    EXPECT_EQ(Video_ConvertYuyv(sample.data(), 12 + 6, 4, 2, 12, partial.data(), partial.size()), 6u);
    EXPECT_EQ(partial[5], 0xFFFFFFFFu);
    EXPECT_EQ(partial[6], 7u);
    // An output too small for the frame is never overrun.
    std::vector<uint32_t> small(3, 7);
    EXPECT_EQ(Video_ConvertYuyv(sample.data(), sample.size(), 4, 2, 12, small.data(), small.size()), 2u);
    EXPECT_EQ(small[2], 7u);
    // Nothing to convert.
    EXPECT_EQ(Video_ConvertYuyv(sample.data(), sample.size(), 1, 2, 12, out.data(), out.size()), 0u);
    EXPECT_EQ(Video_ConvertYuyv(nullptr, 0, 4, 2, 12, out.data(), out.size()), 0u);
}

}  // namespace
