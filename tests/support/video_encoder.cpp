/*
 * Encodes a generated clip into a container file with FFmpeg: pictures from the clip's pixel
 * callback and, when asked for, a synthetic mono sound track. One Output owns the FFmpeg objects,
 * so an early return releases them. The order is fixed: codecs are opened and their parameters
 * copied to streams, the file header is written, frames go through Send, each encoder is flushed
 * with a null frame, and the trailer closes the container.
 */
#include "support/video_encoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    // The FFmpeg free calls used here accept null, so a partly built Output can be destroyed. The
    // file handle is closed first because freeing the format context does not close it.
    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// Returns false so that a caller can store the reason and leave in one statement; error may be
// null.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Sends one frame (null: flush) and writes every packet that comes out.
bool Send(Output& out, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    for (;;) {
        // One frame may yield no packet, one or several. EAGAIN means the encoder wants more
        // input, and EOF means a flush has handed out everything.
        const int result = avcodec_receive_packet(codec, out.packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        // Writing the header may change a stream's time base, so packet times are converted from
        // codec ticks. At 25 frames a second, frame 3 becomes 120 in a stream that counts
        // milliseconds.
        av_packet_rescale_ts(out.packet, codec->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out.format, out.packet) < 0) return false;
    }
}

}  // namespace

bool HasVideoEncoder(const char* name) {
    return avcodec_find_encoder_by_name(name) != nullptr;
}

bool EncodeTestClip(const std::string& path, const TestClip& clip, std::string* error) {
    Output out;
    const bool h264 = clip.codec == "h264";
    const AVCodec* codec = h264 ? avcodec_find_encoder(AV_CODEC_ID_H264) : avcodec_find_encoder_by_name(clip.codec.c_str());
    if (!codec) return Fail(error, "no encoder " + clip.codec);
    if (avformat_alloc_output_context2(&out.format, nullptr, nullptr, path.c_str()) < 0 || !out.format)
        return Fail(error, "no container for " + path);

    out.video = avcodec_alloc_context3(codec);
    out.video->width = clip.width;
    out.video->height = clip.height;
    out.video->pix_fmt = h264 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV422P;
    // One tick is one frame, which lets the frame index serve as the pts below.
    out.video->time_base = AVRational{1, clip.framesPerSecond};
    out.video->framerate = AVRational{clip.framesPerSecond, 1};
    out.video->gop_size = 1;
    out.video->thread_count = 1;
    // Set before the codec is opened, because the encoder decides then whether its headers go into
    // extradata, where such containers expect them.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER) out.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(out.video, codec, nullptr) < 0) return Fail(error, "cannot open the video encoder");
    out.videoStream = avformat_new_stream(out.format, nullptr);
    // Copied after avcodec_open2 so that the extradata made by opening the encoder is included.
    avcodec_parameters_from_context(out.videoStream->codecpar, out.video);
    out.videoStream->time_base = out.video->time_base;

    if (clip.soundRate > 0) {
        const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!pcm) return Fail(error, "no PCM encoder");
        out.sound = avcodec_alloc_context3(pcm);
        out.sound->sample_fmt = AV_SAMPLE_FMT_S16;
        out.sound->sample_rate = clip.soundRate;
        out.sound->time_base = AVRational{1, clip.soundRate};
        av_channel_layout_default(&out.sound->ch_layout, 1);
        if (avcodec_open2(out.sound, pcm, nullptr) < 0) return Fail(error, "cannot open the PCM encoder");
        out.soundStream = avformat_new_stream(out.format, nullptr);
        avcodec_parameters_from_context(out.soundStream->codecpar, out.sound);
        out.soundStream->time_base = out.sound->time_base;
    }

    if (avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Fail(error, "cannot write " + path);
    if (avformat_write_header(out.format, nullptr) < 0) return Fail(error, "cannot write the header");

    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    const int chromaShiftY = h264 ? 1 : 0;
    for (int f = 0; f < clip.frames; ++f) {
        // The encoder may still hold a reference to the last picture, so each frame gets a new
        // buffer instead of overwriting the old one.
        av_frame_unref(out.frame);
        out.frame->format = out.video->pix_fmt;
        out.frame->width = clip.width;
        out.frame->height = clip.height;
        if (av_frame_get_buffer(out.frame, 0) < 0) return Fail(error, "no frame");
        for (int y = 0; y < clip.height; ++y) {
            for (int x = 0; x < clip.width; ++x) {
                // Video-range black, which stays when the clip has no pixel callback.
                uint8_t luma = 16, u = 128, v = 128;
                if (clip.pixel) clip.pixel(f, x, y, luma, u, v);
                out.frame->data[0][y * out.frame->linesize[0] + x] = luma;
                // Chroma is taken from even columns and, for 4:2:0, from even rows only. With
                // h264, y = 5 rounds down to 4 and is skipped, while x = 6, y = 4 fills chroma
                // column 3 of row 2. With ffv1 the shift is 0 and every row passes.
                if (x % 2 == 0 && (y >> chromaShiftY << chromaShiftY) == y) {
                    const int cy = y >> chromaShiftY;
                    out.frame->data[1][cy * out.frame->linesize[1] + x / 2] = u;
                    out.frame->data[2][cy * out.frame->linesize[2] + x / 2] = v;
                }
            }
        }
        out.frame->pts = f;
        if (!Send(out, out.video, out.videoStream, out.frame)) return Fail(error, "video encoding failed");
    }
    if (!Send(out, out.video, out.videoStream, nullptr)) return Fail(error, "video flush failed");

    if (out.sound) {
        // 48000 samples a second with 5 frames at 25 a second gives 9600 samples, the length of
        // the picture.
        const int total = clip.soundRate * clip.frames / clip.framesPerSecond;
        // PCM encoders report a frame size of 0, meaning any size will do. In pieces of 1024, 9600
        // samples make nine full frames and a last one of 384.
        const int piece = out.sound->frame_size > 0 ? out.sound->frame_size : 1024;
        for (int at = 0; at < total; at += piece) {
            av_frame_unref(out.frame);
            out.frame->format = AV_SAMPLE_FMT_S16;
            out.frame->sample_rate = clip.soundRate;
            out.frame->nb_samples = std::min(piece, total - at);
            av_channel_layout_default(&out.frame->ch_layout, 1);
            if (av_frame_get_buffer(out.frame, 0) < 0) return Fail(error, "no sound frame");
            auto* samples = reinterpret_cast<int16_t*>(out.frame->data[0]);
            // A sawtooth from -5000 to 4900 that repeats every 100 samples. Counting from at + i
            // keeps it unbroken across frames.
            for (int i = 0; i < out.frame->nb_samples; ++i) samples[i] = static_cast<int16_t>(((at + i) % 100) * 100 - 5000);
            out.frame->pts = at;
            if (!Send(out, out.sound, out.soundStream, out.frame)) return Fail(error, "sound encoding failed");
        }
        if (!Send(out, out.sound, out.soundStream, nullptr)) return Fail(error, "sound flush failed");
    }
    if (av_write_trailer(out.format) < 0) return Fail(error, "cannot write the trailer");
    return true;
}
