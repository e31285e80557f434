// The names and calls that the error path and compiled code need from their neighbours: time line
// and room names and extension calls.
//
// Each call below is the one place where this code reaches one of those subsystems. Room and time
// line names come from their tables, through the defaults the runner installs. Tests install a
// NeighbourServices record to give the calls answers of their own.
//
// Elsewhere: object names, ancestry and instance lists come from InstanceTargets()
// (core/runtime/instance_targets.h); the pending room request is Run_RoomRequest() (core/runtime/room_request.h); built-in and extension names come from the built-in registry.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

class CInstance;

struct NeighbourServices {
    // Time lines: the name of a time line index (null: none).
    const char* (*timelineName)(int32_t index) = nullptr;
    // Rooms: the name of a room (null: none).
    const char* (*roomName)(int32_t roomIndex) = nullptr;
    // Extensions: calls extension function id (500000 already taken off) with the arguments.
    void (*callExtension)(CInstance* self, CInstance* other, int32_t id, RValue& result, int32_t argc,
                          RValue* args) = nullptr;
};

// Installs the record the calls use (tests); null goes back to the subsystems' own answers.
void Neighbour_Install(const NeighbourServices* services);
// The subsystems' own answers, installed by the runner at start-up (the room and time line tables'
// names). Unset
// entries answer "<undefined>".
void Neighbour_InstallDefaults(const NeighbourServices& services);

// ---- time lines ----
const char* Neighbour_TimelineName(int32_t index);  // "<undefined>" without one

// ---- rooms ----
const char* Neighbour_RoomName(int32_t roomIndex);  // "<undefined>" without one

// ---- extensions ----
// A bound extension function runs through its library; any other id leaves the result as it is.
void Neighbour_CallExtension(CInstance* self, CInstance* other, int32_t id, RValue& result, int32_t argc,
                             RValue* args);
