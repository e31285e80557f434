/*
 * Measures where frame time goes and reports it as a call tree to the debugger or as a flat text
 * file. BeginFrame decides whether a frame is measured, Push and Pop walk the tree and add times
 * to its nodes, and EndFrame closes the totals, stores capture samples and starts timed dumps. The
 * methods share one global state, whose tree gathers across frames until WriteToDebugger or Init
 * empties it. Init must come first, and pushes and pops must pair up within a frame.
 */
#include "runner/profiler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/base/little_endian.h"
#include "files/load_save.h"
#include "platform/os/os_clock.h"
#include "runner/code_load.h"
#include "runner/command_line.h"
#include "runner/game_data.h"

// Only BeginFrame raises this flag, so switching profiling on in mid-frame takes effect at the
// next frame, while switching it off stops measuring at once.
bool profilingActive = false;

namespace {

// A stage's index is its position here, so inserting or moving a name renumbers the stages after
// it. kStageDoAStep must keep pointing at "DoAStep", now entry 21.
constexpr const char* kStageNames[] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};
constexpr int32_t kStageCount = int32_t(sizeof(kStageNames) / sizeof(kStageNames[0]));
constexpr int32_t kStageDoAStep = 21;
constexpr uint32_t kKindStage = 6;

// The platform name of the dump header: the runner reports platform number 0 on every host.
constexpr const char* kPlatformName = "Win32";

struct ProfilerState {
    // Bookkeeping time spent so far in this frame. Subtracting it from a clock reading gives a
    // time line on which the profiler costs nothing.
    int64_t overhead = 0;
    int64_t previousOverhead = 0;
    std::vector<ProfilerMarker> markers;
    // Node 0 is the root, with key 0, and stands for no marker. Links between nodes are indices,
    // with -1 for none, because growing the vector moves the nodes.
    std::vector<ProfilerNode> nodes;
    int32_t suppressed = 0;  // pushes past the limits, open inside the innermost real marker
    bool initialised = false;
    bool enabled = false;
    bool paused = false;
    bool inFrame = false;
    bool capture = false;
    bool dumpMode = false;
    std::string dumpPath;
    bool inSaveArea = false;
    int64_t lastDump = 0;
    std::vector<std::string> codeNames;
    bool codeNamesBuilt = false;
    int32_t dumpInterval = 0;
    int32_t frames = 0;
    int32_t builtinCount = 0;
    int32_t codeCount = 0;
    int64_t frameStart = 0;
    int64_t frameTotal = 0;
    int64_t wallTotal = 0;
    int64_t stepStart = 0;
    int64_t stepTotal = 0;
    int64_t lastStep = 0;
    // The node under which the next push looks for its child: the innermost open marker's node, or
    // the root.
    int32_t current = 0;
    // Capture stream: for each frame its time, its step time and its node count, then three
    // numbers per node if the tree has more than the root.
    std::vector<int32_t> samples;
};
ProfilerState g_profiler;

ProfilerNode NewNode(uint32_t key) {
    return ProfilerNode{key, 0, 0, -1, -1, 0};
}

// Markers hold node indices, so they are dropped together with the nodes.
void ResetTree() {
    ProfilerState& p = g_profiler;
    p.markers.clear();
    p.nodes.clear();
    p.nodes.push_back(NewNode(0));
    p.current = 0;
    p.suppressed = 0;
}

// Packs the kind into the top four bits: kind 6 with index 21 gives 0x60000015. Index bits above
// the low 28 are lost.
uint32_t KeyOf(uint32_t kind, uint32_t index) {
    return kind << 28 | (index & 0x0FFFFFFFu);
}

// The child of the current node with that key, appended as its last child when missing; -1 when
// the table is full.
int32_t FindOrAddChild(uint32_t key) {
    ProfilerState& p = g_profiler;
    int32_t last = -1;
    for (int32_t child = p.nodes[size_t(p.current)].firstChild; child >= 0; child = p.nodes[size_t(child)].nextSibling) {
        if (p.nodes[size_t(child)].key == key) return child;
        last = child;
    }
    if (int32_t(p.nodes.size()) >= Profiler::kMaxNodes) return -1;
    // Grows the table by doubling before it is full: from the 128 reserved by Init, the push at
    // size 127 moves it to 256. References to nodes do not survive this.
    if (p.nodes.size() + 1 >= p.nodes.capacity()) p.nodes.reserve(p.nodes.capacity() * 2);
    const auto node = int32_t(p.nodes.size());
    p.nodes.push_back(NewNode(key));
    // Appending after the last child keeps siblings in the order of their first call and leaves
    // existing indices unchanged.
    if (last < 0) {
        p.nodes[size_t(p.current)].firstChild = node;
    } else {
        p.nodes[size_t(last)].nextSibling = node;
    }
    return node;
}

void PutS32(std::vector<uint8_t>& out, int32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    PutLittleEndian(out.data() + at, value);
}
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutS32(out, static_cast<int32_t>(value));
}
void PutF32(std::vector<uint8_t>& out, float value) {
    const size_t at = out.size();
    out.resize(at + 4);
    PutLittleEndian(out.data() + at, value);
}

int32_t Clamp32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One dump line: formatted into at most 1,022 characters, then a line feed.
void WriteLine(FILE* file, const char* format, ...) QP_PRINTF_FORMAT(2, 3);
void WriteLine(FILE* file, const char* format, ...) {
    char line[1023];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::fputs(line, file);
    std::fputc('\n', file);
}

}  // namespace

// Code names are gathered by the first Dump, so until then a kind 1 marker yields "<?>".
std::string Profiler_MarkerName(uint32_t kind, uint32_t index) {
    const ProfilerState& p = g_profiler;
    if (kind == kKindStage) {
        return std::string("[") + (index < uint32_t(kStageCount) ? kStageNames[index] : "<?>") + "]";
    }
    if (kind == 1) {
        if (index < p.codeNames.size() && !p.codeNames[index].empty()) return p.codeNames[index];
        return "<?>";
    }
    // The index must lie below both the count taken at Init and the present one. Comparing in 64
    // bits keeps a huge unsigned index from turning negative and passing.
    if (kind == 0 && int64_t(index) < int64_t(p.builtinCount) && int64_t(index) < int64_t(Builtin_Count())) {
        return Builtin_EntryAt(int32_t(index)).name;
    }
    return "<?>";
}

// Only a dump path switches profiling on here. Without one the enabled flag keeps its value, and
// measuring waits for SetEnabled.
void Profiler::Init(const char* dumpPath, int32_t interval) {
    ProfilerState& p = g_profiler;
    const bool path = dumpPath != nullptr && dumpPath[0] != '\0';
    p.initialised = true;
    p.dumpMode = path;
    p.capture = !path && !GameData_State().gameFormat2;
    p.lastDump = 0;
    p.dumpInterval = interval;
    p.frames = 0;
    p.frameTotal = p.frameStart = p.stepStart = p.stepTotal = p.wallTotal = p.lastStep = 0;
    p.overhead = p.previousOverhead = 0;
    p.builtinCount = Builtin_Count();
    p.codeCount = CodeLoad_EntryCount();
    p.codeNames.clear();
    p.codeNamesBuilt = false;
    p.markers.clear();
    p.markers.reserve(10);
    p.nodes.clear();
    p.nodes.reserve(128);
    ResetTree();
    profilingActive = false;
    p.samples.clear();
    if (p.capture) p.samples.reserve(32768);
    if (path) {
        p.enabled = true;
        std::string full = dumpPath;
        // "prof.txt" has no separator and goes to the save directory; "out/prof.txt" is used as
        // given, and Dump creates no folder for it.
        p.inSaveArea = full.find_first_of("/\\") == std::string::npos;
        if (p.inSaveArea) {
            full = Win32_GetSaveDirectory() + full;
            if (full.size() > 1024) full.resize(1024);
        }
        p.dumpPath = full;
    }
}

void Profiler::BeginFrame() {
    ProfilerState& p = g_profiler;
    if (!p.initialised || !p.enabled || p.paused) {
        profilingActive = false;
        // Zero marks a gap: the next measured frame then adds nothing to wallTotal, so a pause is
        // not counted as frame time.
        p.frameStart = 0;
        return;
    }
    profilingActive = true;
    p.previousOverhead = p.overhead;
    p.inFrame = true;
    p.overhead = 0;
    // Markers left open by an earlier frame are discarded here without being timed; the tree
    // itself is kept.
    p.markers.clear();
    p.current = 0;
    p.suppressed = 0;
    const int64_t t = Platform_TimeMicros();
    // Wall time runs from one frame's start to the next and keeps the overhead in, unlike
    // frameTotal.
    if (p.frameStart != 0) p.wallTotal += t - p.frameStart;
    p.frameStart = t;
}

// Finds or creates the child node for this marker and makes it current. The clock is read first,
// so that the search and any table growth count as overhead and not as the marker's time.
void Profiler::Push(int32_t kind, int32_t index) {
    ProfilerState& p = g_profiler;
    const int64_t t0 = Platform_TimeMicros();
    if (!p.initialised) return;
    int32_t node = -1;
    // Once one push is suppressed, those nested in it are too, even if their nodes exist. The pops
    // can then be matched by a plain counter, innermost first.
    if (p.suppressed == 0 && int32_t(p.markers.size()) < kMaxDepth) node = FindOrAddChild(KeyOf(uint32_t(kind), uint32_t(index)));
    if (node < 0) {
        ++p.suppressed;
    } else {
        p.current = node;
        p.markers.push_back(ProfilerMarker{uint32_t(kind), uint32_t(index), uint32_t(node), t0 - p.overhead});
    }
    p.overhead += Platform_TimeMicros() - t0;
}

// A pop with nothing open is ignored, so markers dropped by a reset do no harm when their sites
// close them.
void Profiler::Pop() {
    ProfilerState& p = g_profiler;
    const int64_t t = Platform_TimeMicros();
    if (p.suppressed > 0) {
        --p.suppressed;
        return;
    }
    if (p.markers.empty()) return;
    const ProfilerMarker marker = p.markers.back();
    p.markers.pop_back();
    // Example: a push at 1000 with overhead 40 stores start 960. A pop at 1100 with overhead 55
    // gives 1100 - 55 - 960 = 85, leaving out the 15 spent on bookkeeping in between. Time in
    // child markers is included.
    const int64_t elapsed = t - p.overhead - marker.start;
    ProfilerNode& node = p.nodes[marker.node];
    node.calls += 1;
    node.total += uint64_t(elapsed);
    node.frameTime += elapsed;
    p.current = p.markers.empty() ? 0 : int32_t(p.markers.back().node);
}

void Profiler::BeginStep() {
    ProfilerState& p = g_profiler;
    // Taken before the push, on the same overhead-free time line that EndStep uses for its end
    // time.
    p.stepStart = Platform_TimeMicros() - p.overhead;
    p.lastStep = 0;
    Push(int32_t(kKindStage), kStageDoAStep);
}

void Profiler::EndStep() {
    ProfilerState& p = g_profiler;
    Pop();
    const int64_t d = Platform_TimeMicros() - (p.overhead + p.stepStart);
    p.stepTotal += d;
    // EndFrame stores this in the capture; BeginStep zeroes it first.
    p.lastStep = d;
}

void Profiler::EndFrame() {
    ProfilerState& p = g_profiler;
    // Cleared even when measuring was switched off in mid-frame, since WriteToDebugger refuses to
    // report while it is set.
    p.inFrame = false;
    if (!profilingActive) return;
    p.frames += 1;
    const int64_t t = Platform_TimeMicros();
    const int64_t frameTime = t - p.overhead - p.frameStart;
    p.frameTotal += frameTime;
    if (p.capture) {
        // Three header numbers plus three per node: a tree of 5 nodes needs 18 entries. A frame
        // that does not fit is left out whole, so the stream never ends in a partial frame.
        const size_t need = 3 + 3 * p.nodes.size();
        const bool room = p.samples.size() + need <= size_t(kMaxSamples);
        if (room) {
            if (p.samples.size() + need > p.samples.capacity()) {
                p.samples.reserve(std::max(p.samples.capacity() * 2, p.samples.size() + need));
            }
            p.samples.push_back(Clamp32(frameTime));
            p.samples.push_back(Clamp32(p.lastStep));
            p.samples.push_back(int32_t(p.nodes.size()));
        }
        if (p.nodes.size() > 1) {
            for (ProfilerNode& node : p.nodes) {
                if (room) {
                    const uint32_t kind = node.key >> 28, index = node.key & 0x0FFFFFFFu;
                    // The debugger's form of a key is decimal: stage 21 of kind 6 becomes 600021.
                    p.samples.push_back(int32_t(index + kind * 100000));
                    p.samples.push_back(Clamp32(node.frameTime));
                    // Next sibling in the high half, first child in the low half: sibling 7 and
                    // child 3 give 458755. A missing link, -1, becomes 0xFFFF in its half.
                    p.samples.push_back(int32_t(uint32_t(node.nextSibling) * 65536u + (uint32_t(node.firstChild) & 0xFFFFu)));
                }
                // Zeroed even when the frame was not stored, so a later sample holds one frame's
                // time and not a sum.
                node.frameTime = 0;
            }
        }
    }
    if (p.dumpMode && p.dumpInterval > 0) {
        // The first measured frame only starts the interval, so the first timed dump comes after
        // it has passed.
        if (p.lastDump == 0) p.lastDump = t;
        if (t - p.lastDump > int64_t(p.dumpInterval) * 1000000) {
            Dump();
            p.lastDump = t;
        }
    }
}

void Profiler::SetEnabled(bool enabled) {
    g_profiler.enabled = enabled;
    if (!enabled) profilingActive = false;
}

void Profiler::SetPaused(bool paused) {
    g_profiler.paused = paused;
    if (paused) profilingActive = false;
}

// Appends the totals and the tree, then starts a new collection period. During a frame, or with no
// frames measured, it writes a single 0 and resets nothing: open markers still refer to nodes, and
// the data stays for the next request.
void Profiler::WriteToDebugger(std::vector<uint8_t>& out) {
    ProfilerState& p = g_profiler;
    if (p.inFrame || p.frames == 0) {
        PutS32(out, 0);
        return;
    }
    PutS32(out, p.frames);
    PutF32(out, float(double(p.frameTotal) / 1000.0));
    PutF32(out, float(double(p.stepTotal) / 1000.0));
    PutF32(out, float(double(p.wallTotal) / 1000.0));
    PutS32(out, int32_t(p.nodes.size()));
    // A tree with only the root is sent as the count 1 with no node records after it.
    if (p.nodes.size() > 1) {
        for (const ProfilerNode& node : p.nodes) {
            const uint32_t kind = node.key >> 28, index = node.key & 0x0FFFFFFFu;
            PutU32(out, index + kind * 100000);
            // Calls and time are 64-bit in the node; only their low 32 bits are sent.
            PutU32(out, uint32_t(node.calls));
            PutU32(out, uint32_t(node.total));
            PutS32(out, node.firstChild);
            PutS32(out, node.nextSibling);
        }
    }
    if (p.capture) {
        PutU32(out, 1);
        // The samples have no length of their own in the record; each frame's node count tells how
        // many numbers belong to it.
        for (int32_t sample : p.samples) PutS32(out, sample);
        p.samples.clear();
    } else {
        PutU32(out, 0);
    }
    p.frames = 0;
    p.frameTotal = p.stepTotal = p.wallTotal = 0;
    ResetTree();
}

// Writes the flat report, replacing the previous file. It clears nothing, so successive dumps
// cover a growing period unless the debugger has collected the tree in between.
void Profiler::Dump() {
    ProfilerState& p = g_profiler;
    ErrorConsole().Output("Dumping profile data to %s\n", p.dumpPath.c_str());
    // A bare name went into the save area, which a game that saved nothing yet has not made.
    if (p.inSaveArea) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(p.dumpPath).parent_path(), error);
    }
    FILE* file = std::fopen(p.dumpPath.c_str(), "w");
    if (file == nullptr) {
        ErrorConsole().Output("...FAILED to open file\n");
        return;
    }
    if (!p.codeNamesBuilt) {
        p.codeNamesBuilt = true;
        p.codeCount = CodeLoad_EntryCount();  // the code is loaded by the first dump
        p.codeNames.assign(size_t(std::max(p.codeCount, 0)), std::string());
        for (int32_t i = 0; i < p.codeCount; ++i) {
            const char* name = CodeLoad_EntryName(i);
            if (name != nullptr) p.codeNames[size_t(i)] = name;
        }
    }
    // Averages over no frames (a run that ended before its first measured frame) read 0.
    const double frames = p.frames > 0 ? double(p.frames) : 1.0;
    const float a = float(double(p.frameTotal) / 1000.0);
    const float b = float(double(a) / frames);
    const float c = float((double(p.stepTotal) / 1000.0) / frames);

    struct Entry {
        uint32_t key;
        uint64_t calls;
        uint64_t total;
    };
    std::vector<Entry> entries;
    // Merges nodes with the same key, since a function called from several places has a node under
    // each parent. The root is skipped. A row includes the time of its callees, so the rows
    // overlap and do not add up to the frame time.
    for (size_t i = 1; i < p.nodes.size(); ++i) {
        const ProfilerNode& node = p.nodes[i];
        auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == node.key; });
        if (found == entries.end()) {
            entries.push_back(Entry{node.key, node.calls, node.total});
        } else {
            found->calls += node.calls;
            found->total += node.total;
        }
    }
    // Largest total first; equal totals keep the order in which their nodes were created.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.total > y.total; });

    WriteLine(file, "%s (%s)", Runner_Settings().gameFile.c_str(), kPlatformName);
    WriteLine(file, "%-30s %d", "Frame Count:", p.frames);
    WriteLine(file, "%-30s %d", "Frame total ms:", int(a));
    WriteLine(file, "%-30s %.2f", "Average frame time(ms):", double(b));
    WriteLine(file, "%-30s %.2f", "Average step time(ms):", double(c));
    WriteLine(file, "%s", "");
    WriteLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Entry& e : entries) {
        const std::string name = Profiler_MarkerName(e.key >> 28, e.key & 0x0FFFFFFFu);
        // A marker pushed but not yet popped has a node with no calls, so the divisor is held at 1
        // or more.
        const double calls = e.calls > 0 ? double(e.calls) : 1.0;
        // Example: 30000 microseconds in 10 calls over 5 frames prints 6.000 ms per frame, 3.000
        // ms per call and 2.000 calls per frame.
        WriteLine(file, "%-50s %-12.3f %-12.3f %.3f", name.c_str(), double(e.total) / frames * 0.001,
                  double(e.total) / calls * 0.001, calls / frames);
    }
    std::fclose(file);
}

// Writes the last report whatever the interval, so an interval of 0 still gives one dump at the
// end.
void Profiler::Finish() {
    const ProfilerState& p = g_profiler;
    if (p.initialised && p.dumpMode && !p.dumpPath.empty()) Dump();
}

void Profiler::Free() {
    ProfilerState& p = g_profiler;
    if (!p.initialised) return;
    // Also resets enabled and paused, so a later Init without a path does not inherit them.
    p = ProfilerState{};
    profilingActive = false;
}

int64_t Profiler::PreviousOverhead() { return g_profiler.previousOverhead; }
bool Profiler::Initialised() { return g_profiler.initialised; }
bool Profiler::Enabled() { return g_profiler.enabled; }
const std::string& Profiler::DumpPath() { return g_profiler.dumpPath; }
int32_t Profiler::NodeCount() { return int32_t(g_profiler.nodes.size()); }
// The number is not checked against NodeCount, and the reference holds only until the tree grows
// or is reset.
const ProfilerNode& Profiler::Node(int32_t number) { return g_profiler.nodes[size_t(number)]; }
int32_t Profiler::Frames() { return g_profiler.frames; }
int32_t Profiler::SampleCount() { return int32_t(g_profiler.samples.size()); }
