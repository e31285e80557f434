// A growable text buffer {text, capacity, used}. The text is always terminated once something was
// appended. The buffer comes from the memory manager, or from the system heap when systemHeap is
// set before the first append (the form the bytecode listing uses).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/console.h"

struct TextBuilder {
    char* text = nullptr;
    int32_t capacity = 0;
    int32_t used = 0;
    bool systemHeap = false;

    TextBuilder() = default;
    // The buffer goes with the builder, also when a script error unwinds past it.
    ~TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;
};
static_assert(offsetof(TextBuilder, capacity) == 8 && offsetof(TextBuilder, used) == 12, "text, capacity, used");

// Makes room for n more bytes (a text and its terminator). When they do not fit
// (capacity - used - 1 < n) the capacity grows to 3/2 of itself (3/2 of n from empty), or to 3/2 of
// used + n when that is more. False when out of memory or past 2 GiB; the builder is unchanged.
bool TextBuilder_Reserve(TextBuilder* builder, int32_t n);
// Appends a text (length bytes, or up to its terminator when length is negative).
bool TextBuilder_Append(TextBuilder* builder, const char* text, int32_t length = -1);
// Formats into a 4096-byte buffer and appends the result.
bool TextBuilder_AppendFormat(TextBuilder* builder, const char* format, ...) QP_PRINTF_FORMAT(2, 3);
// The text so far ("" when empty).
const char* TextBuilder_Text(const TextBuilder* builder);
// Frees the buffer and empties the builder.
void TextBuilder_Free(TextBuilder* builder);
