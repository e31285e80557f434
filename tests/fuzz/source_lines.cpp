// Fuzzes the source-line index of a debug-data text and its two lookups. The input is a source
// text followed by a few line-table entries: the first four bytes give the text's length, the text
// follows, and the rest is read as 8-byte {bytecode offset, character position} entries.
//
// Besides "no crash, no read outside the text", it checks what the debugger relies on: positions
// are ordered, every covered position maps to a line, and a line text stays within 255 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/little_endian.h"
#include "core/base/memory_manager.h"
#include "core/vm/source_lines.h"

namespace {
void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_source_lines: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    size_t length = GetLittleEndian<uint32_t>(data);
    if (length > size - 4) length = size - 4;
    // The text in a block of its own, so that a read past it is caught.
    std::vector<char> text(data + 4, data + 4 + length);
    const uint8_t* table = data + 4 + length;
    const size_t tableSize = size - 4 - length;

    SourceLineIndex* index = SourceLineIndex_Build(text.data(), text.size());
    if (index->count < 2 || index->entries[0].position != 0) Fail("index without its first and final entries");
    for (int32_t i = 1; i < index->count; ++i) {
        if (index->entries[i].position < index->entries[i - 1].position) Fail("positions out of order");
    }
    const int32_t characters = index->entries[index->count - 1].position;
    SourceLineIndex_Free(index);

    for (size_t at = 0; at + 8 <= tableSize; at += 8) {
        const uint8_t* entry = LineTable_FindEntry(table, tableSize, GetLittleEndian<int32_t>(table + at));
        if (entry == nullptr) continue;
        char* file = nullptr;
        const int32_t position = GetLittleEndian<int32_t>(entry + 4);
        const int32_t line = DebugInfo_GetSourceLine(entry, text.data(), text.size(), &file);
        if (file != nullptr) QP_FREE(file);
        if (position >= 0 && position < characters && line == -1) Fail("a covered position has no line");
        const char* lineText = DebugInfo_GetSourceLineText(entry, text.data(), text.size());
        if (std::strlen(lineText) > 255) Fail("line text longer than 255 bytes");
    }
    DebugInfo_ClearCache();
    return 0;
}
