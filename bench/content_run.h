// What the benchmarks of the game's content share besides the data file (content_data.h): the CPU
// time of whole runs through the runner's test entry, a frame's cost being the difference between a
// run of 301 frames and a run of one (start-up, loading and shutdown cancel out).
#pragma once

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Under callgrind the frames of BENCH_FRAME_RANGE are counted one by one (see FrameTimes); without
// the header the range is ignored and a run under callgrind counts as callgrind was told to.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define CONTENT_BENCH_CALLGRIND 1
#else
#define CONTENT_BENCH_CALLGRIND 0
#endif

#include "audio/audio_system.h"
#include "content_data.h"
#include "core/base/memory_manager.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/gc_profile.h"
#include "game/game_module.h"
#include "platform/os/os_thread.h"
#include "runner/test_entry.h"

namespace content_bench {

inline double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Cost {
    double main = 0, process = 0;  // seconds of the main thread and of the whole process; -1: failed
};

// One run with the options given, measured.
inline Cost MeasureRun(const RunnerTestOptions& options) {
    const double main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const RunnerTestResult run = Runner_RunForTest(options);
    Cost cost{CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0, CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0};
    if (run.exitStatus != 0 || run.framesRun != options.frames) cost.main = cost.process = -1;
    return cost;
}

// The benchmark's iterations: `run(frames)` for 1 and 301 frames each; manual time is the main
// thread's CPU a frame, with the counters "main_ms" and "process_ms".
inline void FrameCost(benchmark::State& state, const std::string& dataFile,
                      const std::function<Cost(int)>& run) {
    if (dataFile.empty()) {
        state.SkipWithError("gamedata-build failed on content/ (run from the clone's root)");
        return;
    }
    constexpr int kFrames = 300;
    double mainTotal = 0, processTotal = 0;
    for (auto _ : state) {
        const Cost one = run(1);
        const Cost many = run(1 + kFrames);
        if (one.main < 0 || many.main < 0) {
            state.SkipWithError("the room did not run its frames");
            return;
        }
        const double main = (many.main - one.main) / kFrames,
                     process = (many.process - one.process) / kFrames;
        mainTotal += main, processTotal += process;
        state.SetIterationTime(main);
    }
    state.counters["main_ms"] = mainTotal * 1e3 / double(state.iterations());
    state.counters["process_ms"] = processTotal * 1e3 / double(state.iterations());
}

// With BENCH_FRAME_TRACE naming a file, each run's frames are appended to it in the order they ran,
// one line a frame: the run's number (from 1), the frame's number, its milliseconds, the times the
// main thread was taken off its processor against its will during the frame, and the main thread's
// user-mode instructions retired in the frame (-1 when the processor's counter could not be opened:
// a line starting with '#' before the run's frames says why). Two runs of one scene play the same
// frames (the game is deterministic), so setting the runs side by side tells a slow frame's own
// work from the machine's noise; the switches tell frames that were interrupted (each interruption
// costs the frame its caches), and the instructions tell frames that did more.
inline bool FrameTraceWanted() {
    const char* path = std::getenv("BENCH_FRAME_TRACE");
    return path != nullptr && *path != '\0';
}

// What FrameTimes records of each measured frame besides its time, for the trace.
struct FrameTraceLine {
    long interruptions = -1;
    long long instructions = -1;
};

inline void AppendFrameTrace(int run, const std::vector<double>& frames,
                             const std::vector<FrameTraceLine>& lines, int fill, const std::string& note) {
    if (!FrameTraceWanted() || frames.empty()) return;
    const char* path = std::getenv("BENCH_FRAME_TRACE");
    FILE* file = std::fopen(path, "a");
    if (file == nullptr) {
        std::fprintf(stderr, "BENCH_FRAME_TRACE: cannot open %s for appending\n", path);
        return;
    }
    if (!note.empty()) std::fprintf(file, "# run %d: %s\n", run, note.c_str());
    for (size_t i = 0; i < frames.size(); ++i) {
        const FrameTraceLine line = i < lines.size() ? lines[i] : FrameTraceLine{};
        std::fprintf(file, "%d %d %.4f %ld %lld\n", run, fill + 1 + int(i), frames[i] * 1e3,
                     line.interruptions, line.instructions);
    }
    std::fclose(file);
}

// The main thread's involuntary context switches so far.
inline long Interruptions() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

// The calling thread's user-mode instructions retired, from the processor's own counter (kernel
// work left out, threads started later not counted). Where the counter cannot be opened (a virtual
// machine without a performance-monitoring unit, perf_event_paranoid above 2) Read answers -1 and
// Failure says why.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
        if (m_fd < 0)
            m_failure = std::string("instructions not counted: perf_event_open: ") + std::strerror(errno);
    }
    ~InstructionCounter() {
        if (m_fd >= 0) close(m_fd);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    long long Read() const {
        uint64_t value = 0;
        if (m_fd < 0 || read(m_fd, &value, sizeof value) != ssize_t(sizeof value)) return -1;
        return (long long)value;
    }
    const std::string& Failure() const { return m_failure; }

private:
    int m_fd = -1;
    std::string m_failure;
};

// With BENCH_FRAME_EVENTS naming a file, each run's frames are appended to it with what else
// happened to the main thread in the frame, one line a frame under a '#'-prefixed header of column
// names (bench/frame_events.py sets the slowest frames' columns beside the median frames'): the
// frame's CPU and wall milliseconds; its wall start and end (CLOCK_MONOTONIC seconds: with `perf
// record -k CLOCK_MONOTONIC` a profile's samples fall into their frames, bench/frame_profile.py);
// the CPU microseconds of the process's other threads in its wall span (the rasteriser's, the
// collector's free thread, the audio device's, the job workers'); the kernel's scheduler account of
// the thread (microseconds it waited runnable for a processor, migrations between processors, the
// processor it started and ended on); page faults, voluntary and involuntary switches, and lock
// acquisitions that found the lock held; the collector's driver call (generation, whether it began
// a pass or ran one to its end, the phase it left, objects made since the last call, its CPU
// microseconds by step, its units of marking and sweeping); the voice table's record changes and
// voices made; the memory manager's tracked kilobytes and the C library heap's end (in KiB) when the
// frame ended; and the CPU microseconds of two fixed pieces of work run right after the frame
// (FixedWorkProbe). Everything is read between frames, outside the timed part, but the reads and
// the probe leave the caches colder for the next frame: compare frame times within an events run,
// not with a plain run.
inline bool FrameEventsWanted() {
    const char* path = std::getenv("BENCH_FRAME_EVENTS");
    return path != nullptr && *path != '\0';
}

// The scheduler's account of the calling thread: nanoseconds waited runnable, and migrations.
struct SchedulerAccount {
    long long waitNanos = -1;
    long long migrations = -1;
};

inline SchedulerAccount ReadSchedulerAccount() {
    SchedulerAccount account;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long run = 0, wait = 0;
        if (std::fscanf(f, "%lld %lld", &run, &wait) == 2) account.waitNanos = wait;
        std::fclose(f);
    }
    if (FILE* f = std::fopen("/proc/thread-self/sched", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, "se.nr_migrations", 16) != 0) continue;
            const char* colon = std::strchr(line, ':');
            if (colon != nullptr) account.migrations = std::atoll(colon + 1);
            break;
        }
        std::fclose(f);
    }
    return account;
}

// CPU nanoseconds of the process's other threads so far: the rasteriser's ("llvmpipe-N"), the
// collector's free thread, the audio device's, the job workers' and the rest.
struct OtherThreadsCpu {
    long long raster = 0, collector = 0, audio = 0, jobs = 0, rest = 0;
};

inline OtherThreadsCpu ReadOtherThreadsCpu() {
    OtherThreadsCpu cpu;
    const long self = long(syscall(SYS_gettid));
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return cpu;
    while (const dirent* entry = readdir(tasks)) {
        const long tid = std::atol(entry->d_name);
        if (tid <= 0 || tid == self) continue;
        char path[64], name[32] = "";
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/comm", tid);
        if (FILE* f = std::fopen(path, "r")) {
            if (std::fgets(name, sizeof name, f) == nullptr) name[0] = '\0';
            std::fclose(f);
        }
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", tid);
        long long run = 0;
        if (FILE* f = std::fopen(path, "r")) {
            if (std::fscanf(f, "%lld", &run) != 1) run = 0;
            std::fclose(f);
        }
        long long& sum = std::strncmp(name, "llvmpipe", 8) == 0   ? cpu.raster
                         : std::strncmp(name, "GC", 2) == 0       ? cpu.collector
                         : std::strncmp(name, "SDLAudio", 8) == 0 ? cpu.audio
                         : std::strncmp(name, "Job", 3) == 0      ? cpu.jobs
                                                                  : cpu.rest;
        sum += run;
    }
    closedir(tasks);
    return cpu;
}

// Two fixed pieces of work timed by the main thread's CPU clock right after each frame (outside the
// frame), so the machine's own spread can be set beside the frames': a loop of arithmetic in
// registers (slowed only by what takes the processor or shares its core: interrupts, the host, a
// sibling thread) and a walk of dependent loads along one random cycle through 4 MiB, a cache line a
// step, the same 2,000 lines after every frame (slowed also by whatever emptied the caches since,
// and by the memory's own latency at the time).
class FixedWorkProbe {
public:
    FixedWorkProbe() : m_next(kSlots) {
        // One random cycle through the slots, a cache line apart.
        std::vector<uint32_t> order(kSlots / kStride);
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i * kStride;
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (size_t i = order.size() - 1; i > 0; --i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            std::swap(order[i], order[size_t(state >> 33) % (i + 1)]);
        }
        for (size_t i = 0; i < order.size(); ++i) m_next[order[i]] = order[(i + 1) % order.size()];
    }
    // Microseconds of CPU for the arithmetic and for the walk.
    std::pair<double, double> Run() {
        double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        uint64_t x = m_seed;
        for (int i = 0; i < kArithmeticSteps; ++i) x = x * 2862933555777941757ull + 3037000493ull;
        double t1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        uint32_t at = 0;
        for (int i = 0; i < kWalkSteps; ++i) at = m_next[at];
        const double t2 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        m_seed = x + at;  // kept, so neither loop is optimised away
        return {(t1 - t0) * 1e6, (t2 - t1) * 1e6};
    }

private:
    static constexpr uint32_t kSlots = (4u << 20) / sizeof(uint32_t), kStride = 16;
    static constexpr int kArithmeticSteps = 20000, kWalkSteps = 2000;
    std::vector<uint32_t> m_next;
    uint64_t m_seed = 1;
};

// The counters read at a frame's edges.
struct FrameEventSample {
    double wall = 0;
    rusage usage{};
    SchedulerAccount scheduler;
    OtherThreadsCpu others;
    MutexContention locks;
    uint64_t voiceChanges = 0;
    int32_t nextVoiceId = 0;
    int64_t trackedBytes = 0;  // the memory manager's tracked blocks
    uintptr_t heapTop = 0;     // the C library heap's end (sbrk(0))
    int cpu = -1;

    // At a frame's end the clock is read first, at its start last: the reads themselves stay
    // outside the frame's wall span.
    static FrameEventSample Take(bool atEnd) {
        FrameEventSample s;
        if (atEnd) s.wall = CpuSeconds(CLOCK_MONOTONIC);
        s.cpu = sched_getcpu();
        getrusage(RUSAGE_THREAD, &s.usage);
        s.scheduler = ReadSchedulerAccount();
        s.others = ReadOtherThreadsCpu();
        s.locks = Mutex_ThreadContention();
        s.voiceChanges = Audio_State().voiceRecordChanges;
        s.nextVoiceId = Audio_State().nextVoiceId;
        s.trackedBytes = MemoryManager_TrackedBytes();
        s.heapTop = reinterpret_cast<uintptr_t>(sbrk(0));
        if (!atEnd) s.wall = CpuSeconds(CLOCK_MONOTONIC);
        return s;
    }
};

inline const char* kFrameEventColumns =
    "run frame ms wall_ms start_s end_s raster_us gc_thread_us audio_us jobs_us others_us rq_wait_us "
    "migrations cpu_start cpu_end minflt majflt vcsw ivcsw lock_waits "
    "gc_gen gc_new gc_to_end gc_phase gc_made gc_us gc_flush_us gc_begin_us gc_mark_us gc_end_mark_us "
    "gc_dispose_us "
    "gc_sweep_us gc_hand_off_us gc_promote_us gc_release_us gc_mark_units gc_sweep_units voice_changes "
    "voices_made probe_alu_us probe_mem_us tracked_kb heap_top_kb";

// One frame's line, from the samples at its start and end and the collector's last call.
inline std::string FrameEventLine(int run, int frame, double seconds, const FrameEventSample& a,
                                  const FrameEventSample& b, std::pair<double, double> probe) {
    const GCCallProfile& gc = GC_LastCallProfile();
    double gcMicros = 0;
    for (double micros : gc.cpuMicros) gcMicros += micros;
    const auto delta = [](long long x, long long y) { return x >= 0 && y >= 0 ? y - x : -1; };
    char steps[256] = "";
    for (int i = 0, used = 0; i < GC_STEP_COUNT && used < int(sizeof steps); ++i)
        used += std::snprintf(steps + used, sizeof steps - size_t(used), " %.1f", gc.cpuMicros[i]);
    char text[768];
    std::snprintf(text, sizeof text,
                  "%d %d %.4f %.4f %.6f %.6f %.1f %.1f %.1f %.1f %.1f %.1f %lld %d %d %ld %ld %ld %ld %lld "
                  "%d %d %d %d %lld %.1f%s %lld %lld %llu %d %.1f %.1f %lld %lld",
                  run, frame, seconds * 1e3, (b.wall - a.wall) * 1e3, a.wall, b.wall,
                  double(b.others.raster - a.others.raster) * 1e-3,
                  double(b.others.collector - a.others.collector) * 1e-3,
                  double(b.others.audio - a.others.audio) * 1e-3,
                  double(b.others.jobs - a.others.jobs) * 1e-3, double(b.others.rest - a.others.rest) * 1e-3,
                  double(delta(a.scheduler.waitNanos, b.scheduler.waitNanos)) * 1e-3,
                  delta(a.scheduler.migrations, b.scheduler.migrations), a.cpu, b.cpu,
                  b.usage.ru_minflt - a.usage.ru_minflt, b.usage.ru_majflt - a.usage.ru_majflt,
                  b.usage.ru_nvcsw - a.usage.ru_nvcsw, b.usage.ru_nivcsw - a.usage.ru_nivcsw,
                  (long long)((b.locks.spun + b.locks.slept) - (a.locks.spun + a.locks.slept)), gc.generation,
                  gc.newPass ? 1 : 0, gc.runToEnd ? 1 : 0, int(gc.phaseAtEnd), (long long)gc.made, gcMicros,
                  steps, (long long)gc.units[GC_STEP_MARK], (long long)gc.units[GC_STEP_SWEEP],
                  (unsigned long long)(b.voiceChanges - a.voiceChanges), b.nextVoiceId - a.nextVoiceId,
                  probe.first, probe.second, (long long)(b.trackedBytes >> 10), (long long)(b.heapTop >> 10));
    return text;
}

inline void AppendFrameEvents(const std::vector<std::string>& lines) {
    if (!FrameEventsWanted() || lines.empty()) return;
    const char* path = std::getenv("BENCH_FRAME_EVENTS");
    FILE* file = std::fopen(path, "a");
    if (file == nullptr) {
        std::fprintf(stderr, "BENCH_FRAME_EVENTS: cannot open %s for appending\n", path);
        return;
    }
    std::fprintf(file, "# %s\n", kFrameEventColumns);
    for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

// BENCH_FRAME_RANGE ("first-last" or one frame, numbered as in the trace): under callgrind started
// with --collect-atstart=no, the main thread's costs of each of those frames are collected and
// dumped on their own, labelled "run R frame F" (bench/frame_costs.py reads them), from where the
// timed part of the frame starts to where it ends: the watch between frames is never counted.
// Started also with --instr-atstart=no, callgrind instruments the program only from the range's
// first frame to its last (the start-up and the scene's fill run several times faster). Off
// (first > last) when unset, malformed or not under valgrind.
struct FrameRange {
    int first = 1, last = 0;
    bool Holds(int frame) const { return frame >= first && frame <= last; }
};

inline FrameRange CallgrindFrameRange() {
    FrameRange range;
#if CONTENT_BENCH_CALLGRIND
    const char* text = std::getenv("BENCH_FRAME_RANGE");
    if (text == nullptr || RUNNING_ON_VALGRIND == 0) return range;
    int first = 0, last = 0;
    const int read = std::sscanf(text, "%d-%d", &first, &last);
    if (read == 1) last = first;
    if (read >= 1 && first >= 2 && last >= first)
        range = {first, last};
    else
        std::fprintf(stderr, "BENCH_FRAME_RANGE: expected 'first-last' (from frame 2), got '%s'\n", text);
#endif
    return range;
}

// Turns callgrind's collection on the calling thread on or off; `label`: dump what was collected.
inline void CallgrindCollect(bool on, const char* label = nullptr) {
#if CONTENT_BENCH_CALLGRIND
    CALLGRIND_TOGGLE_COLLECT;
    if (!on && label != nullptr) CALLGRIND_DUMP_STATS_AT(label);
#else
    (void)on, (void)label;
#endif
}

// Callgrind's instrumentation of the whole program on or off (a no-op where it already is).
inline void CallgrindInstrument(bool on) {
#if CONTENT_BENCH_CALLGRIND
    if (on)
        CALLGRIND_START_INSTRUMENTATION;
    else
        CALLGRIND_STOP_INSTRUMENTATION;
#else
    (void)on;
#endif
}

// The main thread's CPU time of each frame after the first `fill` of a whole run, read between
// frames; `each` runs after every frame and its own time is not counted. Empty when the run failed
// or `each` said the scene is not as it should be (by returning false on frame `fill`).
inline std::vector<double> FrameTimes(RunnerTestOptions options, int fill,
                                      const std::function<bool(RunnerTestWatch&, int)>& each) {
    static int runs = 0;
    ++runs;
    std::vector<double> frames;
    std::vector<FrameTraceLine> lines;
    const bool trace = FrameTraceWanted();
    const bool events = FrameEventsWanted();
    std::vector<std::string> eventLines;
    FrameEventSample eventStart;
    std::unique_ptr<FixedWorkProbe> probe(events ? new FixedWorkProbe : nullptr);
    if (events) GC_SetCallProfiling(true);
    const FrameRange range = CallgrindFrameRange();
    // Opened only for a trace: a counter read is a system call between frames.
    std::unique_ptr<InstructionCounter> counter(trace ? new InstructionCounter : nullptr);
    double last = 0;
    long lastInterruptions = 0;
    long long lastInstructions = -1;
    bool ready = false, collecting = false;
    for (int f = 1; f <= options.frames; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            const double now = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            const long long instructions = trace ? counter->Read() : -1;
            if (events && f > fill) {
                const FrameEventSample end = FrameEventSample::Take(true);
                eventLines.push_back(FrameEventLine(runs, f, now - last, eventStart, end, probe->Run()));
            }
            if (collecting) {
                const std::string label = "run " + std::to_string(runs) + " frame " + std::to_string(f);
                CallgrindCollect(false, label.c_str());
                collecting = false;
                if (f == range.last) CallgrindInstrument(false);
            }
            if (f > fill) frames.push_back(now - last);
            if (trace && f > fill)
                lines.push_back(
                    {Interruptions() - lastInterruptions,
                     instructions >= 0 && lastInstructions >= 0 ? instructions - lastInstructions : -1});
            const bool ok = each(w, f);
            if (f == fill) ready = ok;
            if (trace) lastInterruptions = Interruptions();
            if (range.Holds(f + 1)) {
                if (f + 1 == range.first) CallgrindInstrument(true);
                CallgrindCollect(true);
                collecting = true;
            }
            if (trace) lastInstructions = counter->Read();
            if (events) eventStart = FrameEventSample::Take(false);
            last = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        };
    }
    const RunnerTestResult run = Runner_RunForTest(options);
    if (collecting) {
        CallgrindCollect(false);
        CallgrindInstrument(false);
    }
    if (run.exitStatus != 0 || run.framesRun != options.frames || !ready) frames.clear();
    if (events) GC_SetCallProfiling(false);
    if (run.exitStatus != 0 || run.framesRun != options.frames || !ready) eventLines.clear();
    AppendFrameTrace(runs, frames, lines, fill, counter ? counter->Failure() : std::string());
    AppendFrameEvents(eventLines);
    std::sort(frames.begin(), frames.end());
    return frames;
}

// The counters "median_ms" and "p99_ms" of all the frame times gathered.
inline void ReportFrameTimes(benchmark::State& state, std::vector<double> all) {
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    state.counters["median_ms"] = all[all.size() / 2] * 1e3;
    state.counters["p99_ms"] = all[all.size() * 99 / 100] * 1e3;
}

// The iterations of a benchmark of one scene: each runs `options` whole through FrameTimes, sets the
// iteration's time to the median frame and gathers every frame for ReportFrameTimes; `failure` is
// the error when a run fails or the scene does not fill.
inline void SceneFrameTimes(benchmark::State& state, const RunnerTestOptions& options, int fill,
                            const std::function<bool(RunnerTestWatch&, int)>& each, const char* failure) {
    std::vector<double> all;
    for (auto _ : state) {
        const std::vector<double> frames = FrameTimes(options, fill, each);
        if (frames.empty()) {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(frames[frames.size() / 2]);
        all.insert(all.end(), frames.begin(), frames.end());
    }
    ReportFrameTimes(state, all);
}

// The common opening of a content benchmark: the data file built from content/ into the temporary
// folder `folder`, `room` started first (over what `options` already holds: input, a hook before the
// first room), `fill` frames for the scene to fill and `measured` frames measured, through
// SceneFrameTimes (BENCH_FRAMES, when set, is the measured count). Skips when the data file did not
// build.
inline void ContentSceneFrameTimes(benchmark::State& state, const char* folder, const char* room, int fill,
                                   int measured, const std::function<bool(RunnerTestWatch&, int)>& each,
                                   const char* failure, RunnerTestOptions options = {}) {
    const std::string& data = ContentDataFile(folder);
    if (data.empty()) {
        state.SkipWithError("the data file did not build (run from the clone's root)");
        return;
    }
    // BENCH_FRAMES shortens (or lengthens) the measured part: a run under a simulator such as
    // callgrind, where the scene's thousand frames would take an hour.
    if (const char* frames = std::getenv("BENCH_FRAMES"); frames != nullptr && std::atoi(frames) > 0)
        measured = std::atoi(frames);
    options.dataFile = data;
    options.firstRoom = room;
    options.frames = fill + measured;
    SceneFrameTimes(state, options, fill, each, failure);
}

// The main of a game benchmark: headless as the tests run (SDL's offscreen video on Mesa, no sound
// device), the game's code table installed, then the benchmarks the program registered.
inline int RunGameBenchmarks(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    CompiledCode_SetModule(&Game_FillCompiledCode);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace content_bench
