#include "core/runtime/script_string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/memory_manager.h"
#include "core/runtime/script_string_adopt.h"
#include "platform/os/os_thread.h"

namespace {

int64_t g_liveRecords = 0;

// A block for a string or its record. When the heap cannot give it and the out-of-memory handler
// did not raise (another thread, quiet argument reads, or before start-up installed it), the
// process ends with the failure line rather than writing through a null block.
void* AllocateOrEnd(size_t size, const char* file, int line) {
    void* block = MemoryManager_Allocate(size, file, line, false);
    if (block != nullptr) return block;
    std::fprintf(stderr, "Memory allocation failed: Attempting to allocate %llu bytes\n",
                 static_cast<unsigned long long>(size));
    std::fflush(stderr);
    std::_Exit(1);
}

ScriptString* NewRecord(const char* text, int32_t length, bool constant) {
    auto* record = static_cast<ScriptString*>(AllocateOrEnd(sizeof(ScriptString), __FILE__, __LINE__));
    ++g_liveRecords;
    record->text = text;
    record->count = 1;
    record->length = constant ? static_cast<int32_t>(static_cast<uint32_t>(length) | SCRIPT_STRING_CONST_BIT) : length;
    return record;
}

int32_t TextLength(const char* text) {
    if (text == nullptr) return 0;
    size_t length = std::strlen(text);
    return length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(length);
}

const char g_emptyText[1] = "";

// Texts up to this many bytes are stored behind their record, in the same block: with the record
// and the terminator they stay within the memory manager's pooled sizes.
constexpr size_t kInlineTextMax = 512 - sizeof(ScriptString) - 1;

}  // namespace

void ScriptString_Release(ScriptString* record) {
    if (record == nullptr) return;
    // The memory manager's own recursive lock: a release made while it is held does not deadlock.
    MutexLock lock(MemoryManager_Mutex());
    if (--record->count == 0) {
        if (!ScriptString_IsConst(record)) QP_FREE(const_cast<char*>(record->text));
        QP_FREE(record);
        --g_liveRecords;
    }
}

int64_t ScriptString_LiveRecords() { return g_liveRecords; }

void RValue_FromText(RValue& value, const char* text) {
    char* copy = String_Duplicate(text);
    value.str = NewRecord(copy, TextLength(text), false);
    value.flags = 0;
    value.kind = VALUE_STRING;
}

void RValue_AssignText(RValue& value, const char* text) {
    // The text may belong to the value's own record: copy it before the release can free it.
    char* copy = String_Duplicate(text);
    RValue_Release(value);
    RValue_InitUndefined(value);
    value.str = NewRecord(copy, TextLength(copy), false);
    value.kind = VALUE_STRING;
}

void RValue_FromTextN(RValue& value, const char* text, size_t length) {
    const int32_t counted = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(length);
    if (length <= kInlineTextMax) {
        // A short text (the pieces of a split) shares one block with its record: one allocation and
        // one free instead of two. The record marks its text as not its own to free, as a constant
        // text's record does: the text goes with the record's block.
        auto* record = static_cast<ScriptString*>(AllocateOrEnd(sizeof(ScriptString) + length + 1, __FILE__, __LINE__));
        ++g_liveRecords;
        char* copy = reinterpret_cast<char*>(record + 1);
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        record->text = copy;
        record->count = 1;
        record->length = static_cast<int32_t>(static_cast<uint32_t>(counted) | SCRIPT_STRING_CONST_BIT);
        value.str = record;
    } else {
        auto* copy = static_cast<char*>(AllocateOrEnd(length + 1, __FILE__, __LINE__));
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        value.str = NewRecord(copy, counted, false);
    }
    value.flags = 0;
    value.kind = VALUE_STRING;
}

void RValue_AssignOwnedText(RValue& value, char* text, size_t length) {
    RValue_Release(value);
    RValue_InitUndefined(value);
    value.str = NewRecord(text, length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(length), false);
    value.kind = VALUE_STRING;
}

void RValue_FromConstText(RValue& value, const char* text) {
    value.str = NewRecord(text, TextLength(text), true);
    value.flags = 0;
    value.kind = VALUE_STRING;
}

void RValue_ConcatStrings(RValue& left, const RValue& right) {
    const char* a = RValue_TextOrNull(left);
    const char* b = RValue_TextOrNull(right);
    char* joined = String_Concat(a, b);
    RValue_AssignText(left, joined);
    QP_FREE(joined);
}

char* String_Duplicate(const char* text, const char* file, int line) {
    if (text == nullptr) return nullptr;
    size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(AllocateOrEnd(size, file, line));
    std::memcpy(copy, text, size);
    return copy;
}

char* String_Concat(const char* a, const char* b) {
    if (a == nullptr) return String_Duplicate(b);
    if (b == nullptr) return String_Duplicate(a);
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    auto* joined = static_cast<char*>(AllocateOrEnd(lengthA + lengthB + 1, __FILE__, __LINE__));
    std::memcpy(joined, a, lengthA);
    std::memcpy(joined + lengthA, b, lengthB + 1);
    return joined;
}

int32_t String_BoundedLength(const char* text, int32_t n) {
    if (text == nullptr || n <= 0) return 0;
    return static_cast<int32_t>(strnlen(text, static_cast<size_t>(n)));
}

const char* Stub_ReturnEmptyText() { return g_emptyText; }

const void* Stub_LoadFirstWord(const void* record) { return *static_cast<const void* const*>(record); }

char* Crt_IntToText(int32_t number, char* buffer, int radix) {
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    char digits[33];
    int count = 0;
    bool negative = radix == 10 && number < 0;
    uint32_t rest = negative ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    do {
        uint32_t digit = rest % static_cast<uint32_t>(radix);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        rest /= static_cast<uint32_t>(radix);
    } while (rest != 0);
    char* out = buffer;
    if (negative) *out++ = '-';
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
    return buffer;
}
