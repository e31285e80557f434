// The video player's open path over any file bytes: the bytes are written to a file of a private
// temporary folder and opened as a sandbox file would be (demuxer whitelist, stream probing,
// decoder set-up), then the player is shut down.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/video/video_stream.h"

namespace {

class Quiet final : public VideoStreamListener {
public:
    void OnVideoEvent(int32_t, int32_t) override {}
    void OnVideoFrame(const uint8_t*, size_t, int32_t, int32_t, int64_t) override {}
    void OnVideoSound(const int16_t*, size_t, int32_t, int32_t) override {}
};

const std::string& InputPath() {
    static const std::string path = [] {
        char folder[] = "/tmp/fuzz-video-open-XXXXXX";
        const char* made = ::mkdtemp(folder);
        return std::string(made ? made : "/tmp") + "/input";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    Quiet listener;
    VideoStreamLimits limits;
    limits.maxFramePixels = 1 << 20;
    VideoStream stream;
    stream.Open(InputPath().c_str(), VideoSource::kFile, &listener, limits);
    stream.Shutdown();
    return 0;
}
