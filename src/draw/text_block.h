// Text blocks of sequence text tracks: a text laid out in a box by paragraphs, with optional word
// wrapping, character, line and paragraph spacing, horizontal and vertical alignment and
// justification, then drawn line by line with the font in use. Unlike draw_text, runs of line breaks
// count as one break, runs of spaces shrink to one, and words are measured one by one.
#pragma once

#include <cstdint>
#include <vector>

// One laid-out line: `text` points into the list's decoded buffer and ends at a 0.
struct TextBlockLine {
    TextBlockLine* next = nullptr;
    const uint32_t* text = nullptr;
    float x = 0.0f;        // offset from the box's left edge (alignment)
    float y = 0.0f;        // offset from the box's top edge
    float wordGap = 0.0f;  // extra space after every space character (justified lines)
    float width = 0.0f;
    uint8_t last = 0;  // last line of its paragraph (with wrapping), of the text (without)
    int32_t wordCount = 0;
};

struct TextLineList {
    TextBlockLine* head = nullptr;
    TextBlockLine* tail = nullptr;
    int32_t count = 0;
    std::vector<uint32_t> buffer;  // the decoded text the lines point into
};

// Horizontal alignment in bits 0..7 of the alignment word; vertical in bits 8 and up.
enum : int32_t { TEXT_BLOCK_LEFT = 0, TEXT_BLOCK_CENTRE = 1, TEXT_BLOCK_RIGHT = 2, TEXT_BLOCK_JUSTIFY = 3 };
enum : int32_t { TEXT_BLOCK_TOP = 0, TEXT_BLOCK_MIDDLE = 1, TEXT_BLOCK_BOTTOM = 2 };

// Empties the list and lays the text out with the font in use (GR_Text_SelectFont). A null text
// leaves the list as it was. widest and totalHeight may be null.
void GR_Text_LayoutBlock(const char* text, TextLineList* list, int32_t boxWidth, int32_t boxHeight,
                         int32_t alignment, bool wrap, float characterSpacing, float lineSpacing,
                         float paragraphSpacing, float* widest, float* totalHeight);
// Draws every non-empty line at (x + line x, y + line y) in the draw colour and alpha.
void GR_Text_DrawBlock(float x, float y, const TextLineList* list, float characterSpacing);
// Frees the lines and the buffer.
void TextLineList_Free(TextLineList* list);
