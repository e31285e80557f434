/*
 * Keeps a zero-terminated text in one block that grows by reallocation. Appending reserves room
 * first, then copies, so a pointer to the text may go stale with each append.
 */
#include "core/text_builder.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/memory_manager.h"

void TextBuilder_Reserve(TextBuilder& builder, size_t n) {
    const int64_t capacity = builder.capacity;
    const int64_t used = builder.used;
    if (capacity - used - 1 >= static_cast<int64_t>(n)) return;
    int64_t grown = capacity == 0 ? static_cast<int64_t>(n) * 3 / 2 : capacity * 3 / 2;
    const int64_t needed = used + static_cast<int64_t>(n);
    if (grown < needed) grown = needed * 3 / 2;
    // Appending 10 bytes to an empty builder asks for 11 and gets 16; a request for 1 rounds down
    // to 1 and is raised to 2 here.
    if (grown <= needed) grown = needed + 1;  // room for the terminator even for tiny requests
    if (grown > std::numeric_limits<int32_t>::max()) {
        if (needed + 1 > std::numeric_limits<int32_t>::max()) std::abort();  // a text of 2 GB is not a text
        grown = std::numeric_limits<int32_t>::max();
    }
    char* text = static_cast<char*>(QP_REALLOC(builder.text, static_cast<size_t>(grown)));
    // A new block holds no text yet, so it is terminated at once and can be read before the first
    // append.
    if (builder.text == nullptr) text[0] = '\0';
    builder.text = text;
    builder.capacity = static_cast<int32_t>(grown);
}

void TextBuilder_Append(TextBuilder& builder, const char* text, size_t length) {
    // The extra byte is for the terminator, which used never counts.
    TextBuilder_Reserve(builder, length + 1);
    if (length > 0) std::memcpy(builder.text + builder.used, text, length);
    builder.used += static_cast<int32_t>(length);
    builder.text[builder.used] = '\0';
}

void TextBuilder_AppendText(TextBuilder& builder, const char* text) {
    if (text != nullptr) TextBuilder_Append(builder, text, std::strlen(text));
}

const char* TextBuilder_Text(const TextBuilder& builder) { return builder.text != nullptr ? builder.text : ""; }

void TextBuilder_Clear(TextBuilder& builder) {
    builder.used = 0;
    if (builder.text != nullptr) builder.text[0] = '\0';
}

void TextBuilder_Free(TextBuilder& builder) {
    QP_FREE(builder.text);
    builder.text = nullptr;
    builder.capacity = 0;
    builder.used = 0;
}
