// The video layer's player: one media input opened through the FFmpeg libraries and played on a
// thread of its own. The thread demuxes and decodes, paces frames by their presentation times,
// hands every video frame as YUYV 4:2:2 rows (stride bytes apart) and every piece of sound as
// interleaved 16-bit samples to its listener, and reports its state changes as numbered events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Event numbers, as the engine's player state machine knows them.
enum VideoStreamEvent : int32_t {
    kVideoEventError = 1,
    kVideoEventStarted = 103,
    kVideoEventPaused = 104,
    kVideoEventStopped = 105,
    kVideoEventClosed = 106,
    kVideoEventCapabilitiesChanged = 110,
    kVideoEventEndOfPresentation = 211,
};

// Capability bits reported with kVideoEventCapabilitiesChanged.
constexpr int32_t kVideoCanSeek = 2;

// Called on the player thread.
class VideoStreamListener {
public:
    virtual ~VideoStreamListener() = default;
    // value: the capability bits for kVideoEventCapabilitiesChanged, else 0 or a negative error.
    virtual void OnVideoEvent(int32_t event, int32_t value) = 0;
    // One frame: height rows of width / 2 four-byte groups, rows stride bytes apart.
    virtual void OnVideoFrame(const uint8_t* yuyv, size_t length, int32_t width, int32_t height, int64_t stride) = 0;
    // frames samples of channels interleaved values at rate samples a second.
    virtual void OnVideoSound(const int16_t* samples, size_t frames, int32_t channels, int32_t rate) = 0;
};

struct VideoStreamInfo {
    int32_t width = 0;
    int32_t height = 0;
    int64_t stride = 0;          // bytes a YUYV row: twice the width, raised to 16 pixels for H.264
    int64_t duration = 0;        // 100-nanosecond units; 0 when unknown
    bool seekable = false;
    bool hasSound = false;
    int32_t soundRate = 0;
    int32_t soundChannels = 0;   // 1 or 2
};

// How a name reaches FFmpeg.
enum class VideoSource {
    kFile,     // a full path the caller has already checked: the "file" protocol only
    kNetwork,  // an http:// or https:// URL: "http,https,tcp,tls", certificates verified
};

struct VideoStreamLimits {
    int64_t maxFramePixels = int64_t(8192) * 8192;  // larger frames are skipped
};

class VideoStream {
public:
    VideoStream();
    ~VideoStream();  // shuts down and joins the thread
    VideoStream(const VideoStream&) = delete;
    VideoStream& operator=(const VideoStream&) = delete;

    // Opens the input and starts the (idle) thread; the listener must outlive the stream. 0, or a
    // negative FFmpeg error; a name of the wrong shape for its source fails with AVERROR(EINVAL).
    int Open(const char* name, VideoSource source, VideoStreamListener* listener, const VideoStreamLimits& limits);
    const VideoStreamInfo& Info() const;

    // Commands, queued to the thread (any thread may give them).
    void Start();                   // continue from the current position
    void StartAt(int64_t position); // 100-nanosecond units
    void Pause();
    void Close();                   // stops and reports kVideoEventClosed; the thread then idles
    // The presentation time now, 100-nanosecond units.
    int64_t Position() const;
    // Stops and joins the thread and frees the input. Idempotent.
    void Shutdown();

    // The stride of a YUYV frame row for a codec: twice the width, raised to a multiple of 16
    // pixels first for H.264.
    static int64_t StrideFor(int32_t width, bool h264);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
