// Process-wide state of variable access that the array paths read and fill.
//
// The variable access code keeps these for the length of one access: the global object (the holder
// of last resort for the write barrier), the current variable holder (the object whose variable is
// being read) and the out-of-range record that failure reports read after an array access failed.
// The variable work owns their setting; the array code only reads the holder and fills the record.
#pragma once

#include <cstdint>

class QPObjectBase;

// The global object, set by code loading when it makes it; null before.
QPObjectBase* Global_Object();
void Global_SetObject(QPObjectBase* object);

// The object whose variable is being read, or null when none is recorded.
QPObjectBase* Variable_CurrentHolder();
void Variable_SetCurrentHolder(QPObjectBase* holder);

// Filled by array access when an index is out of range; valid until the next access.
struct VariableOutOfRange {
    bool flag = false;
    int32_t index = 0;
    int32_t length = 0;
};
VariableOutOfRange& Variable_OutOfRangeRecord();

// Set when a target resolved to no alive instance; valid until the next access.
bool Variable_NoInstanceFlag();
void Variable_SetNoInstanceFlag(bool set);
