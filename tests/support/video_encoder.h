// Small video files for tests, encoded at test time with the FFmpeg libraries into a path the test
// owns (never committed media).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TestClip {
    int width = 32;
    int height = 16;
    int frames = 5;
    int framesPerSecond = 25;
    // "ffv1" (lossless, planar 4:2:2) or "h264" (4:2:0; needs the system's H.264 encoder).
    std::string codec = "ffv1";
    // Fills one pixel: luma, blue difference, red difference (for 4:2:2 and 4:2:0 the pixel at the
    // even column of each pair gives the chroma).
    std::function<void(int frame, int x, int y, uint8_t& luma, uint8_t& u, uint8_t& v)> pixel;
    // A mono 16-bit sound track of that many samples a second beside the picture; 0: none.
    int soundRate = 0;
};

// Writes the clip to path (the container follows the extension: ".mkv", ".mp4"). False, with the
// reason in error, when an encoder or the container is missing or a call fails.
bool EncodeTestClip(const std::string& path, const TestClip& clip, std::string* error);
// Whether the system's FFmpeg has an encoder of that name.
bool HasVideoEncoder(const char* name);
