// Seeds of fuzz_video_open: small clips from the test encoder (lossless with sound, and H.264 where
// the system has its encoder).
#include <cstdio>
#include <string>

#include "support/video_encoder.h"

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string dir = argv[1];
    std::string error;
    TestClip clip;
    clip.frames = 2;
    clip.width = 16;
    clip.height = 8;
    clip.soundRate = 8000;
    if (!EncodeTestClip(dir + "/ffv1.mkv", clip, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    clip.soundRate = 0;
    if (!EncodeTestClip(dir + "/ffv1.avi", clip, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    if (HasVideoEncoder("libx264")) {
        clip.codec = "h264";
        if (!EncodeTestClip(dir + "/h264.mp4", clip, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    return 0;
}
