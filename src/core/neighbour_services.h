// The calls that the error path, compiled code and scripts make into subsystems that are not built
// yet: time lines, rooms and extension calls.
//
// Each call below is the one place where this code reaches one of those subsystems, so binding to
// the finished subsystem changes only neighbour_services.cpp. Until a subsystem exists its call
// finds nothing (no time line, no room). Tests install a NeighbourServices record to give the calls
// answers of their own. Object names, object and room instance lists come from InstanceTargets()
// (objects/instance_targets.h); built-in and extension names from the built-in registry.
#pragma once

#include <cstdint>

#include "core/rvalue.h"

struct NeighbourServices {
    // Time lines: the name of a time line index (null: none).
    const char* (*timelineName)(int32_t index) = nullptr;
    // Rooms: the name of a room (null: none).
    const char* (*roomName)(int32_t roomIndex) = nullptr;
    // Extensions: calls extension function id (500000 already taken off) with the arguments.
    void (*callExtension)(int32_t id, RValue& result, int32_t argc, RValue* args) = nullptr;
};

// Installs the record the calls use (tests); null goes back to the subsystems' own answers.
void Neighbour_Install(const NeighbourServices* services);

// ---- objects and time lines ----
// The object's name from InstanceTargets(); "<undefined>" for an index without an object.
const char* Neighbour_ObjectName(int32_t objectIndex);
const char* Neighbour_TimelineName(int32_t index);  // "<undefined>" without one

// ---- rooms ----
const char* Neighbour_RoomName(int32_t roomIndex);  // "<undefined>" without one
// The pending room request (-1: none; a room index; -100 the game ends; -400 the game ends after an
// error).
int32_t Neighbour_PendingRoom();
void Neighbour_SetPendingRoom(int32_t room);

// ---- extensions ----
void Neighbour_CallExtension(int32_t id, RValue& result, int32_t argc, RValue* args);
