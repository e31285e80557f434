// Event dispatch: the event numbering, the routine that performs one event on one instance with its
// guards, the record of the running event, event_inherited, and the per-event object lists and
// collision pairs that the frame passes walk.
#pragma once

#include <cstdint>

#include "core/runtime/current_event.h"
#include "core/runtime/room_request.h"
#include <unordered_set>
#include <vector>

class CInstance;
class QPObjectBase;

enum EventType : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_CLEANUP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRECREATE = 14,
    EVENT_TIMELINE = 100000,   // the type while a timeline moment runs
    EVENT_CREATION_CODE = -2,  // the type while a room's creation code runs
};

enum : int32_t {
    EVENT_STEP_NORMAL = 0,
    EVENT_STEP_BEGIN = 1,
    EVENT_STEP_END = 2,
    EVENT_OTHER_OUTSIDE = 0,
    EVENT_OTHER_BOUNDARY = 1,
    EVENT_OTHER_GAME_START = 2,
    EVENT_OTHER_GAME_END = 3,
    EVENT_OTHER_ROOM_START = 4,
    EVENT_OTHER_ROOM_END = 5,
    EVENT_OTHER_NO_MORE_LIVES = 6,
    EVENT_OTHER_ANIMATION_END = 7,
    EVENT_OTHER_END_OF_PATH = 8,
    EVENT_OTHER_NO_MORE_HEALTH = 9,
    EVENT_OTHER_USER0 = 10,
    EVENT_OTHER_BROADCAST = 76,
    EVENT_DRAW_NORMAL = 0,
    EVENT_DRAW_GUI = 64,
    EVENT_DRAW_RESIZE = 65,
    EVENT_DRAW_BEGIN = 72,
    EVENT_DRAW_END = 73,
    EVENT_DRAW_GUI_BEGIN = 74,
    EVENT_DRAW_GUI_END = 75,
    EVENT_DRAW_PRE = 76,
    EVENT_DRAW_POST = 77,
};

// The event that is running (CurrentEvent) is core/runtime/current_event.h's.

constexpr int32_t kDispatchDepthLimit = 32;
int32_t Dispatch_Depth();


void PerformEvent(QPObjectBase* self, QPObjectBase* other, int32_t objectIndex, int32_t type, int32_t subtype);
void Instance_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
void Room_PerformEventAll(int32_t type, int32_t subtype);
void PerformEventDirect(QPObjectBase* self, QPObjectBase* other, int32_t objectIndex, int32_t type, int32_t subtype);
void Code_EventInherited(QPObjectBase* self, QPObjectBase* other);
// Runs a timeline moment as the current event (object = the timeline, type 100000, subtype = the
// moment's time); nothing while a room change is pending or without the timeline or moment.
void TimeLine_PerformMoment(QPObjectBase* self, QPObjectBase* other, int32_t timeline, int32_t moment);

// Object event lists: for (type, subtype) the indices of the objects with a handler, ascending.
constexpr int32_t kEventListTypes = 15;
constexpr int32_t kEventListSubtypes = 256;
const std::vector<int32_t>& ObjectLists_Get(int32_t type, int32_t subtype);
void ObjectLists_Build();
void ObjectLists_Free();
void CreateColPairs();
// The collision pair set: (larger index << 32) | smaller index.
const std::unordered_set<uint64_t>& CollisionPairs();
// Whether any object index takes part in collision events, counted by the last CreateColPairs.
int32_t CollisionPairs_ObjectCount();
// The game header's function-use word (bit 57: collision pairs are needed); all bits by default.
void ObjectLists_SetFeatureMask(uint64_t mask);
