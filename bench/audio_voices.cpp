// The audio system's per-frame work, on the manual null device at 48 kHz stereo with the sounds of a
// builder-made data file:
//   BM_AudioTick/N      one audio tick with N looping WAV voices (gain ramps, voice gains),
//   BM_PlayOnFullTable  a sound started while all 128 voices play (refused; /1: the last voice free;
//                       /2: the same after a refusal),
//   BM_MixFrame/N       the peer: mixing one 60 fps frame (800 frames) of the same N voices,
//   BM_OggFrame/N       one 20 ms frame with N in-memory Ogg voices decoded on the main thread (the
//                       polling fallback: tick, decode steps, refills, and the 960-frame mix),
//   BM_WavFrame/N       the peer: the same frame with N WAV voices,
//   BM_DecompressOgg    a whole decode of 3 s of stereo Ogg Vorbis (the integer decoder), and
//   BM_VorbisfileFloat  the peer: libvorbisfile's float decoder on the same bytes.
// "audio_x" is seconds of audio decoded or mixed per second of CPU.
#include <benchmark/benchmark.h>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_entry.h"
#include "audio/audio_services.h"
#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/ogg_audio.h"
#include "audio/output_devices.h"
#include "game_data_builder.h"
#include "ogg_encoder.h"
#include "platform/os/os_clock.h"
#include "records.h"
#include "datafile/game_data_container.h"
#include "sound_records.h"

namespace {

enum : int32_t { kWav = 0, kOgg = 1 };

const std::vector<uint8_t>& OggBytes() {
    static const std::vector<uint8_t> bytes =
        gamedata::EncodeOggVorbis(gamedata::SynthesizeTone16(3 * 44100, 2, 44100, 440.0, 0.4), 2, 44100);
    return bytes;
}

// The audio system started over two sounds: a 1 s stereo WAV and the 3 s stereo Ogg, in memory.
class AudioSystem {
public:
    AudioSystem() {
        using namespace gamedata;
        Platform_SetClockSource(&m_clock);
        Platform_TimerInit();
        MixerDevice_SetFactory([]() -> ALCdevice_struct* { return new ALCdevice_null(true); });
        COggAudio::ForcePollingForTest(true);
        Mixer_ResetForTest();
        Audio_SetNoAudio(false);
        Audio_SetEnabled(true);
        GameDataBuilder builder;
        WriteHeader(builder, HeaderRecord{});
        WriteSounds(builder, {MakeSound("snd_wav", kSoundUncompressed, 0), MakeSound("snd_ogg", kSoundCompressed, 1)});
        WriteAudioEntries(builder,
                          {{MakeWav(SynthesizeTone16(44100, 2, 44100, 330.0, 0.2), 2, 16, 44100)}, {OggBytes()}});
        std::string error;
        builder.Build(&m_bytes, &error);
        const GameDataImage image(m_bytes.data(), m_bytes.size());
        std::vector<DataChunk> chunks;
        image.WalkChunks(&chunks, &error);
        for (const DataChunk& chunk : chunks) {
            const uint8_t* payload = m_bytes.data() + chunk.payloadOffset;
            if (chunk.tag == DataTag("SOND")) Audio_Load(payload, chunk.size, m_bytes.data(), m_bytes.size());
            if (chunk.tag == DataTag("AUDO")) Audio_WAVs(payload, chunk.size, m_bytes.data(), m_bytes.size(), 0);
        }
        Audio_Init();
        Audio_PrepareSounds();
        m_device = static_cast<ALCdevice_null*>(Mixer_GetContext()->device);
    }
    ~AudioSystem() {
        Audio_Quit();
        Audio_SetEnabled(false);
        Mixer_ResetForTest();
        COggAudio::ForcePollingForTest(false);
        Platform_SetClockSource(nullptr);
    }
    void PlayLooping(int32_t sound, int count) {
        for (int i = 0; i < count; ++i) Audio_Play(SoundPlayParams_Plain(sound, 1.0, true));
    }
    // A 20 ms frame: the clock moves, the tick runs, the device mixes.
    void Frame(int32_t frames) {
        m_clock.Advance(20000);
        Audio_Tick();
        m_device->MixBlock(frames);
    }
    ALCdevice_null* Device() const { return m_device; }
    FakeClock& Clock() { return m_clock; }

private:
    FakeClock m_clock{1000000};
    std::vector<uint8_t> m_bytes;
    ALCdevice_null* m_device = nullptr;
};

void BM_AudioTick(benchmark::State& state) {
    AudioSystem audio;
    audio.PlayLooping(kWav, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        audio.Clock().Advance(16667);
        Audio_Tick();
    }
}
BENCHMARK(BM_AudioTick)->Arg(0)->Arg(32)->Arg(128);

// A sound started while all 128 voices play, at the voices' own priority: the allocator looks for a
// free voice, finds none and none to steal, and refuses. With /1 the last voice's source has run
// out each time, so the walk ends on it and the sound starts there; /2 is /1 after one refusal (a
// crowd's deaths: most plays refused, now and then a source runs out and the next play takes it).
void BM_PlayOnFullTable(benchmark::State& state) {
    AudioSystem audio;
    audio.PlayLooping(kWav, 128);
    const bool lastRunsOut = state.range(0) != 0;
    const int32_t lastSource = Audio_VoiceAt(127)->SourceId();
    if (state.range(0) == 2 && Audio_Play(SoundPlayParams_Plain(kWav, 1.0, true)) != -1)
        state.SkipWithError("the full table took a sound");
    for (auto _ : state) {
        if (lastRunsOut) alSourceStop(lastSource);
        benchmark::DoNotOptimize(Audio_Play(SoundPlayParams_Plain(kWav, 1.0, true)));
    }
}
BENCHMARK(BM_PlayOnFullTable)->Arg(0)->Arg(1)->Arg(2);

void BM_MixFrame(benchmark::State& state) {
    AudioSystem audio;
    audio.PlayLooping(kWav, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(audio.Device()->MixBlock(800));
}
BENCHMARK(BM_MixFrame)->Arg(32)->Arg(128);

void Frames(benchmark::State& state, int32_t sound) {
    AudioSystem audio;
    audio.PlayLooping(sound, static_cast<int>(state.range(0)));
    for (auto _ : state) audio.Frame(960);
    state.counters["audio_x"] =
        benchmark::Counter(0.02 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OggFrame(benchmark::State& state) {
    Frames(state, kOgg);
}
BENCHMARK(BM_OggFrame)->Arg(1)->Arg(4)->Arg(16);

void BM_WavFrame(benchmark::State& state) {
    Frames(state, kWav);
}
BENCHMARK(BM_WavFrame)->Arg(1)->Arg(4)->Arg(16);

void BM_DecompressOgg(benchmark::State& state) {
    AudioSystem audio;
    cAudio_Sound sound;
    sound.compressedData = OggBytes().data();
    sound.compressedSize = static_cast<int32_t>(OggBytes().size());
    for (auto _ : state) {
        int32_t id = DecompressOgg(&sound);
        alDeleteBuffers(1, &id);
    }
    state.counters["audio_x"] = benchmark::Counter(3.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecompressOgg)->Unit(benchmark::kMillisecond);

struct Memory {
    const std::vector<uint8_t>* bytes;
    size_t position;
};

size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
    auto* m = static_cast<Memory*>(source);
    const size_t n = std::min(size * count, m->bytes->size() - m->position);
    std::memcpy(out, m->bytes->data() + m->position, n);
    m->position += n;
    return n;
}

void BM_VorbisfileFloat(benchmark::State& state) {
    const ov_callbacks callbacks = {MemoryRead, nullptr, nullptr, nullptr};
    std::vector<char> pcm(4096);
    for (auto _ : state) {
        Memory memory{&OggBytes(), 0};
        OggVorbis_File file;
        ov_open_callbacks(&memory, &file, nullptr, 0, callbacks);
        int section = 0;
        while (ov_read(&file, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &section) > 0) {
        }
        ov_clear(&file);
    }
    state.counters["audio_x"] = benchmark::Counter(3.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VorbisfileFloat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
