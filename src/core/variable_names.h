// Variable names and their ids, as far as the object base needs them.
//
// Named properties of instances and structs are reached by a 32-bit variable id: 100000 plus the
// name's index in the slot-name array. Ids below 10000 are built-in variables. The loader's listed
// globals, the old-format global list and the access paths belong to the variable work.
#pragma once

#include <cstdint>

constexpr int32_t VARIABLE_SLOT_ID_BASE = 100000;

// The id of a name, made (100000 + its slot) when the name is new.
int32_t Variable_SlotIdForName(const char* name);
// The id of a name, or -1 when it has none; nothing is created.
int32_t Variable_FindSlotId(const char* name);
// The name of a slot id, or null when it was never given out.
const char* Variable_SlotName(int32_t id);
// Forgets every name (the loader's start, and tests).
void Variable_InitNameTables(int32_t listedCount, int32_t slotCount);

// The built-in variable index of a name, or -1. Built-in registry work: answers -1 until the
// registry exists (no built-in variable is registered before it).
int32_t BuiltinVar_FindIndex(const char* name);
