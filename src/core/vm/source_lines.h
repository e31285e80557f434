// Source lines of bytecode positions.
//
// A code entry's debug information is a line table (8-byte entries {i32 bytecode offset, i32
// character position}, in increasing offset order) and its source text, a zero-terminated UTF-8
// text inside the debug-data image. A source text is indexed once, on first use, into the
// character positions where its lines start; "#line <file> <n>" directives at the second character
// of a line rename the file and renumber the lines from there. The index is kept in a cache keyed
// by the text's address until the debug-data image goes (DebugInfo_ClearCache).
//
// Nothing here reads outside the text's bounds: the runner hands each text out with the number of
// bytes that remain in its image (DebugInfo_SourceForCode). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct SourceLineEntry {
    int32_t position;      // character position where the line starts
    int32_t line;          // its line number
    const char* fileName;  // the file named by the last #line directive, or null
};

struct SourceLineIndex {
    size_t byteLength = 0;  // bytes of the text
    int32_t count = 0;      // entries, the final one holding the character count
    SourceLineEntry* entries = nullptr;
};

// Builds the index of a text of `length` bytes (it need not be terminated). Free it with
// SourceLineIndex_Free.
SourceLineIndex* SourceLineIndex_Build(const char* text, size_t length);
void SourceLineIndex_Free(SourceLineIndex* index);
// The index entry covering a character position (position(i) <= p < position(i + 1)), or -1.
int32_t SourceLineIndex_Find(const SourceLineIndex* index, int32_t position);

// The last entry of a line table (`size` bytes) whose bytecode offset is not greater than the
// offset; null for a missing table or when the first entry is already beyond the offset.
const uint8_t* LineTable_FindEntry(const uint8_t* table, size_t size, int32_t offset);

// The line number of a line-table entry's character position in the source text, or -1 when the
// entry is null or the position is not covered. With `fileName`, a copy of the file name of the
// line's #line directive (or null) for the caller to free with MemoryManager_Free.
int32_t DebugInfo_GetSourceLine(const uint8_t* entry, const char* text, size_t length, char** fileName = nullptr);
// The text of the line that holds the entry's character position, at most 255 bytes cut on a
// character boundary, or "<unknown source line>" for a null entry. The text lives in one static
// buffer that the next call overwrites.
const char* DebugInfo_GetSourceLineText(const uint8_t* entry, const char* text, size_t length);

// The source text of a code entry as the runner's debug data holds it: the text and its byte length
// (up to its terminator, or to the end of the image). Null when the code entry has none.
struct DebugDataHooks {
    // The debug record of a code entry and the bytes from it to the end of the debug-data image.
    const uint8_t* (*forCode)(int32_t codeIndex, size_t* available) = nullptr;
};
void DebugInfo_SetHooks(const DebugDataHooks& hooks);
const char* DebugInfo_SourceForCode(int32_t codeIndex, size_t* length);
// Forgets every cached index (the debug-data image they point into is going).
void DebugInfo_ClearCache();
