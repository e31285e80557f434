// The generated sounds: short 8-bit mono tones, sweeps and noise bursts for the effects, and a few
// seconds of a looping arpeggio for each song. Integer synthesis only.
#include <filesystem>

#include "gen_internal.h"

namespace contentgen {
namespace {

struct SoundSpec {
    std::string name;
    int index = 0;
    std::string wave = "square";
    int freq = 440, freqEnd = 440;
    int ms = 200;
    int rate = 22050;
    bool song = false;
    bool sustain = false;  // keeps its level to the end (looped effects) instead of fading out
    std::string kind = "uncompressed";
    int group = 0;
    double volume = 1.0;
};

// One sample (-128..127 scaled by `level` out of 256) of the wave at a 32-bit phase.
int WaveAt(const std::string& wave, uint32_t phase, Noise& noise) {
    if (wave == "square") return (phase & 0x80000000u) ? 100 : -100;
    if (wave == "saw") return int(phase >> 24) - 128;
    if (wave == "noise") return int(noise.Next() >> 24) - 128;
    // triangle
    const uint32_t folded = (phase & 0x80000000u) ? ~phase : phase;
    return int(folded >> 23) - 128;
}

void Tone(std::vector<uint8_t>& pcm, size_t start, size_t count, const std::string& wave, int f0, int f1, int rate,
          bool sustain, Noise& noise, int level) {
    uint32_t phase = 0;
    for (size_t i = 0; i < count; ++i) {
        const int64_t f = int64_t(f0) + (int64_t(f1) - f0) * int64_t(i) / int64_t(count);
        phase += uint32_t((uint64_t(f) << 32) / uint64_t(rate));
        // a 5 ms attack, then a linear fade to silence (or a held level and a 5 ms release)
        const int64_t attack = rate / 200;
        int64_t envelope = 256;
        if (int64_t(i) < attack) envelope = 256 * int64_t(i) / attack;
        if (sustain) {
            if (int64_t(count - i) < attack) envelope = 256 * int64_t(count - i) / attack;
        } else {
            envelope = envelope * int64_t(count - i) / int64_t(count);
        }
        const int sample = WaveAt(wave, phase, noise) * int(envelope) / 256 * level / 256;
        int mixed = int(pcm[start + i]) + sample;
        pcm[start + i] = uint8_t(mixed < 0 ? 0 : mixed > 255 ? 255 : mixed);
    }
}

// Levels out of 256. The game mixes many effects over its song at once (a stage's volleys, its
// satellites' shots and several explosions), and the sum must stay within full scale: an effect
// peaks near 0.28 and a song near 0.3 after its volume.
constexpr int kEffectLevel = 72, kNoteLevel = 70, kBassLevel = 85;

std::vector<uint8_t> Synthesize(const SoundSpec& s) {
    const size_t total = size_t(int64_t(s.rate) * s.ms / 1000);
    std::vector<uint8_t> pcm(total, 128);
    Noise noise(HashText(s.name));
    if (!s.song) {
        Tone(pcm, 0, total, s.wave, s.freq, s.freqEnd, s.rate, s.sustain, noise, kEffectLevel);
        return pcm;
    }
    // Songs: eighth notes of a pentatonic arpeggio over a bass note every bar, picked from the name's
    // hash; every note fades to silence inside its slot, so the loop point is seamless.
    static const int kScale[] = {100, 112, 126, 150, 168, 200, 224, 252};  // per cent of the root
    const size_t slot = size_t(s.rate / 8);
    for (size_t n = 0; n * slot + slot <= total; ++n) {
        const int step = kScale[noise.Next() % 8];
        Tone(pcm, n * slot, slot, s.wave, s.freq * step / 100, s.freq * step / 100, s.rate, false, noise, kNoteLevel);
        if (n % 8 == 0) {
            const size_t bar = std::min(total - n * slot, slot * 8);
            Tone(pcm, n * slot, bar, "triangle", s.freq / 2, s.freq / 2, s.rate, false, noise, kBassLevel);
        }
    }
    return pcm;
}

std::vector<uint8_t> WavFile(const std::vector<uint8_t>& pcm, int rate) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    u32(uint32_t(36 + pcm.size() + (pcm.size() & 1)));
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(uint32_t(rate));
    u32(uint32_t(rate));  // bytes per second
    u16(1);               // block align
    u16(8);               // bits
    tag("data");
    u32(uint32_t(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    if (pcm.size() & 1) out.push_back(0);
    return out;
}

bool ReadSound(json_object* entry, const std::string& where, SoundSpec* s, std::string* error) {
    SpecReader r(entry, where, error);
    s->name = r.Str("name");
    s->index = r.Int("index", 0, 0, 65535, true);
    s->wave = r.Str("wave", "square");
    if (s->wave != "square" && s->wave != "triangle" && s->wave != "saw" && s->wave != "noise")
        r.Fail("wave", "expected \"square\", \"triangle\", \"saw\" or \"noise\"");
    s->freq = r.Int("freq", 440, 20, 8000);
    s->freqEnd = r.Int("freq_end", s->freq, 20, 8000);
    s->ms = r.Int("ms", 200, 10, 10000);
    s->rate = r.Int("rate", 22050, 8000, 44100);
    s->song = r.Bool("song", false);
    s->sustain = r.Bool("sustain", false);
    s->kind = r.Str("kind", "uncompressed");
    if (s->kind != "uncompressed" && s->kind != "compressed" && s->kind != "streamed")
        r.Fail("kind", "expected \"uncompressed\", \"compressed\" or \"streamed\"");
    s->group = r.Int("group", 0, 0, 15);
    s->volume = r.Real("volume", 1.0, 0.0, 1.0);
    return r.Ok();
}

}  // namespace

bool WriteSounds(json_object* sounds, const std::string& specFile, const std::string& outDir, std::string* error) {
    const std::filesystem::path folder = std::filesystem::path(outDir) / "sounds";
    for (size_t i = 0; i < json_object_array_length(sounds); ++i) {
        SoundSpec s;
        if (!ReadSound(json_object_array_get_idx(sounds, i), specFile + ": sounds[" + std::to_string(i) + "]", &s, error))
            return false;
        const std::vector<uint8_t> wav = WavFile(Synthesize(s), s.rate);
        if (!WriteFileBytes((folder / (s.name + ".wav")).string(), wav.data(), wav.size(), error)) return false;
        JsonText json;
        json.Int("index", s.index).Str("file", s.name + ".wav").Str("kind", s.kind).Int("group", s.group);
        json.Number("volume", s.volume);
        if (!WriteFileText((folder / (s.name + ".json")).string(), json.Text(), error)) return false;
    }
    return true;
}

}  // namespace contentgen
