// The calls that the error path, compiled code, scripts and with statements make into subsystems
// that are being built beside them: object definitions and instance lists, rooms, the built-in and
// extension registries, and value coercion.
//
// Each call below is the one place where this code reaches one of those subsystems, so binding to
// the finished subsystem changes only neighbour_services.cpp. Until a subsystem exists its call
// finds nothing (no object, no room, no instance, no registered name). Tests install a
// NeighbourServices record to give the calls lists and names of their own.
#pragma once

#include <cstdint>

#include "core/rvalue.h"
#include "core/script_ref.h"  // BuiltinFn

class CInstance;

using InstanceVisitor = void (*)(CInstance* instance, void* context);

struct NeighbourServices {
    // Objects: the name of an object index (null: no such object); whether an object exists.
    const char* (*objectName)(int32_t objectIndex) = nullptr;
    bool (*objectExists)(int32_t objectIndex) = nullptr;
    // Objects: visits, in list order, the object's instance list (its instances and those of the
    // objects inheriting from it), the list of instances whose change of object is pending and the
    // list of instances whose activation is pending.
    void (*visitObjectInstances)(int32_t objectIndex, InstanceVisitor visit, void* context) = nullptr;
    void (*visitPendingObjectChange)(InstanceVisitor visit, void* context) = nullptr;
    void (*visitPendingActivation)(InstanceVisitor visit, void* context) = nullptr;
    // Objects: whether the instance's object is the object index or inherits from it.
    bool (*instanceOfObject)(CInstance* instance, int32_t objectIndex) = nullptr;
    // Time lines: the name of a time line index (null: none).
    const char* (*timelineName)(int32_t index) = nullptr;
    // Rooms: the first instance of the current room's active list (null: no room); the name of a room.
    CInstance* (*firstActiveInstance)() = nullptr;
    const char* (*roomName)(int32_t roomIndex) = nullptr;
    // Registries: the index of a built-in function or the id of an extension function by exact
    // name (-1: none); a built-in table entry by index (false: none).
    int32_t (*findBuiltinFunction)(const char* name) = nullptr;
    int32_t (*findExtensionFunction)(const char* name) = nullptr;
    bool (*builtinEntry)(int32_t index, const char** name, BuiltinFn* function) = nullptr;
    // Extensions: calls extension function id (below 500000 already taken off) with the arguments.
    void (*callExtension)(int32_t id, RValue& result, int32_t argc, RValue* args) = nullptr;
};

// Installs the record the calls use (tests); null goes back to the subsystems' own answers.
void Neighbour_Install(const NeighbourServices* services);

// ---- objects ----
const char* Neighbour_ObjectName(int32_t objectIndex);  // "<undefined>" for an index without an object
bool Neighbour_ObjectExists(int32_t objectIndex);
void Neighbour_VisitObjectInstances(int32_t objectIndex, InstanceVisitor visit, void* context);
void Neighbour_VisitPendingObjectChange(InstanceVisitor visit, void* context);
void Neighbour_VisitPendingActivation(InstanceVisitor visit, void* context);
bool Neighbour_InstanceOfObject(CInstance* instance, int32_t objectIndex);
const char* Neighbour_TimelineName(int32_t index);  // "<undefined>" without one

// ---- rooms ----
CInstance* Neighbour_FirstActiveInstance();
const char* Neighbour_RoomName(int32_t roomIndex);  // "<undefined>" without one
// The pending room change (0: none; -100 the game ends; -400 the game ends after an error).
int32_t Neighbour_PendingRoom();
void Neighbour_SetPendingRoom(int32_t room);

// ---- registries ----
int32_t Neighbour_FindBuiltinFunction(const char* name);
int32_t Neighbour_FindExtensionFunction(const char* name);
bool Neighbour_BuiltinEntry(int32_t index, const char** name, BuiltinFn* function);
void Neighbour_CallExtension(int32_t id, RValue& result, int32_t argc, RValue* args);

// ---- value coercion ----
// The value as an int32, as the value conversions do it: real and bool truncated toward zero
// (out of range: INT32_MIN), int32 and ref their number, int64 its low 32 bits, a string parsed as a
// base-10 integer ("unable to convert string \"%s\" to integer" and 0 when nothing is read).
int32_t Neighbour_ValueToInt32(const RValue& value);
