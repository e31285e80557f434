/*
 * Encodes interleaved 16-bit PCM as an Ogg Vorbis stream in memory, and saves byte vectors to
 * disk. Samples pass through libvorbis, which turns them into packets, and then through libogg,
 * which groups the packets into pages appended to the result. Header packets must go in before
 * audio, and the end of input must be signalled so that the buffered tail comes out.
 */
#include "ogg_encoder.h"

#include <vorbis/vorbisenc.h>

#include <cstring>
#include <fstream>

namespace gamedata {

namespace {

constexpr int kSerialNumber = 0x51505653;  // fixed, so that a sound always encodes alike
constexpr int kBlockFrames = 1024;

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(const std::vector<uint8_t>& pcm16, int channels, int rate, float quality) {
    std::vector<uint8_t> out;
    // Bad arguments, like settings libvorbis refuses below, give an empty vector.
    if (channels < 1 || rate <= 0) return out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, kSerialNumber);

    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // Flushing forces the headers out at once, so that audio starts on a fresh page, as Vorbis
    // requires.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);

    const size_t frameBytes = static_cast<size_t>(channels) * 2;
    // Rounds down, dropping a partial last frame: 4098 bytes of stereo make 1024 frames.
    const size_t frames = pcm16.size() / frameBytes;
    size_t done = 0;
    bool ended = false;
    while (!ended) {
        // 2500 frames go in as 1024, 1024 and 452; the next round has n = 0.
        const size_t n = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        if (n == 0) {
            // Zero tells libvorbis that the input has ended, which releases the remaining blocks.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (size_t f = 0; f < n; ++f) {
                for (int c = 0; c < channels; ++c) {
                    const size_t at = (done + f) * frameBytes + static_cast<size_t>(c) * 2;
                    // Low byte first; the cast restores the sign, so bytes 0x00 0x80 become -32768
                    // and then -1.0.
                    const auto sample = static_cast<int16_t>(pcm16[at] | pcm16[at + 1] << 8);
                    buffer[c][f] = static_cast<float>(sample) / 32768.0f;
                }
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page) != 0) ended = true;
                }
            }
        }
        // Ends the loop even if pageout has not yet released the last page; the flush below
        // collects it.
        if (n == 0) ended = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);

    // Torn down in reverse order of setup, since the block depends on the dsp state and that on
    // info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

bool WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open as well as a failed write.
    if (!file) {
        if (error != nullptr) *error = "could not write " + path;
        return false;
    }
    return true;
}

}  // namespace gamedata
