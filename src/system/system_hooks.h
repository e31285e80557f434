// What the system built-ins need from the layers above this folder (event dispatch and instances,
// rooms, the game speed clock, the game data header, the remote debugger). The runner installs the
// hooks at start-up (Runner_InitSubsystems); until then each hook answers as if nothing were there:
// no event runs, the game speed reads 0, the game data is of the older format.
#pragma once

#include <cstdint>

#include "core/runtime/script_ref.h"  // BuiltinFn

class CInstance;

// The counts of the tables above this folder that debug_event("ResourceCounts") reports.
struct UpperResourceCounts {
    int32_t mpGridCount = 0;
    int32_t mpGridMaxIndex = -1;
    int32_t mpGridAllocated = 0;
    int32_t pathCount = 0;
    int32_t roomCount = 0;
    int32_t timelineCount = 0;
    bool roomCurrent = false;
    int32_t instanceCount = 0;  // of the current room
};

struct SystemHooks {
    // The game data header's major version is 2 or more.
    bool (*gameFormat2)() = nullptr;
    // Text for the remote debugger (kind 1 plain text), only while one may be connected.
    void (*debuggerOutput)(int32_t kind, const char* text) = nullptr;
    // event_inherited, event_perform, event_perform_object: dispatch as compiled code does.
    void (*eventInherited)(CInstance* self, CInstance* other) = nullptr;
    void (*performEvent)(CInstance* self, CInstance* other, int32_t type, int32_t subtype) = nullptr;
    void (*performEventObject)(CInstance* self, CInstance* other, int32_t object, int32_t type,
                               int32_t subtype) = nullptr;
    // The game speed clock: the set speed (not positive: none), the running speed, setting it.
    double (*gameSpeedSet)() = nullptr;
    double (*gameSpeedFps)() = nullptr;
    void (*setGameSpeed)(double fps) = nullptr;
    // Marks the bounding box of every instance that uses the sprite as out of date.
    void (*dirtyInstanceBoxes)(int32_t sprite) = nullptr;
    void (*upperCounts)(UpperResourceCounts* out) = nullptr;
    // Sets or clears bit 1 (value 2) of the debug overlay's flag word.
    void (*setDebugOverlay)(bool shown) = nullptr;
    // Replaces the debug overlay's whole flag word (texturegroup_set_mode's debug display: 0x80 or 0).
    void (*setDebugDisplayWord)(int32_t word) = nullptr;
    // Ends the process through the crash handling ("CrashNow").
    void (*crashNow)() = nullptr;
    // The native of a resource built-in whose tables live above this folder (objects, paths, rooms,
    // timelines), or null when there is none; the "Resource.." list binds it in the entry's place.
    BuiltinFn (*resourceNative)(const char* name) = nullptr;
};

// The installed hooks; unset members stay null and are never called.
SystemHooks& System_Hooks();
void System_SetHooks(const SystemHooks& hooks);

// GameData_IsVersion2, through the hook (false without one).
bool System_GameFormat2();
