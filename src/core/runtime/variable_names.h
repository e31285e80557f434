// Variable names and their ids.
//
// Compiled code never looks a variable up by name at run time: every name becomes a 32-bit id when
// the code is loaded. Ids 0 to 9999 are built-in variables (their registry index); 100000 and up are
// named variables of instances and structs, 100000 plus the name's index in the slot-name array. The
// compiled code's listed globals are reached by their index in the listed-name array, which is also
// their slot in the global object. Old-format data files name their globals in a list of their own.
//
// Tables: the listed-name array and the slot-name array (growable, 8 entries at a time, owning
// copies of their texts), the variable name map from name to id (owning its own copies), and the
// old-format global list. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t VARIABLE_SLOT_ID_BASE = 100000;
constexpr int32_t VARIABLE_NAME_GROWTH = 8;

// Clears both arrays and reserves room for the counts (when non-zero); makes a new empty variable
// name map of 128 entries. The old-format global list is emptied too.
void Variable_InitNameTables(int32_t listedCount, int32_t slotCount);
// Appends a copy of the name to the listed-name array (the loader, in descriptor order); its index.
int32_t Variable_AppendListedName(const char* name);
int32_t Variable_ListedCount();
const char* Variable_ListedName(int32_t index);  // null outside the array
// The slot-name array: its entry count and the name of id 100000 + index (null outside it).
int32_t Variable_SlotNameCount();
const char* Variable_SlotName(int32_t index);

// The map's id; else the built-in variable index; else a new id: the name's copy goes into the first
// empty entry of the slot-name array (appending when none is empty) and into the map. Null gives -1.
int32_t Variable_SlotIdForName(const char* name);
// The listed index of the name; else the map's id; else the built-in index; else the name is
// appended to the slot-name array and entered in the map. The kind is not used.
int32_t Variable_SlotIdForNameOnLoad(const char* name, int32_t kind);
// The built-in index; else 100000 + the index of the equal text in the old-format global list
// (appended when missing).
int32_t Variable_GlobalIdForName(const char* name);
// The map's id, or -1; nothing is created. The second form ignores its first argument.
int32_t Variable_FindSlotId(const char* name);
int32_t Variable_FindSlotId(const void* ignored, const char* name);
// For the remote debugger: the built-in index; else for kinds 0, 1, 2 and 4 the map's id; else -1.
int32_t Variable_FindIdByName(const char* name, int32_t kind);
// The name of an id: below 100000 the built-in variable's name ("<unknown built-in variable>" when
// out of range); from 100000 the slot-name entry, else the map entry with that id (new format) or the
// old-format list's entry; else "<unknown variable>". The target is not used.
const char* Variable_GetName(int32_t target, int32_t id);

// The data file's variable chunk is in the old format (set by the header reader).
void Variable_SetOldFormat(bool oldFormat);
bool Variable_IsOldFormat();
