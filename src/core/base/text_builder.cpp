/*
 * Builds a growing, zero-terminated text in one heap block. Formatted text is printed to a stack
 * buffer, then appended; appending first reserves room, which may move the block. The systemHeap
 * flag picks the allocator for both taking and freeing, so it must not change while a block is
 * held.
 */
#include "core/base/text_builder.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/memory_manager.h"

bool TextBuilder_Reserve(TextBuilder* builder, int32_t n) {
    if (n < 0) return false;
    if (int64_t(builder->capacity) - builder->used - 1 >= n) return true;
    const int64_t needed = int64_t(builder->used) + n;
    int64_t capacity = builder->capacity == 0 ? int64_t(n) * 3 / 2 : int64_t(builder->capacity) * 3 / 2;
    // With capacity 100 and used 90, n = 20 needs 110 and gets 150; n = 200 needs 290, so 150
    // becomes 435.
    if (capacity < needed) capacity = needed * 3 / 2;
    if (capacity > INT32_MAX) return false;
    char* text;
    if (builder->systemHeap) {
        text = static_cast<char*>(std::malloc(size_t(capacity)));
    } else {
        text = static_cast<char*>(QP_ALLOC(size_t(capacity), false));
    }
    if (text == nullptr) return false;
    if (builder->text != nullptr) {
        std::memcpy(text, builder->text, size_t(builder->capacity));
        if (builder->systemHeap) {
            std::free(builder->text);
        } else {
            QP_FREE(builder->text);
        }
    }
    builder->text = text;
    builder->capacity = int32_t(capacity);
    return true;
}

bool TextBuilder_Append(TextBuilder* builder, const char* text, int32_t length) {
    const size_t count = length < 0 ? std::strlen(text) : size_t(length);
    // Keeps the count + 1 below, which makes room for the terminator, within int32_t.
    if (count >= size_t(INT32_MAX)) return false;
    // Growth frees the old block, so text must not point into the builder's own.
    if (!TextBuilder_Reserve(builder, int32_t(count) + 1)) return false;
    std::memcpy(builder->text + builder->used, text, count);
    builder->used += int32_t(count);
    builder->text[builder->used] = '\0';
    return true;
}

bool TextBuilder_AppendFormat(TextBuilder* builder, const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) return false;
    // Longer output is cut to 4095 bytes and still appended.
    const int32_t length = written < int(sizeof buffer) ? written : int32_t(sizeof buffer) - 1;
    return TextBuilder_Append(builder, buffer, length);
}

const char* TextBuilder_Text(const TextBuilder* builder) { return builder->text != nullptr ? builder->text : ""; }

void TextBuilder_Free(TextBuilder* builder) {
    if (builder->systemHeap) {
        std::free(builder->text);
    } else {
        QP_FREE(builder->text);
    }
    // With the fields reset and systemHeap kept, the builder can be filled again.
    builder->text = nullptr;
    builder->capacity = 0;
    builder->used = 0;
}

TextBuilder::~TextBuilder() { TextBuilder_Free(this); }
