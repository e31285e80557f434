// A growable text buffer in memory-manager blocks, as compiled code keeps for error texts and as the
// value text form writes into.
#pragma once

#include <cstddef>
#include <cstdint>

struct TextBuilder {
    char* text = nullptr;  // zero-terminated once anything was appended
    int32_t capacity = 0;
    int32_t used = 0;      // bytes without the terminator
};

// Makes room for n more bytes (a text and its terminator): when they do not fit, the capacity grows
// to 3/2 of itself (3/2 of n from empty), or to 3/2 of what is needed when that is more.
void TextBuilder_Reserve(TextBuilder& builder, size_t n);
void TextBuilder_Append(TextBuilder& builder, const char* text, size_t length);
void TextBuilder_AppendText(TextBuilder& builder, const char* text);
// The text so far; an empty text while nothing was appended.
const char* TextBuilder_Text(const TextBuilder& builder);
// Forgets the text but keeps the block.
void TextBuilder_Clear(TextBuilder& builder);
void TextBuilder_Free(TextBuilder& builder);
