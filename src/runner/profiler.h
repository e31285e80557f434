// The profiler: frame by frame, the time spent in the runner's marked stages (kind 6), in each
// compiled script and event (kind 1, by code index) and in each built-in (kind 0, by registry
// index), as a call tree. The remote debugger switches it on and collects the tree with each status
// reply (WriteToDebugger); `-profiledump <file> <n>` writes a flat report every n seconds and at the
// end of the run (Dump). Times are microseconds of Platform_TimeMicros; the profiler's own
// bookkeeping is measured (overhead) and left out of every time it takes.
//
// Bounds the call tree and the capture buffer cannot outgrow: past kMaxNodes nodes or kMaxDepth open
// markers a push opens nothing and its time stays with the parent; the capture buffer stops taking
// frames at kMaxSamples entries until the debugger reads it. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProfilerMarker {
    uint32_t kind;
    uint32_t index;
    uint32_t node;
    int64_t start;  // overhead excluded
};

struct ProfilerNode {
    uint32_t key;  // kind << 28 | (index & 0x0FFFFFFF)
    uint64_t calls;
    uint64_t total;  // microseconds
    int32_t firstChild;
    int32_t nextSibling;
    int64_t frameTime;  // microseconds in the current frame
};

class Profiler {
public:
    static constexpr int32_t kMaxNodes = 65536;  // the capture packs child numbers in 16 bits
    static constexpr int32_t kMaxDepth = 4096;
    static constexpr int32_t kMaxSamples = 1 << 22;  // 16 MiB of capture at most

    // Run_Start: dump mode with a path (a bare name goes to the save area) and the seconds between
    // dumps, or none; capture (per-frame samples for the debugger) only without a path and without
    // the game format 2.
    static void Init(const char* dumpPath, int32_t interval);
    static void BeginFrame();
    static void EndFrame();
    static void BeginStep();
    static void EndStep();
    static void Push(int32_t kind, int32_t index);
    static void Pop();
    static void SetEnabled(bool enabled);
    static void SetPaused(bool paused);
    // The profile record of the debugger's status reply, appended little-endian.
    static void WriteToDebugger(std::vector<uint8_t>& out);
    static void Dump();
    static void Finish();
    static void Free();

    // The previous measured frame's overhead, which the main loop subtracts from its elapsed time.
    static int64_t PreviousOverhead();
    // Read-only views for the debugger and tests.
    static bool Initialised();
    static bool Enabled();
    static const std::string& DumpPath();
    static int32_t NodeCount();
    static const ProfilerNode& Node(int32_t number);
    static int32_t Frames();
    static int32_t SampleCount();
};

// Whether a measured frame is running (profilingActive): the gate of every push and pop site.
extern bool profilingActive;

// The dump's name of a marker: "[stage]" for kind 6, the code name for kind 1, the built-in's name
// for kind 0, "<?>" otherwise.
std::string Profiler_MarkerName(uint32_t kind, uint32_t index);
