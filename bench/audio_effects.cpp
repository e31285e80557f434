// The filter, reverb and tremolo effects, and positioned voices, at 48 kHz stereo.
//
// - BM_EffectChain: a high-pass (80 Hz), a low-pass (8 kHz), the reverb and the tremolo (their
//   defaults otherwise), in that order, over 60 s of white noise in 1600-frame blocks, as a bus runs
//   its chain; "core_pct" is the CPU time per second of audio.
// - BM_SoxChain: the sox program (highpass 80, lowpass 8000, reverb, tremolo 5) over the same raw
//   samples, read from and written to files in a temporary folder; the children's CPU time per
//   second of audio.
// - BM_ReverbLoud and BM_ReverbTail: one second of the reverb alone on noise, then on silence after
//   it (a tail that decays towards the smallest floats; the effects keep IEEE arithmetic, without
//   flush-to-zero), each iteration going on from where the last one stopped.
// - BM_EngineEmitters: 128 looping mono voices in pairs on 64 points that move every pass, inverse
//   distance clamped (the falloff model 2 voices get), mixed by the engine's mixer on the manual
//   null device; BM_OpenAlScene renders the same scene through OpenAL Soft's loopback device
//   (loaded at run time, since its C names are the ones our mixer's interface is shaped after).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_bus.h"
#include "audio/audio_effects.h"
#include "audio/mixer_context.h"
#include "audio/output_devices.h"
#include "sound_records.h"
#include "bench_temp.h"

// POSIX leaves this declaration to the program; BM_SoxChain hands it to posix_spawnp so that sox
// runs with this process's environment.
extern char** environ;

namespace {

constexpr int kRate = 48000;
// In frames, not floats. At 48 kHz this is a thirtieth of a second, and 60 s of noise divides into
// exactly 1800 such blocks.
constexpr int kBlock = 1600;
constexpr int kNoiseSeconds = 60;
// Keep this even: both scenes place voice i on point i / 2, so 128 voices fill points 0 to 63 with
// two each.
constexpr int kVoices = 128;

// The callers pass the thread CPU clock, so time spent waiting or in other threads does not count.
// Only the difference of two readings means anything.
double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds over audio seconds, as a percentage: 0.6 s spent on 60 s of audio gives 1. With no
// audio processed, as when sox fails on its first run, it gives 0 instead of dividing by zero.
void ReportCore(benchmark::State& state, double cpuSeconds, double audioSeconds) {
    state.counters["core_pct"] = audioSeconds > 0.0 ? cpuSeconds / audioSeconds * 100.0 : 0.0;
}

// Interleaved stereo, 48000 * 60 * 2 = 5,760,000 floats, built on the first call and shared from
// then on. The fixed seed gives our chain and sox the same samples. Callers fetch it before their
// timed part, so generating it is never measured.
const std::vector<float>& Noise() {
    static const std::vector<float> noise = [] {
        std::mt19937 random(58);
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
        std::vector<float> out(static_cast<size_t>(kRate) * kNoiseSeconds * 2);
        for (float& v : out) v = sample(random);
        return out;
    }();
    return noise;
}

using EffectPtr = std::unique_ptr<AudioEffect>;
// The effect gets a bare pointer with no length, so the list must hold as many values as its type
// reads. The vector ends with this call, while the returned pointer owns the effect.
EffectPtr Make(int32_t type, std::vector<float> params) {
    return EffectPtr(AudioEffect_Create(type, params.data()));
}

// The chain is built once, outside the loop, so filter and reverb state carries over from block to
// block and from one iteration to the next.
void BM_EffectChain(benchmark::State& state) {
    std::vector<EffectPtr> chain;
    // Process runs in the order of these pushes. The order, the two cutoffs and the tremolo speed
    // have to stay in step with the sox arguments in BM_SoxChain for the two results to be
    // comparable.
    chain.push_back(Make(kAudioEffectHPF2, {0, 80, 1.5f}));
    chain.push_back(Make(kAudioEffectLPF2, {0, 8000, 1.5f}));
    chain.push_back(Make(kAudioEffectReverb1, {0, 0.7f, 0.1f, 0.35f}));
    chain.push_back(Make(kAudioEffectTremolo, {0, 5, 1, 0, 2}));
    std::vector<float> block(static_cast<size_t>(kBlock) * 2);
    const std::vector<float>& noise = Noise();
    double cpu = 0.0, audio = 0.0;
    for (auto _ : state) {
        const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        // Steps by floats, not frames: 3200 at a time. The condition admits full blocks only, so a
        // shorter remainder would be left out if the constants stopped dividing evenly.
        for (size_t at = 0; at + block.size() <= noise.size(); at += block.size()) {
            // Process overwrites its input, so each block works on a copy and the shared noise
            // stays intact. The copy is part of the measured time.
            std::copy(noise.begin() + static_cast<int64_t>(at), noise.begin() + static_cast<int64_t>(at + block.size()),
                      block.begin());
            for (EffectPtr& effect : chain) effect->Process(block.data(), 2, kBlock);
            benchmark::DoNotOptimize(block.data());
        }
        const double spent = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        // The case is registered with UseManualTime, so this value, CPU time instead of wall time,
        // is what the library reports for the iteration.
        state.SetIterationTime(spent);
        cpu += spent;
        audio += kNoiseSeconds;
    }
    ReportCore(state, cpu, audio);
}

// User plus system time of the children that have ended and been waited for. A running child adds
// nothing yet, so the second reading must come after waitpid. The total covers all children so
// far, hence the subtraction in BM_SoxChain.
double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void BM_SoxChain(benchmark::State& state) {
    const std::filesystem::path dir = BenchTempFolder("bench-audio-effects");
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in.raw").string();
    const std::string out = (dir / "out.raw").string();
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(Noise().data(), sizeof(float), Noise().size(), f);
        std::fclose(f);
    }
    // Raw samples carry no header, so the options before the input name state their type, rate and
    // channel count; the rate has to match kRate. The array borrows the characters of in and out,
    // which must outlive the loop, and ends with the null that posix_spawnp needs.
    const char* argv[] = {"sox", "-t", "f32", "-r", "48000", "-c", "2", in.c_str(), "-t", "f32", out.c_str(),
                          "highpass", "80", "lowpass", "8000", "reverb", "tremolo", "5", nullptr};
    double cpu = 0.0, audio = 0.0;
    for (auto _ : state) {
        const double start = ChildrenCpuSeconds();
        pid_t child = 0;
        int status = 0;
        // The order of the tests matters: waitpid runs only once a child was started, and the exit
        // code is read only after WIFEXITED says there is one. The cast is there because
        // posix_spawnp takes pointers to non-const characters.
        if (posix_spawnp(&child, "sox", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            // Leaving the loop with break instead of returning lets the folder still be removed
            // below.
            state.SkipWithError("sox did not run (the sox package)");
            break;
        }
        const double spent = ChildrenCpuSeconds() - start;
        state.SetIterationTime(spent);
        cpu += spent;
        audio += kNoiseSeconds;
    }
    ReportCore(state, cpu, audio);
    // With an error code, remove_all reports a failed removal here instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// One reverb lives through all iterations, so its state runs on. With tail set, iteration n
// measures the n-th second of silence after the noise; otherwise the same second of noise is fed
// in again and again.
void RunReverb(benchmark::State& state, bool tail) {
    EffectPtr reverb = Make(kAudioEffectReverb1, {0, 0.7f, 0.1f, 0.35f});
    std::vector<float> block(static_cast<size_t>(kRate) * 2);
    const std::vector<float>& noise = Noise();
    std::copy(noise.begin(), noise.begin() + static_cast<int64_t>(block.size()), block.begin());
    reverb->Process(block.data(), 2, kRate);  // the loud part the tail comes from
    double cpu = 0.0, audio = 0.0;
    for (auto _ : state) {
        // The block holds the previous output by now, so it is refilled each time. This happens
        // before the clock is read, leaving only Process in the measurement.
        if (tail) {
            std::fill(block.begin(), block.end(), 0.0f);
        } else {
            std::copy(noise.begin(), noise.begin() + static_cast<int64_t>(block.size()), block.begin());
        }
        const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        reverb->Process(block.data(), 2, kRate);
        const double spent = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        benchmark::DoNotOptimize(block.data());
        state.SetIterationTime(spent);
        cpu += spent;
        audio += 1.0;
    }
    ReportCore(state, cpu, audio);
}
void BM_ReverbLoud(benchmark::State& state) {
    RunReverb(state, false);
}
void BM_ReverbTail(benchmark::State& state) {
    RunReverb(state, true);
}

// One second of mono 16-bit samples, 48000 frames or 96,000 bytes. At 330 Hz that is a whole
// number of cycles, so the loop point falls between two full waves. Both scenes play these same
// bytes.
const std::vector<uint8_t>& TonePcm() {
    static const std::vector<uint8_t> pcm = gamedata::SynthesizeTone16(kRate, 1, kRate, 330.0, 0.3);
    return pcm;
}

// The point of pair i at pass n: circling the listener at 50 to 1000 units.
void PointAt(int point, int64_t pass, float* x, float* z) {
    // Point 0 circles at 50 units and point 63 at 995. Neighbouring points are 0.7 radians apart
    // and each pass turns them by 0.01: point 10 at pass 100 is at radius 200 and angle 8.
    const float radius = 50.0f + 15.0f * static_cast<float>(point);
    const float angle = static_cast<float>(point) * 0.7f + static_cast<float>(pass) * 0.01f;
    *x = radius * std::cos(angle);
    *z = radius * std::sin(angle);
}

void BM_EngineEmitters(benchmark::State& state) {
    // Set before the context is created, because the static_cast below is unchecked and relies on
    // the device being an ALCdevice_null.
    MixerDevice_SetFactory([]() -> ALCdevice_struct* { return new ALCdevice_null(true); });
    Mixer_ResetForTest();
    MixerContext_Create(nullptr, nullptr);
    auto* device = static_cast<ALCdevice_null*>(Mixer_GetContext()->device);
    AudioBusManager_Create();
    int32_t buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, TonePcm().data(), static_cast<int32_t>(TonePcm().size()), kRate);
    std::vector<int32_t> sources(kVoices);
    alGenSources(kVoices, sources.data());
    for (int32_t s : sources) {
        alSourcei(s, AL_BUFFER, buffer);
        alSourcei(s, AL_LOOPING, 1);
        // The distance model is set on each source here, while BM_OpenAlScene sets it once for its
        // context. The other source settings must be the same in both scenes.
        alSourcei(s, kMixerDistanceModel, AL_INVERSE_DISTANCE_CLAMPED);
        alSourcef(s, AL_REFERENCE_DISTANCE, 100.0f);
        alSourcef(s, AL_MAX_DISTANCE, 1000.0f);
        alSourcef(s, AL_GAIN, 0.05f);
        alSourcePlay(s);
    }
    double cpu = 0.0;
    int64_t pass = 0;
    for (auto _ : state) {
        const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        // Moving the voices is timed together with the mixing, as in BM_OpenAlScene.
        for (int i = 0; i < kVoices; ++i) {
            float x = 0, z = 0;
            PointAt(i / 2, pass, &x, &z);
            alSource3f(sources[static_cast<size_t>(i)], AL_POSITION, x, 0.0f, z);
        }
        benchmark::DoNotOptimize(device->MixBlock(kBlock));
        const double spent = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        state.SetIterationTime(spent);
        cpu += spent;
        ++pass;
    }
    // The pass counter also gives the audio length: 300 passes of 1600 frames at 48 kHz are 10 s.
    ReportCore(state, cpu, static_cast<double>(pass) * kBlock / kRate);
    AudioBusManager_Destroy();
    Mixer_ResetForTest();
}

// OpenAL Soft through its C interface, looked up at run time.
struct OpenAl {
    void* library = nullptr;
    void* (*alcGetProcAddress)(void*, const char*) = nullptr;
    void* (*alcCreateContext)(void*, const int*) = nullptr;
    char (*alcMakeContextCurrent)(void*) = nullptr;
    void (*alcDestroyContext)(void*) = nullptr;
    char (*alcCloseDevice)(void*) = nullptr;
    void* (*alcLoopbackOpenDeviceSOFT)(const char*) = nullptr;
    void (*alcRenderSamplesSOFT)(void*, void*, int) = nullptr;
    void (*alGenBuffers)(int, unsigned*) = nullptr;
    void (*alBufferData)(unsigned, int, const void*, int, int) = nullptr;
    void (*alGenSources)(int, unsigned*) = nullptr;
    void (*alSourcei)(unsigned, int, int) = nullptr;
    void (*alSourcef)(unsigned, int, float) = nullptr;
    void (*alSource3f)(unsigned, int, float, float, float) = nullptr;
    void (*alSourcePlay)(unsigned) = nullptr;
    void (*alDistanceModel)(int) = nullptr;
    void (*alDeleteSources)(int, const unsigned*) = nullptr;
    void (*alDeleteBuffers)(int, const unsigned*) = nullptr;

    // F is deduced from the member passed in, so the looked-up address is cast to that member's
    // own signature. A missing name leaves it null and returns false.
    template <typename F>
    bool Find(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(library, name));
        return f != nullptr;
    }
    bool Load() {
        // RTLD_LOCAL keeps the library's symbols out of the global scope, where they would share
        // names with the engine's mixer. RTLD_NOW makes unresolved symbols fail here instead of at
        // a later call.
        library = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        // The chain stops at the first name not found, so the pointers after it stay null.
        bool ok = Find(alcGetProcAddress, "alcGetProcAddress") && Find(alcCreateContext, "alcCreateContext") &&
                  Find(alcMakeContextCurrent, "alcMakeContextCurrent") &&
                  Find(alcDestroyContext, "alcDestroyContext") && Find(alcCloseDevice, "alcCloseDevice") &&
                  Find(alGenBuffers, "alGenBuffers") && Find(alBufferData, "alBufferData") &&
                  Find(alGenSources, "alGenSources") && Find(alSourcei, "alSourcei") &&
                  Find(alSourcef, "alSourcef") && Find(alSource3f, "alSource3f") &&
                  Find(alSourcePlay, "alSourcePlay") && Find(alDistanceModel, "alDistanceModel") &&
                  Find(alDeleteSources, "alDeleteSources") && Find(alDeleteBuffers, "alDeleteBuffers");
        if (!ok) return false;
        // The loopback calls are an extension, so they are asked for through alcGetProcAddress,
        // with a null device as none is open yet. Both are checked, since a library may lack the
        // extension.
        alcLoopbackOpenDeviceSOFT =
            reinterpret_cast<void* (*)(const char*)>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        alcRenderSamplesSOFT =
            reinterpret_cast<void (*)(void*, void*, int)>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        return alcLoopbackOpenDeviceSOFT != nullptr && alcRenderSamplesSOFT != nullptr;
    }
};

void BM_OpenAlScene(benchmark::State& state) {
    OpenAl al;
    if (!al.Load()) {
        state.SkipWithError("OpenAL Soft's loopback device is not there (the libopenal-dev package)");
        return;
    }
    constexpr int kFrequency = 0x1007, kChannels = 0x1990, kType = 0x1991, kStereo = 0x1501, kFloat = 0x1406;
    void* device = al.alcLoopbackOpenDeviceSOFT(nullptr);
    // Pairs of key and value, ended by 0. A loopback device has no hardware format to fall back
    // on, so rate, channels and sample type are all given here; they also fix the layout of the
    // out buffer below.
    const int attributes[] = {kFrequency, kRate, kChannels, kStereo, kType, kFloat, 0};
    void* context = device != nullptr ? al.alcCreateContext(device, attributes) : nullptr;
    if (context == nullptr || !al.alcMakeContextCurrent(context)) {
        state.SkipWithError("OpenAL Soft refused the loopback format");
        return;
    }
    // This is state of the current context, so it has to follow alcMakeContextCurrent. With the
    // default rolloff and the distances set below, points nearer than 100 units play at full
    // source gain, and one at 200 units at half.
    al.alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    unsigned buffer = 0;
    al.alGenBuffers(1, &buffer);
    al.alBufferData(buffer, AL_FORMAT_MONO16, TonePcm().data(), static_cast<int>(TonePcm().size()), kRate);
    std::vector<unsigned> sources(kVoices);
    al.alGenSources(kVoices, sources.data());
    for (unsigned s : sources) {
        al.alSourcei(s, AL_BUFFER, static_cast<int>(buffer));
        al.alSourcei(s, AL_LOOPING, 1);
        al.alSourcef(s, AL_REFERENCE_DISTANCE, 100.0f);
        al.alSourcef(s, AL_MAX_DISTANCE, 1000.0f);
        al.alSourcef(s, AL_GAIN, 0.05f);
        al.alSourcePlay(s);
    }
    std::vector<float> out(static_cast<size_t>(kBlock) * 2);
    double cpu = 0.0;
    int64_t pass = 0;
    for (auto _ : state) {
        const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < kVoices; ++i) {
            float x = 0, z = 0;
            PointAt(i / 2, pass, &x, &z);
            al.alSource3f(sources[static_cast<size_t>(i)], AL_POSITION, x, 0.0f, z);
        }
        // The length is in frames: 1600 of them fill all 3200 floats of out. The library mixes on
        // the calling thread, which is why the thread clock captures the work.
        al.alcRenderSamplesSOFT(device, out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        const double spent = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
        state.SetIterationTime(spent);
        cpu += spent;
        ++pass;
    }
    ReportCore(state, cpu, static_cast<double>(pass) * kBlock / kRate);
    // Sources go before the buffer, since OpenAL refuses to delete a buffer still attached to one.
    // The context is then released before it is destroyed, and destroyed before its device is
    // closed.
    al.alDeleteSources(kVoices, sources.data());
    al.alDeleteBuffers(1, &buffer);
    al.alcMakeContextCurrent(nullptr);
    al.alcDestroyContext(context);
    al.alcCloseDevice(device);
}

}  // namespace

// Three iterations are enough to fix by hand, as each one already processes 60 s of audio.
BENCHMARK(BM_EffectChain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxChain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverbLoud)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
// Sixty iterations of one second each follow the tail through a full minute of silence, so
// changing the count changes which part of the decay the average covers.
BENCHMARK(BM_ReverbTail)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineEmitters)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAlScene)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
