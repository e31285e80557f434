// Writers of the sound chunks: "SOND" (sound assets), "AUDO" (their audio data) and "AGRP" (audio
// group names), and a RIFF WAVE maker for the data of uncompressed sounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

// Kind values of a sound record.
enum SoundKind : int32_t {
    kSoundStreamed = 100,          // played from its own file
    kSoundUncompressed = 101,      // a WAV entry made into a mixer buffer
    kSoundCompressed = 102,        // Ogg data in memory, decoded while playing
    kSoundDecompressOnLoad = 103,  // Ogg data decoded whole when loaded
};

struct SoundRecord {
    std::string name;
    int32_t kind = kSoundUncompressed;
    std::string fileName;  // empty: written as 0
    float volume = 1.0f;
    float pitch = 1.0f;
    int32_t group = 0;       // audio group
    int32_t audioIndex = 0;  // entry of the AUDO chunk
    bool empty = false;      // a free asset index: record offset 0
};

// A sound record of a name, kind, AUDO entry and group, the rest at its defaults.
SoundRecord MakeSound(const std::string& name, int32_t kind, int32_t audioIndex, int32_t group = 0);

// SOND: {u32 count, count x u32 record offset (0 for an empty index)}, then the 36-byte records
// {u32 name, i32 kind, u32 0, u32 file name or 0, u32 0, f32 volume, f32 pitch, i32 group,
// i32 audio index}.
void WriteSounds(GameDataBuilder& builder, const std::vector<SoundRecord>& sounds);

// One AUDO entry: the whole file of one sound (WAV or Ogg); `missing` writes offset 0.
struct AudioEntry {
    std::vector<uint8_t> bytes;
    bool missing = false;
};
// AUDO: {u32 count, count x u32 entry offset}, then each entry {u32 length, the bytes}, 4-aligned.
void WriteAudioEntries(GameDataBuilder& builder, const std::vector<AudioEntry>& entries);

// An audio group's file ("audiogroup<n>.dat" beside the data file): the container header, then one
// AUDO chunk of the entries, whose offsets count from the start of that file.
bool WriteAudioGroupFile(const std::string& path, const std::vector<AudioEntry>& entries, std::string* error);

// AGRP: {u32 count, count x u32 record offset}, then the records {u32 name}. Group 0 is the default.
void WriteAudioGroups(GameDataBuilder& builder, const std::vector<std::string>& names);

// A RIFF WAVE file ("fmt " of 16 bytes, PCM, then "data") holding the samples as given.
std::vector<uint8_t> MakeWav(const std::vector<uint8_t>& pcm, int channels, int bits, int rate);
// Signed 16-bit samples of a sine tone, the same on every channel, as little-endian bytes.
std::vector<uint8_t> SynthesizeTone16(int frames, int channels, int rate, double frequency, double amplitude);

}  // namespace gamedata
