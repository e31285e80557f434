// What the built-in instance and game variables need from the objects subsystem: the bounding box,
// the collision tree's state, an object's collision flags, events sent to every instance of the
// room, and the current time broken into parts.
//
// The objects subsystem is not built yet. These are its entry points, placed where its code will
// go; until it arrives they do nothing, and the questions they answer say "no tree, no object".
#pragma once

#include <cstdint>

class CInstance;
class CObjectDef;

// Object definition flags that make instances of the object take part in collisions.
constexpr uint32_t OBJECT_FLAG_COLLISION_A = 0x08;
constexpr uint32_t OBJECT_FLAG_COLLISION_B = 0x20;

// Objects work: recomputes the instance's bounding box from sprite or mask, scale and angle,
// updates its collision-tree entry and clears its box-dirty flag. Empty until instance state exists.
void Compute_BoundingBox(CInstance* instance);
// Collision work: whether the collision tree holds every instance, solid or not. False until the
// tree exists.
bool CollisionTree_HoldsAllInstances();
// Objects work: the object definition's flags word. 0 until object definitions exist.
uint32_t CObjectDef_Flags(const CObjectDef* object);

// Events work: performs the event on every active instance of the room (nothing while a room change
// is pending). Empty until event dispatch exists; the events code's own definition replaces this one.
void Room_PerformEventAll(int32_t type, int32_t subtype);

// The runtime's relative-argument flag (argument_relative), cleared while an object event's code
// runs. Plain state until event execution exists; the events code's own definition replaces this one.
bool& Event_ArgumentRelative();

// Event type "other" and its subtypes that the score variables fire.
constexpr int32_t EVENT_TYPE_OTHER = 7;
constexpr int32_t EVENT_OTHER_NO_MORE_LIVES = 6;
constexpr int32_t EVENT_OTHER_NO_MORE_HEALTH = 9;

// The current time broken into parts, local or UTC by the date time-zone setting.
struct DateTimeParts {
    int32_t second = 0;
    int32_t minute = 0;
    int32_t hour = 0;
    int32_t dayOfMonth = 1;
    int32_t month = 0;  // 0 to 11
    int32_t yearsSince1900 = 0;
    int32_t weekday = 0;  // 0 Sunday
};
DateTimeParts Date_GetCurrentTimeParts();
// The date time-zone setting: true local time (the start), false UTC.
bool Date_UsesLocalTime();
void Date_SetUsesLocalTime(bool local);
