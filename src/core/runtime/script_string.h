// Script strings: shared, reference-counted records behind string values.
//
// Many values share one record; the record (and its text, unless the text is constant) is freed when
// the last of them is released. A record's text never changes: every operation that changes a string
// value gives the value a new record.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

struct ScriptString {
    const char* text;  // zero-terminated UTF-8, or null for a record without text
    int32_t count;     // values that refer to the record
    int32_t length;    // bytes without the terminator; the top bit marks a text the record does not
                       // free itself (a constant, or a short text stored behind the record)
};
static_assert(sizeof(ScriptString) == 16 && offsetof(ScriptString, count) == 8 && offsetof(ScriptString, length) == 12,
              "text, count, length");

constexpr uint32_t SCRIPT_STRING_CONST_BIT = 0x80000000u;

inline bool ScriptString_IsConst(const ScriptString* record) {
    return (static_cast<uint32_t>(record->length) & SCRIPT_STRING_CONST_BIT) != 0;
}
inline int32_t ScriptString_Length(const ScriptString* record) {
    return static_cast<int32_t>(static_cast<uint32_t>(record->length) & ~SCRIPT_STRING_CONST_BIT);
}

// Drops one count of the record under the memory manager's lock, freeing it (and its text unless
// constant) at 0.
void ScriptString_Release(ScriptString* record);
// The same for a caller already holding the memory manager's lock ("MemoryManager_Mutex"): a record
// other values still refer to only loses its count, without a call or another hold of the lock.
inline void ScriptString_ReleaseHeld(ScriptString* record) {
    if (record != nullptr && record->count > 1)
        --record->count;
    else
        ScriptString_Release(record);
}
// Records currently alive (for tests and statistics).
int64_t ScriptString_LiveRecords();

// A string value over a new record holding a private copy of the text (null text: no text, length 0).
void RValue_FromText(RValue& value, const char* text);
// Releases the value's old content, then makes it a string as RValue_FromText.
void RValue_AssignText(RValue& value, const char* text);
// A string value over a new record that points at the text without copying it; never freed.
void RValue_FromConstText(RValue& value, const char* text);
// The "+=" of two string values: the left value gets a new record holding left followed by right.
void RValue_ConcatStrings(RValue& left, const RValue& right);

// A copy of the text from the engine allocator, tagged with the caller's source line; null stays null.
// These routines and the string values above never hand out a null block: when the heap is exhausted
// and the out-of-memory handler did not raise, the process ends with "Memory allocation failed:
// Attempting to allocate <n> bytes" on standard error (exit code 1).
char* String_Duplicate(const char* text, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// A new text holding a followed by b; a copy of the other when one is null; null when both are.
char* String_Concat(const char* a, const char* b);
// The length of the text within its first n bytes, or n when no terminator lies there.
int32_t String_BoundedLength(const char* text, int32_t n);
// The shared constant empty text.
const char* Stub_ReturnEmptyText();
// A record's first word (for a ScriptString, its text).
const void* Stub_LoadFirstWord(const void* record);
// The integer written in the given radix (2 to 36) into buffer, which must hold 34 bytes; radix 10
// writes a minus sign for negative numbers, other radixes write the 32-bit pattern unsigned.
char* Crt_IntToText(int32_t number, char* buffer, int radix);
