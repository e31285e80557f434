// What the built-in instance and game variables need from the objects subsystem beyond the object
// table, event dispatch and instance state (objects/object_def.h, objects/event_dispatch.h,
// objects/instance_services.h): the collision tree's state and the current time broken into parts.
#pragma once

#include <cstdint>

// Whether the collision tree holds every instance, solid or not (collision_tree.cpp).
bool CollisionTree_HoldsAllInstances();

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
