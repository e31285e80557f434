/*
 * Lays a text out in a box as a linked list of lines and draws that list later. Layout decodes the
 * text into the list's buffer, splits it into paragraphs, cuts lines by writing zeros into the
 * buffer, and aligns them once the total height and widest line are known. The lines point into
 * that buffer, so they last until the list is freed or laid out again. Drawing selects the font
 * afresh, so font and character spacing should match those used for the layout.
 */
#include "draw/text_block.h"

#include <cstring>

#include "draw/font.h"
#include "draw/text.h"
#include "gfx/draw_state.h"
#include "platform/text/utf8_text.h"

namespace {

bool IsBreak(uint32_t c) {
    return c == '\r' || c == '\n';
}

TextBlockLine* Emit(TextLineList* list, const uint32_t* text, float y, float width, int32_t words) {
    // The list owns the line, and TextLineList_Free deletes it.
    auto* line = new TextBlockLine();
    line->text = text;
    line->y = y;
    line->width = width;
    line->wordCount = words;
    if (list->tail != nullptr) {
        list->tail->next = line;
    } else {
        list->head = line;
    }
    list->tail = line;
    ++list->count;
    return line;
}

// Indices into the buffer, end not included. Shrinking spaces in one paragraph leaves the start of
// the next where it was.
struct Paragraph {
    size_t start = 0, length = 0;
};

}  // namespace

void TextLineList_Free(TextLineList* list) {
    if (list == nullptr) return;
    for (TextBlockLine* line = list->head; line != nullptr;) {
        TextBlockLine* next = line->next;
        delete line;
        line = next;
    }
    list->head = list->tail = nullptr;
    list->count = 0;
    list->buffer.clear();
    list->buffer.shrink_to_fit();
}

void GR_Text_LayoutBlock(const char* text, TextLineList* list, int32_t boxWidth, int32_t boxHeight,
                         int32_t alignment, bool wrap, float characterSpacing, float lineSpacing,
                         float paragraphSpacing, float* widest, float* totalHeight) {
    if (text == nullptr || list == nullptr) return;
    TextLineList_Free(list);
    const int32_t length = UTF8_Length(text);
    std::vector<uint32_t>& buf = list->buffer;
    // Sized once, before any line points into it, since a later reallocation would leave those
    // pointers dangling. The extra 0 ends the last line.
    buf.assign(size_t(length > 0 ? length : 0) + 1, 0u);
    const char* cursor = text;
    for (int32_t i = 0; i < length; ++i) buf[size_t(i)] = UTF8_GetChar(&cursor);
    const size_t n = size_t(length > 0 ? length : 0);

    // Paragraphs: a run of CR and LF is one break, overwritten with zeros.
    std::vector<Paragraph> paragraphs;
    size_t start = 0;
    for (size_t i = 0; i < n;) {
        if (!IsBreak(buf[i])) {
            ++i;
            continue;
        }
        // A break run at the very start gives one empty paragraph; a run at the end gives none
        // after it.
        paragraphs.push_back({start, i - start});
        while (i < n && IsBreak(buf[i])) buf[i++] = 0;
        start = i;
    }
    if (start < n) paragraphs.push_back({start, n - start});

    CFontCV* font = GR_Text_SelectFont();
    // Without a font, heights and widths are 0 but lines are still made.
    const float L = font != nullptr ? float(font->lineHeight) : 0.0f;
    const float S = font != nullptr ? float(font->GetShift(32)) : 0.0f;
    auto widthN = [&](size_t at, size_t count) {
        return font != nullptr ? font->TextWidthN(&buf[at], int(count), characterSpacing) : 0.0f;
    };
    float y = 0.0f, wide = 0.0f;
    auto emit = [&](size_t at, float width, int32_t words) {
        if (width > wide) wide = width;
        return Emit(list, &buf[at], y, width, words);
    };

    for (size_t p = 0; p < paragraphs.size(); ++p) {
        const size_t s = paragraphs[p].start;
        size_t end = s + paragraphs[p].length;
        if (!wrap) {
            // Measures up to the 0 that replaced the break.
            const float width = font != nullptr ? float(font->TextWidth(&buf[s], characterSpacing)) : 0.0f;
            TextBlockLine* line = emit(s, width, 0);
            y += L + lineSpacing;
            if (p + 1 == paragraphs.size()) {
                line->last = 1;
                // Added once, after the last line, to balance the subtraction in the total: three
                // lines with L 20 and line spacing 4 come to 68.
                y += paragraphSpacing;
            }
            continue;
        }
        size_t i = s;
        while (i < end && buf[i] == ' ') ++i;
        // An empty or all-space paragraph takes up height but gets no line.
        if (i == end) {
            y += L + lineSpacing + paragraphSpacing;
            continue;
        }
        size_t lineStart = i, lastWordEnd = i;
        float w = 0.0f;
        int32_t words = 0;
        TextBlockLine* lastLine = nullptr;
        while (i < end) {
            const size_t wordStart = i;
            while (i < end && buf[i] != ' ') ++i;
            const size_t wordEnd = i;
            // Two or more spaces after the word become one: the rest of the paragraph moves left.
            size_t spaces = 0;
            while (i + spaces < end && buf[i + spaces] == ' ') ++spaces;
            // Cutting a line overwrites a single space, so just one may stand between words. For
            // "a   b" the 'b' moves from index 4 to 2, indices 3 and 4 become 0, and end drops
            // from 5 to 3.
            if (spaces >= 2) {
                std::memmove(&buf[i + 1], &buf[i + spaces], (end - i - spaces) * sizeof(uint32_t));
                for (size_t z = end - (spaces - 1); z < end; ++z) buf[z] = 0;
                end -= spaces - 1;
            }
            const float E = widthN(wordStart, wordEnd - wordStart);
            if (E + w <= float(boxWidth)) {
                if (words > 0) w += S + characterSpacing;
                w += E;
                ++words;
            } else if (words == 0) {
                // Alone wider than the box: a line of its own, never split.
                lastLine = emit(wordStart, E, 1);
                // Ends the line at the space after the word. If the word closes the paragraph,
                // lineStart passes end and no further line is made below.
                if (wordEnd < end) buf[wordEnd] = 0;
                lineStart = wordEnd + 1;
                w = 0.0f;
                words = 0;
                y += L + lineSpacing;
            } else {
                // The space before this word becomes the terminator, and the word opens the next
                // line. If it is itself wider than the box, the next word pushes it out as a line
                // of its own.
                buf[lastWordEnd] = 0;
                lastLine = emit(lineStart, w, words);
                lineStart = wordStart;
                w = E;
                words = 1;
                y += L + lineSpacing;
            }
            lastWordEnd = wordEnd;
            if (i < end) ++i;  // the one space left
        }
        // What remains is measured as one run rather than taken from w.
        if (lineStart < end) {
            lastLine = emit(lineStart, widthN(lineStart, end - lineStart), words);
            y += L + lineSpacing;
        }
        if (lastLine != nullptr) lastLine->last = 1;
        y += paragraphSpacing;
    }

    // Removes the spacing added after the last line. Two paragraphs of two lines each, with L 20,
    // line spacing 4 and paragraph spacing 10, reach y 116 and total 102.
    const float total = y - lineSpacing - paragraphSpacing;
    if (wrap) {
        const int32_t vertical = alignment >> 8;
        float d = 0.0f;
        // Negative when the text is taller than the box: a total of 120 in a box of 100 starts at
        // -10 for middle and -20 for bottom.
        if (vertical == TEXT_BLOCK_MIDDLE) d = (float(boxHeight) - total) * 0.5f;
        if (vertical == TEXT_BLOCK_BOTTOM) d = float(boxHeight) - total;
        if (d != 0.0f)
            for (TextBlockLine* line = list->head; line != nullptr; line = line->next) line->y += d;
    }
    const int32_t horizontal = alignment & 0xFF;
    if (horizontal != 0) {
        // Without wrapping, lines align against the widest line and the box width is not used.
        const float reference = wrap ? float(boxWidth) : wide;
        for (TextBlockLine* line = list->head; line != nullptr; line = line->next) {
            const float free = reference - line->width;
            if (horizontal == TEXT_BLOCK_CENTRE) {
                line->x = free * 0.5f;
            } else if (horizontal == TEXT_BLOCK_RIGHT) {
                line->x = free;
            } else if (horizontal == TEXT_BLOCK_JUSTIFY && line->last == 0 && line->wordCount > 1) {
                // The free width is shared between the gaps: 170 in a box of 200 with 4 words
                // gives 10 each. Paragraph ends stay unstretched, a single word would divide by
                // zero, and unwrapped lines have a word count of 0.
                line->wordGap = free / float(line->wordCount - 1);
            }
        }
    }
    if (widest != nullptr) *widest = wide;
    if (totalHeight != nullptr) *totalHeight = total;
}

void GR_Text_DrawBlock(float x, float y, const TextLineList* list, float characterSpacing) {
    if (list == nullptr) return;
    CFontCV* font = GR_Text_SelectFont();
    if (font == nullptr) return;
    for (const TextBlockLine* line = list->head; line != nullptr; line = line->next) {
        // Empty paragraphs laid out without wrapping leave such lines.
        if (line->text == nullptr || line->text[0] == 0) continue;
        font->DrawLineSpaced(x + line->x, y + line->y, line->text, int32_t(GR_Draw_GetColour()),
                             GR_Draw_GetAlpha(), characterSpacing, line->wordGap);
    }
}
