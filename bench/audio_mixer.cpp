// The software mixer at 48 kHz stereo: 128 looping voices (buffers at 44.1 and 48 kHz, mono and
// stereo, pitches from 0.75 to 1.19, spread left to right), mixed in 1600-frame passes on the manual
// null device, plain and with a bitcrusher and a delay on the main bus. Each case reports the share
// of one core that real-time playback takes ("core_pct", thread CPU time over the audio's duration)
// and how many such voices one core could mix in real time ("voices_per_core").
//
// In the same run, SDL_mixer mixes the same chunks (it resamples them when they load, and has no
// pitch) on SDL's disk driver writing to /dev/null with no delay, measured by the process's CPU time
// per second of audio.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <time.h>

#include "audio/audio_bus.h"
#include "audio/audio_effect_structs.h"
#include "audio/mixer_context.h"
#include "audio/output_devices.h"
#include "sound_records.h"

namespace {

constexpr int kBlock = 1600;
constexpr int kRate = 48000;

struct Tone {
    int channels;
    int rate;
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> wav;
};

const std::vector<Tone>& Tones() {
    static const std::vector<Tone> tones = [] {
        std::vector<Tone> list;
        for (int rate : {44100, 48000}) {
            for (int channels : {1, 2}) {
                Tone tone{channels, rate, gamedata::SynthesizeTone16(rate, channels, rate, 220.0 * channels, 0.2), {}};
                tone.wav = gamedata::MakeWav(tone.pcm, channels, 16, rate);
                list.push_back(std::move(tone));
            }
        }
        return list;
    }();
    return tones;
}

double ThreadCpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void ReportCore(benchmark::State& state, double cpuSeconds, double audioSeconds, int voices) {
    const double share = audioSeconds > 0.0 ? cpuSeconds / audioSeconds : 0.0;
    state.counters["core_pct"] = share * 100.0;
    state.counters["voices_per_core"] = share > 0.0 ? voices / share : 0.0;
}

// The engine's mixer on the manual null device with the given voices playing.
class EngineMixer {
public:
    explicit EngineMixer(int voices) {
        MixerDevice_SetFactory([]() -> ALCdevice_struct* { return new ALCdevice_null(true); });
        Mixer_ResetForTest();
        MixerContext_Create(nullptr, nullptr);
        m_device = static_cast<ALCdevice_null*>(Mixer_GetContext()->device);
        AudioBusManager_Create();
        for (const Tone& tone : Tones()) {
            int32_t id = 0;
            alGenBuffers(1, &id);
            alBufferData(id, tone.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, tone.pcm.data(),
                         static_cast<int32_t>(tone.pcm.size()), tone.rate);
            m_buffers.push_back(id);
        }
        m_sources.resize(static_cast<size_t>(voices));
        alGenSources(voices, m_sources.data());
        for (int i = 0; i < voices; ++i) {
            const int32_t s = m_sources[static_cast<size_t>(i)];
            alSourcei(s, AL_BUFFER, m_buffers[static_cast<size_t>(i) % m_buffers.size()]);
            alSourcei(s, AL_LOOPING, 1);
            alSourcef(s, AL_PITCH, 0.75f + static_cast<float>(i % 8) * 0.0625f);
            alSource3f(s, AL_POSITION, static_cast<float>(i % 16 - 8) * 10.0f, 0.0f, -10.0f);
            alSourcef(s, AL_GAIN, 0.05f);
            alSourcePlay(s);
        }
        m_device->MixBlock(kBlock);
    }
    ~EngineMixer() {
        AudioBusManager_Destroy();
        Mixer_ResetForTest();
    }
    void AddMainBusEffects() {
        AudioBus* main = AudioBusManager_Get()->MainBus();
        main->SetEffect(0, AudioEffect_CreateStruct(kAudioEffectBitcrusher, nullptr));
        main->SetEffect(1, AudioEffect_CreateStruct(kAudioEffectDelay, nullptr));
    }
    void Pass() { benchmark::DoNotOptimize(m_device->MixBlock(kBlock)); }

private:
    ALCdevice_null* m_device = nullptr;
    std::vector<int32_t> m_buffers;
    std::vector<int32_t> m_sources;
};

void RunEngine(benchmark::State& state, bool effects) {
    const int voices = static_cast<int>(state.range(0));
    EngineMixer mixer(voices);
    if (effects) mixer.AddMainBusEffects();
    double cpu = 0.0;
    int64_t passes = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        mixer.Pass();
        const double spent = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        state.SetIterationTime(spent);
        cpu += spent;
        ++passes;
    }
    ReportCore(state, cpu, static_cast<double>(passes) * kBlock / kRate, voices);
}

void BM_EngineMixer(benchmark::State& state) {
    RunEngine(state, false);
}
void BM_EngineMixerBitcrusherDelay(benchmark::State& state) {
    RunEngine(state, true);
}

std::atomic<int64_t> g_sdlFrames{0};
void CountFrames(void*, Uint8*, int bytes) {
    g_sdlFrames.fetch_add(bytes / 4, std::memory_order_relaxed);
}

void BM_SdlMixer(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, 2, 2048, nullptr, 0) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    std::vector<Mix_Chunk*> chunks;
    for (const Tone& tone : Tones())
        chunks.push_back(Mix_LoadWAV_RW(SDL_RWFromConstMem(tone.wav.data(), static_cast<int>(tone.wav.size())), 1));
    Mix_AllocateChannels(voices);
    for (int i = 0; i < voices; ++i) {
        Mix_Volume(i, 6);
        Mix_PlayChannel(i, chunks[static_cast<size_t>(i) % chunks.size()], -1);
    }
    Mix_SetPostMix(CountFrames, nullptr);
    double cpu = 0.0;
    double audio = 0.0;
    for (auto _ : state) {
        const int64_t frames = g_sdlFrames.load();
        const double start = ThreadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        while (g_sdlFrames.load() < frames + kRate) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double spent = ThreadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start;
        state.SetIterationTime(spent);
        cpu += spent;
        audio += static_cast<double>(g_sdlFrames.load() - frames) / kRate;
    }
    ReportCore(state, cpu, audio, voices);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

BENCHMARK(BM_EngineMixer)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineMixerBitcrusherDelay)->Arg(128)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlMixer)->Arg(128)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
