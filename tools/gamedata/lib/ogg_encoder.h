// Ogg Vorbis files for sounds: the encoder behind compressed, decompress-on-load and streamed
// sound entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

// Encodes interleaved signed 16-bit little-endian samples (channels x frames) as an Ogg Vorbis file
// at a variable bit rate of the given quality (-0.1 to 1). The file records the exact frame count,
// and the same input always gives the same bytes. Empty when the encoder refuses the settings.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<uint8_t>& pcm16, int channels, int rate,
                                     float quality = 0.3f);

// Writes the bytes to a file, replacing it; false with the reason in error when it cannot.
bool WriteBytesFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace gamedata
