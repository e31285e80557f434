/*
 * Plays one media input through FFmpeg: opening picks the streams, sets up decoders and starts a
 * thread that alternates between running queued commands and reading one packet. Each packet goes
 * to its decoder, and the resulting frames are converted and handed to the listener, video frames
 * after a wait on the presentation clock. The command queue is shared under one mutex and the
 * clock under another, while the FFmpeg contexts belong to the thread once it runs. Shutting down
 * must join that thread before those contexts are freed.
 */
#include "platform/video/video_stream.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Demuxers that read one input and never open further names (playlists, concatenation lists and
// image sequences are missing on purpose).
constexpr const char* kDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,ogg,flv,mpegts,mpeg,asf,wav,mp3,aac,nut,ivf,h264,hevc,m4v,"
    "yuv4mpegpipe";
constexpr const char* kTrustStore = "/etc/ssl/certs/ca-certificates.crt";
// One unit is 100 nanoseconds, so a second is 10000000 units; times in commands, in the clock and
// in the stream info all use this scale.
constexpr AVRational kHundredNs{1, 10000000};

// The comparison is case-sensitive, and a text shorter than the prefix fails because strncmp meets
// its terminator first.
bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

struct VideoStream::Impl {
    // A request queued for the player thread; position is read only for kStartAt.
    struct Command {
        enum Kind { kStart, kStartAt, kPause, kClose, kQuit } kind;
        int64_t position = 0;
    };

    VideoStreamListener* listener = nullptr;
    VideoStreamLimits limits;
    VideoStreamInfo info;

    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    // Both indices stay -1 when the input has no such stream or its decoder cannot be opened, and
    // so never match a packet's stream index.
    int videoIndex = -1;
    int soundIndex = -1;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Output buffers reused from frame to frame: the pointers given to the listener hold that
    // frame's data only until the next one is converted.
    std::vector<uint8_t> yuyv;
    std::vector<int16_t> pcm;

    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    // Guarded by lock; wake is signalled after each addition.
    std::deque<Command> commands;
    // Atomic because the thread calling Shutdown sets it while the player thread, and FFmpeg
    // through Interrupt, read it without a lock.
    std::atomic<bool> quit{false};

    // Thread state.
    bool playing = false;
    // Set once the input gives no more packets; only Seek clears it, so a plain kStart after the
    // end reads nothing further.
    bool ended = false;
    // Never cleared: after kClose every later command except kQuit is ignored.
    bool closed = false;
    int64_t dropBefore = INT64_MIN;  // after a seek: frames before the target are decoded, not shown

    // The presentation clock (under clockLock): while playing, base + time since started.
    mutable std::mutex clockLock;
    // In 100-nanosecond units; it is the whole answer while the clock stands still.
    int64_t clockBase = 0;
    Clock::time_point clockStarted;
    bool clockRunning = false;

    // FFmpeg polls this during blocking input calls, and a 1 makes them give up, so a stalled
    // network read cannot hold up the join in Shutdown.
    static int Interrupt(void* self) { return static_cast<Impl*>(self)->quit.load() ? 1 : 0; }

    ~Impl() { Free(); }

    // Can run repeatedly, since each pointer is null afterwards and the FFmpeg calls accept null.
    // The scaler is reset by hand because sws_freeContext takes the pointer itself, not its
    // address. Once the thread has started, it must be joined first.
    void Free() {
        sws_freeContext(scaler);
        scaler = nullptr;
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        avformat_close_input(&format);
    }

    void Post(Command command) {
        {
            std::lock_guard<std::mutex> hold(lock);
            commands.push_back(command);
        }
        wake.notify_all();
    }

    // Nanoseconds divided by 100 give the clock's unit: with a base of 5000000 and 250 ms elapsed,
    // the result is 7500000, or 0.75 s.
    int64_t Now() const {
        std::lock_guard<std::mutex> hold(clockLock);
        if (!clockRunning) return clockBase;
        return clockBase + std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - clockStarted).count() / 100;
    }
    // Restarts the measurement from base. Callers pass Now() to keep the current time; that
    // argument is evaluated before clockLock is taken here, so the non-recursive mutex is not
    // locked twice.
    void RunClock(int64_t base, bool running) {
        std::lock_guard<std::mutex> hold(clockLock);
        clockBase = base;
        clockStarted = Clock::now();
        clockRunning = running;
    }

    // Returns null when no decoder exists or it cannot be opened; Open then carries on without
    // that stream if the other one works.
    AVCodecContext* OpenDecoder(int index) {
        const AVCodecParameters* parameters = format->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) return nullptr;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (!context) return nullptr;
        context->thread_count = 2;
        if (avcodec_parameters_to_context(context, parameters) < 0 || avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            return nullptr;
        }
        return context;
    }

    // Converts a stream timestamp to 100-nanosecond units counted from the stream's own start,
    // with INT64_MIN standing for no timestamp. With a time base of 1/90000 and a start of 90000,
    // the value 180000 becomes 90000 ticks, which is 10000000 units or one second.
    int64_t Timestamp(int index, int64_t value) const {
        if (value == AV_NOPTS_VALUE) return INT64_MIN;
        const AVStream* stream = format->streams[index];
        if (stream->start_time != AV_NOPTS_VALUE) value -= stream->start_time;
        return av_rescale_q(value, stream->time_base, kHundredNs);
    }

    // Runs the commands waiting; false when the thread must end.
    bool RunCommands() {
        std::deque<Command> pending;
        {
            std::unique_lock<std::mutex> hold(lock);
            // Sleeps only when there is nothing to play; during playback the queue is just polled
            // between packets.
            if (!playing || ended || closed)
                wake.wait(hold, [&] { return !commands.empty(); });
            // Taking the whole queue lets the commands run without the lock, so a listener may
            // queue new commands from inside an event without deadlocking.
            pending.swap(commands);
        }
        for (const Command& command : pending) {
            switch (command.kind) {
            case Command::kQuit:
                return false;
            case Command::kStart:
                if (closed) break;
                // A repeated start leaves the running clock alone but still reports the event.
                if (!playing) RunClock(Now(), true);
                playing = true;
                listener->OnVideoEvent(kVideoEventStarted, 0);
                break;
            case Command::kStartAt:
                if (closed) break;
                // The seek comes before the clock restarts, so the time it takes is not counted as
                // playing time.
                Seek(command.position);
                playing = true;
                RunClock(command.position, true);
                listener->OnVideoEvent(kVideoEventStarted, 0);
                break;
            case Command::kPause:
                if (closed) break;
                // Freezes the clock at the present time, from which a later kStart continues.
                if (playing) RunClock(Now(), false);
                playing = false;
                listener->OnVideoEvent(kVideoEventPaused, 0);
                break;
            case Command::kClose:
                if (closed) break;
                RunClock(Now(), false);
                playing = false;
                closed = true;
                listener->OnVideoEvent(kVideoEventClosed, 0);
                break;
            }
        }
        return true;
    }

    void Seek(int64_t position) {
        // For example, position 25000000 (2.5 s) becomes 2500000 microseconds, the unit
        // av_seek_frame uses when the stream index is -1. The container's start time is added
        // because positions count from zero.
        const int64_t target = position / 10;  // microseconds
        const int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
        if (av_seek_frame(format, -1, start + target, AVSEEK_FLAG_BACKWARD) < 0 && position != 0)
            listener->OnVideoEvent(kVideoEventError, AVERROR(EIO));
        // Discards frames from before the jump and also ends the draining state entered at the end
        // of the input, without which the decoders would refuse new packets.
        if (video) avcodec_flush_buffers(video);
        if (sound) avcodec_flush_buffers(sound);
        // A backward seek lands at or before the target, usually on a key frame, so decoding has
        // to run through the frames in between without showing them.
        dropBefore = position;
        ended = false;
    }

    // Waits until the presentation time is due, or a command arrives.
    void WaitFor(int64_t time) {
        // A frame that is already late is not held back and not skipped.
        const int64_t ahead = time - Now();
        if (ahead <= 0) return;
        std::unique_lock<std::mutex> hold(lock);
        // Waking for a command leaves it queued; the frame goes out early and RunCommands handles
        // the command after the current Step.
        wake.wait_for(hold, std::chrono::microseconds(ahead / 10), [&] { return !commands.empty(); });
    }

    void ShowVideo() {
        const int32_t width = frame->width, height = frame->height;
        // The product is taken in 64 bits so that large dimensions cannot overflow before the
        // limit is checked.
        if (width < 2 || height < 1 || int64_t(width) * height > limits.maxFramePixels) return;
        const int64_t stride = StrideFor(width, video->codec_id == AV_CODEC_ID_H264);
        if (stride > INT_MAX) return;
        // Keeps the existing context while size and format stay the same and builds a new one when
        // they change, so a stream may switch resolution midway.
        scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                      AV_PIX_FMT_YUYV422, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler) return;
        const size_t length = static_cast<size_t>(stride) * static_cast<size_t>(height);
        if (yuyv.size() != length) yuyv.assign(length, 0);
        uint8_t* planes[4] = {yuyv.data(), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(stride), 0, 0, 0};
        if (sws_scale(scaler, frame->data, frame->linesize, 0, height, planes, strides) != height) return;
        listener->OnVideoFrame(yuyv.data(), length, width, height, stride);
    }

    void PlaySound() {
        // Created on the first sound frame, which supplies the input format. If the setup fails,
        // the pointer is null again and the next frame retries.
        if (!resampler) {
            AVChannelLayout out;
            av_channel_layout_default(&out, info.soundChannels);
            if (swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, info.soundRate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler) < 0) {
                swr_free(&resampler);
                return;
            }
        }
        // An upper bound per channel that includes samples still buffered in the resampler; the
        // real count is what swr_convert returns.
        const int capacity = swr_get_out_samples(resampler, frame->nb_samples);
        if (capacity <= 0) return;
        pcm.resize(static_cast<size_t>(capacity) * info.soundChannels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
        const int made = swr_convert(resampler, out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                     frame->nb_samples);
        if (made > 0) listener->OnVideoSound(pcm.data(), static_cast<size_t>(made), info.soundChannels, info.soundRate);
    }

    // Receives every frame the decoder has ready.
    void Drain(AVCodecContext* decoder, int index) {
        // Stops when the decoder needs more input or is fully drained; both come back as negative
        // results.
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            const int64_t time = Timestamp(index, frame->best_effort_timestamp);
            // Frames without a timestamp cannot be placed relative to the seek target, so they are
            // passed on.
            if (time != INT64_MIN && time < dropBefore) {
                av_frame_unref(frame);
                continue;
            }
            if (decoder == video) {
                // Only video waits for the clock; sound goes to the listener as soon as it is
                // decoded.
                if (time != INT64_MIN) WaitFor(time);
                ShowVideo();
            } else {
                PlaySound();
            }
            av_frame_unref(frame);
        }
    }

    void Step() {
        const int result = av_read_frame(format, packet);
        if (result < 0) {
            // A null packet starts draining, which releases the frames the decoder was still
            // holding back for reordering or delay.
            if (video) avcodec_send_packet(video, nullptr), Drain(video, videoIndex);
            if (sound) avcodec_send_packet(sound, nullptr), Drain(sound, soundIndex);
            ended = true;
            // A read aborted by Shutdown also returns an error, but it is reported as the end of
            // the presentation.
            if (result == AVERROR_EOF || quit) {
                listener->OnVideoEvent(kVideoEventEndOfPresentation, 0);
            } else {
                listener->OnVideoEvent(kVideoEventError, result);
            }
            return;
        }
        AVCodecContext* decoder = packet->stream_index == videoIndex ? video
                                  : packet->stream_index == soundIndex ? sound
                                                                       : nullptr;
        if (decoder && avcodec_send_packet(decoder, packet) >= 0) Drain(decoder, packet->stream_index);
        // Needed for packets of unused streams and rejected ones too, as av_read_frame hands over
        // a new reference each time.
        av_packet_unref(packet);
    }

    // Capabilities are announced before any command is handled. Each round runs the commands
    // first, then at most one packet, so a pause or quit takes effect between packets.
    void Run() {
        listener->OnVideoEvent(kVideoEventCapabilitiesChanged, info.seekable ? kVideoCanSeek : 0);
        while (!quit && RunCommands()) {
            if (playing && !ended && !closed) Step();
        }
    }
};

VideoStream::VideoStream() : m_impl(std::make_unique<Impl>()) {}

VideoStream::~VideoStream() {
    Shutdown();
}

// For width 1000 with H.264, (1000 + 15) / 16 * 16 gives 1008 pixels, so 2016 bytes; other codecs
// get 2000.
int64_t VideoStream::StrideFor(int32_t width, bool h264) {
    int64_t pixels = width;
    if (h264) pixels = (pixels + 15) / 16 * 16;
    return pixels * 2;
}

int VideoStream::Open(const char* name, VideoSource source, VideoStreamListener* listener,
                      const VideoStreamLimits& limits) {
    Impl& s = *m_impl;
    // A stream that already holds an input refuses another one.
    if (s.format || !name || !listener) return AVERROR(EINVAL);
    s.listener = listener;
    s.limits = limits;

    std::string url;
    AVDictionary* options = nullptr;
    if (source == VideoSource::kFile) {
        if (name[0] != '/') return AVERROR(EINVAL);
        url = std::string("file:") + name;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
    } else {
        if (!StartsWith(name, "http://") && !StartsWith(name, "https://")) return AVERROR(EINVAL);
        url = name;
        av_dict_set(&options, "protocol_whitelist", "http,https,tcp,tls", 0);
        av_dict_set(&options, "tls_verify", "1", 0);
        av_dict_set(&options, "ca_file", kTrustStore, 0);
        av_dict_set(&options, "rw_timeout", "10000000", 0);
    }
    // Limits probing to the listed demuxers, whatever the content of the input looks like.
    av_dict_set(&options, "format_whitelist", kDemuxers, 0);

    s.format = avformat_alloc_context();
    if (!s.format) {
        av_dict_free(&options);
        return AVERROR(ENOMEM);
    }
    // The callback has to be in place before the open call, which hands it on to the input's own
    // I/O.
    s.format->interrupt_callback.callback = &Impl::Interrupt;
    s.format->interrupt_callback.opaque = &s;
    int result = avformat_open_input(&s.format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        s.format = nullptr;  // freed by the failed open
        return result;
    }
    if ((result = avformat_find_stream_info(s.format, nullptr)) < 0) {
        s.Free();
        return result;
    }

    s.videoIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    s.soundIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (s.videoIndex >= 0 && !(s.video = s.OpenDecoder(s.videoIndex))) s.videoIndex = -1;
    if (s.soundIndex >= 0 && !(s.sound = s.OpenDecoder(s.soundIndex))) s.soundIndex = -1;
    if (!s.video && !s.sound) {
        s.Free();
        return AVERROR_STREAM_NOT_FOUND;
    }
    // Every other stream (subtitles, data, further tracks) is skipped by the demuxer.
    for (unsigned i = 0; i < s.format->nb_streams; ++i)
        if (static_cast<int>(i) != s.videoIndex && static_cast<int>(i) != s.soundIndex)
            s.format->streams[i]->discard = AVDISCARD_ALL;

    if (s.video) {
        s.info.width = s.video->width;
        s.info.height = s.video->height;
        s.info.stride = StrideFor(s.video->width, s.video->codec_id == AV_CODEC_ID_H264);
    }
    if (s.sound) {
        s.info.hasSound = true;
        s.info.soundRate = s.sound->sample_rate > 0 ? s.sound->sample_rate : 44100;
        // Sources with more than two channels are mixed down to stereo by the resampler.
        s.info.soundChannels = s.sound->ch_layout.nb_channels >= 2 ? 2 : 1;
    }
    // FFmpeg gives the duration in microseconds, hence the factor of 10; when it is unknown the
    // field stays 0.
    if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0) s.info.duration = s.format->duration * 10;
    s.info.seekable = s.format->pb && (s.format->pb->seekable & AVIO_SEEKABLE_NORMAL);

    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame) {
        s.Free();
        return AVERROR(ENOMEM);
    }
    // Started last, when the info, decoders and buffers are complete, since the thread uses them
    // without a lock. The captured Impl outlives the thread because the destructor joins it.
    s.thread = std::thread([&s] { s.Run(); });
    return 0;
}

const VideoStreamInfo& VideoStream::Info() const {
    return m_impl->info;
}

void VideoStream::Start() {
    m_impl->Post({Impl::Command::kStart, 0});
}
void VideoStream::StartAt(int64_t position) {
    m_impl->Post({Impl::Command::kStartAt, position});
}
void VideoStream::Pause() {
    m_impl->Post({Impl::Command::kPause, 0});
}
void VideoStream::Close() {
    m_impl->Post({Impl::Command::kClose, 0});
}
int64_t VideoStream::Position() const {
    return m_impl->Now();
}

void VideoStream::Shutdown() {
    Impl& s = *m_impl;
    if (s.thread.joinable()) {
        // Both signals are needed: the flag aborts a blocking read, while the queued command wakes
        // a thread asleep on the condition variable. The call must not come from a listener
        // callback, where the thread would be joining itself.
        s.quit = true;
        s.Post({Impl::Command::kQuit, 0});
        s.thread.join();
    }
    s.Free();
}
