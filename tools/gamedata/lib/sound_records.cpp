/*
 * Writes the sound chunks SOND, AUDO and AGRP, and makes WAV data to put in them. SynthesizeTone16
 * gives raw samples, MakeWav wraps such samples in a file header, and the resulting bytes can
 * serve as an AudioEntry. Each chunk writer emits a count and a list of references, then places
 * the records in the same order, so list positions serve as indexes.
 */
#include "sound_records.h"

#include <cmath>
#include <cstring>

namespace gamedata {

namespace {

// Appends the low byte first and drops bits above 16, as WAV needs; PutU32 builds on it, so
// 0x11223344 comes out as 44 33 22 11.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}
// Copies exactly four characters without the closing zero, so tag must have at least four.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

SoundRecord MakeSound(const std::string& name, int32_t kind, int32_t audioIndex, int32_t group) {
    SoundRecord sound;
    sound.name = name;
    sound.kind = kind;
    sound.audioIndex = audioIndex;
    sound.group = group;
    return sound;
}

void WriteSounds(GameDataBuilder& builder, const std::vector<SoundRecord>& sounds) {
    ChunkWriter& w = builder.Chunk("SOND");
    w.U32(static_cast<uint32_t>(sounds.size()));
    std::vector<Label> records;
    for (const SoundRecord& sound : sounds) {
        // An empty record still takes a list position, as a null reference, so later sounds keep
        // their index.
        records.push_back(sound.empty ? Label() : w.NewLabel());
        w.RefOrNull(records.back());
    }
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SoundRecord& sound = sounds[i];
        if (sound.empty) continue;
        w.Align4();
        w.Place(records[i]);
        w.String(sound.name);
        w.I32(sound.kind);
        w.U32(0);
        if (sound.fileName.empty()) {
            w.NoString();
        } else {
            w.String(sound.fileName);
        }
        w.U32(0);
        w.F32(sound.volume);
        w.F32(sound.pitch);
        w.I32(sound.group);
        w.I32(sound.audioIndex);
    }
}

void WriteAudioEntries(GameDataBuilder& builder, const std::vector<AudioEntry>& entries) {
    ChunkWriter& w = builder.Chunk("AUDO");
    w.U32(static_cast<uint32_t>(entries.size()));
    std::vector<Label> places;
    for (const AudioEntry& entry : entries) {
        places.push_back(entry.missing ? Label() : w.NewLabel());
        w.RefOrNull(places.back());
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].missing) continue;
        // The audio before may end at any byte, so each length word is aligned again; the length
        // itself does not count that padding.
        w.Align4();
        w.Place(places[i]);
        w.U32(static_cast<uint32_t>(entries[i].bytes.size()));
        w.Raw(entries[i].bytes.data(), entries[i].bytes.size());
    }
}

// Uses a builder of its own, so the file holds only these entries. The audio chunk writes no
// strings, which is why they can be omitted.
bool WriteAudioGroupFile(const std::string& path, const std::vector<AudioEntry>& entries, std::string* error) {
    GameDataBuilder builder;
    WriteAudioEntries(builder, entries);
    BuildOptions options;
    options.omitStrings = true;
    return builder.WriteFile(path, error, options);
}

void WriteAudioGroups(GameDataBuilder& builder, const std::vector<std::string>& names) {
    ChunkWriter& w = builder.Chunk("AGRP");
    w.U32(static_cast<uint32_t>(names.size()));
    std::vector<Label> records;
    for (size_t i = 0; i < names.size(); ++i) {
        records.push_back(w.NewLabel());
        w.Ref(records.back());
    }
    for (size_t i = 0; i < names.size(); ++i) {
        w.Place(records[i]);
        w.String(names[i]);
    }
}

// Expects interleaved samples and a bits value that is a multiple of 8, since the frame size uses
// whole bytes: two channels of 16 bits give 4 bytes per frame.
std::vector<uint8_t> MakeWav(const std::vector<uint8_t>& pcm, int channels, int bits, int rate) {
    std::vector<uint8_t> out;
    const auto blockAlign = static_cast<uint32_t>(channels * (bits / 8));
    PutTag(out, "RIFF");
    // 36 counts what follows this field apart from the samples: 4 for "WAVE", 24 for the format
    // chunk and 8 for the data header. RIFF chunks are padded to even length, and the pad byte
    // counts here but not in the data length: 5 bytes of samples give 42 here and 5 there.
    PutU32(out, static_cast<uint32_t>(36 + pcm.size() + (pcm.size() & 1)));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    // Format 1 is uncompressed PCM.
    PutU16(out, 1);
    PutU16(out, static_cast<uint32_t>(channels));
    PutU32(out, static_cast<uint32_t>(rate));
    PutU32(out, static_cast<uint32_t>(rate) * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, static_cast<uint32_t>(bits));
    PutTag(out, "data");
    PutU32(out, static_cast<uint32_t>(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    if ((pcm.size() & 1) != 0) out.push_back(0);
    return out;
}

// The result fits MakeWav with bits set to 16. Amplitude must stay within -1 to 1, or the scaled
// value leaves the 16-bit range.
std::vector<uint8_t> SynthesizeTone16(int frames, int channels, int rate, double frequency,
                                      double amplitude) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(frames) * static_cast<size_t>(channels) * 2);
    constexpr double kTwoPi = 6.283185307179586;
    for (int f = 0; f < frames; ++f) {
        // The phase is computed from the frame number, so rounding errors do not add up. At 441 Hz
        // and a rate of 44100 one turn takes 100 frames, and frame 25 is the peak, 32767 at
        // amplitude 1.
        const double v = amplitude * std::sin(kTwoPi * frequency * f / rate);
        const auto sample = static_cast<int16_t>(std::lround(v * 32767.0));
        // Each channel gets the same sample, one after another within the frame.
        for (int c = 0; c < channels; ++c) PutU16(out, static_cast<uint16_t>(sample));
    }
    return out;
}

}  // namespace gamedata
