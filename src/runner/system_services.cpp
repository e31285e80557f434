/*
 * Connects the system built-ins, the platform services and the asset lookup to the runner, the
 * objects and the rooms above them. One call fills two hook tables and hands each over complete,
 * then registers name lookups for five asset kinds. The small lambdas capture nothing and read the
 * game data and settings when they are called, so they follow later changes to that state.
 */
#include "runner/system_services.h"

#include <cstdlib>

#include "core/runtime/instance.h"
#include "objects/event_dispatch.h"
#include "objects/object_def.h"
#include "objects/pause_event.h"
#include "objects/resource_natives.h"
#include "objects/objects_entry.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"
#include "runner/game_data.h"
#include "objects/game_speed.h"
#include "runner/command_line.h"
#include "runner/runner_frame_services.h"
#include "runner/runner_main.h"
#include "runner/window.h"
#include "sprites/sprite_runtime.h"
#include "system/asset_lookup.h"
#include "system/platform_services.h"
#include "system/system_hooks.h"

namespace {

void UpperCounts(UpperResourceCounts* out) {
    out->mpGridCount = MotionGrid_Counts(&out->mpGridMaxIndex, &out->mpGridAllocated);
    out->pathCount = Path_Count();
    out->roomCount = Room_CountExisting();
    out->timelineCount = TimeLine_Count();
    // No room is current before the first one is entered, so the instance count is then 0 rather
    // than read through a null pointer.
    const CRoom* room = Room_Current();
    out->roomCurrent = room != nullptr;
    out->instanceCount = room != nullptr ? room->active.count : 0;
}

}  // namespace

void Runner_InstallSystemServices() {
    SystemHooks hooks;
    hooks.gameFormat2 = [] { return GameData_State().gameFormat2; };
    hooks.debuggerOutput = [](int32_t kind, const char* text) {
        // Text is dropped, not queued, when the loaded game's gameFormat2 flag is off.
        if (GameData_State().gameFormat2) Debug_QueueOutput(kind, text);
    };
    hooks.eventInherited = [](CInstance* self, CInstance* other) {
        // The cast does not adjust the pointer, so the QPObjectBase part must stay at the very
        // start of CInstance.
        Code_EventInherited(reinterpret_cast<QPObjectBase*>(self), reinterpret_cast<QPObjectBase*>(other));
    };
    hooks.performEvent = Instance_PerformEvent;
    hooks.performEventObject = [](CInstance* self, CInstance* other, int32_t object, int32_t type,
                                  int32_t subtype) {
        PerformEvent(reinterpret_cast<QPObjectBase*>(self), reinterpret_cast<QPObjectBase*>(other), object, type,
                     subtype);
    };
    hooks.gameSpeedSet = [] { return GameSpeed_Get().fps; };
    hooks.gameSpeedFps = GameSpeed_GetFPS;
    hooks.setGameSpeed = GameSpeed_SetFPS;
    hooks.dirtyInstanceBoxes = Sprite_DirtyInstanceBBoxes;
    hooks.upperCounts = UpperCounts;
    hooks.setDebugOverlay = [](bool shown) {
        // A reference, so the assignment below changes the runner settings themselves. Only bit
        // value 2 is touched: flags of 5 become 7 when shown and 5 again when hidden.
        int& flags = Runner_Settings().debugOverlayFlags;
        flags = shown ? (flags | 2) : (flags & ~2);
    };
    // Replaces the whole word, including the bit that setDebugOverlay switches.
    hooks.setDebugDisplayWord = [](int32_t word) { Runner_Settings().debugOverlayFlags = word; };
    // A deliberate crash for testing the crash reports: the fatal-signal path of the process.
    hooks.crashNow = [] { std::abort(); };
    hooks.resourceNative = ResourceNatives_Find;
    System_SetHooks(hooks);

    PlatformServiceHooks platform;
    platform.windowHasFocus = Window_HasFocus;
    platform.applicationSurfaceRect = [](int32_t out[4]) {
        const WindowRect rect = Window_GetApplicationSurfaceRect();
        out[0] = rect.x1;
        out[1] = rect.y1;
        out[2] = rect.x2;
        out[3] = rect.y2;
    };
    platform.configName = [] { return GameData_State().configName; };
    platform.gameName = [] { return GameData_State().gameName; };
    platform.paused = PauseEvent_IsPaused;
    platform.setReleaseMode = Runner_SetReleaseMode;
    PlatformServices_SetHooks(platform);

    // The functions go by position: find by name, test existence, get the name. A kind's three
    // must come from the same table, or an index found by one would mean something else to the
    // others.
    Asset_SetKindLookup(ASSET_OBJECT, {Object_FindByName, Object_Exists, Object_GetName});
    Asset_SetKindLookup(ASSET_ROOM, {Room_FindByName, Room_Exists, Room_GetName});
    Asset_SetKindLookup(ASSET_PATH, {Path_Find, Path_Exists, Path_GetName});
    Asset_SetKindLookup(ASSET_TIMELINE, {TimeLine_Find, TimeLine_Exists, TimeLine_GetName});
    Asset_SetKindLookup(ASSET_BACKGROUND, {Background_FindByName, Background_Exists, Background_GetName});
}
