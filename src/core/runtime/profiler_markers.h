// The profiler's markers as the code runner, method calls and the graphics frame open and close
// them. The profiler lives in the runner, which installs its entry points at start-up; without them
// profiling is never on and the markers do nothing.
#pragma once

#include <cstdint>

struct ProfilerMarkerHooks {
    const bool* active = nullptr;                           // profiling is measuring (the flag itself)
    void (*push)(int32_t category, int32_t index) = nullptr;  // opens a marker
    void (*pop)() = nullptr;                                // closes the innermost marker
};
void ProfilerMarkers_Install(const ProfilerMarkerHooks& hooks);

// An inactive site costs one read of the flag and one compare.
namespace profiler_detail {
extern const bool* g_active;
}  // namespace profiler_detail
inline bool ProfilerMarker_Active() {
    return *profiler_detail::g_active;
}
void ProfilerMarker_Push(int32_t category, int32_t index);
void ProfilerMarker_Pop();

// Runner stage markers (kind 6) the graphics frame pushes around its begin and its end.
constexpr int32_t kProfilerKindStage = 6;
constexpr int32_t kProfilerStageStartFrame = 25;
constexpr int32_t kProfilerStageEndFrame = 26;

// The runner stages (kind 6) by index, as the profile names them.
enum ProfilerStage : int32_t {
    kProfilerStageHandleCollision = 0,
    kProfilerStageCollisionInstance = 1,
    kProfilerStageComputeBoundingBox = 2,
    kProfilerStagePreciseCollision = 3,
    kProfilerStageHandleStep = 4,
    kProfilerStageInstanceMovement = 5,
    kProfilerStagePhysicsWorldUpdate = 6,
    kProfilerStageUpdateActiveLists = 7,
    kProfilerStageHandleAlarm = 8,
    kProfilerStageHandleMouse = 9,
    kProfilerStageHandleOther = 10,
    kProfilerStageParticleUpdate = 11,
    kProfilerStageDrawRoom = 12,
    kProfilerStageDrawTheRoom = 13,
    kProfilerStageSpriteDraw = 15,
    kProfilerStageSpriteDrawSimple = 16,
    kProfilerStageRoomSpeedSync = 20,
};

// A runner-stage marker for the life of a scope while profiling measures; closed on every exit,
// also when a script exception unwinds through it.
class ProfilerStageScope {
public:
    explicit ProfilerStageScope(int32_t stage) : m_open(ProfilerMarker_Active()) {
        if (m_open) ProfilerMarker_Push(kProfilerKindStage, stage);
    }
    ~ProfilerStageScope() {
        if (m_open) ProfilerMarker_Pop();
    }
    ProfilerStageScope(const ProfilerStageScope&) = delete;
    ProfilerStageScope& operator=(const ProfilerStageScope&) = delete;

private:
    bool m_open;
};

// The debug overlay's timing segments (name and colour) around the frame's stages. The overlay lives
// in the runner, which installs its entry points at start-up; without them nothing is recorded.
struct TimingSegmentHooks {
    void (*begin)(uint32_t colour, const char* name) = nullptr;
    void (*end)() = nullptr;
};
void TimingSegments_Install(const TimingSegmentHooks& hooks);
void TimingSegment_Begin(uint32_t colour, const char* name);
void TimingSegment_End();

// A timing segment for the life of a scope.
class TimingSegmentScope {
public:
    TimingSegmentScope(uint32_t colour, const char* name) { TimingSegment_Begin(colour, name); }
    ~TimingSegmentScope() { TimingSegment_End(); }
    TimingSegmentScope(const TimingSegmentScope&) = delete;
    TimingSegmentScope& operator=(const TimingSegmentScope&) = delete;
};
