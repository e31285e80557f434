/*
 * Maps character positions in source text to line numbers, file names and line texts. A text is
 * scanned once into a table of line starts, closed by an end entry, which a binary search then
 * reads. Tables are cached by the address of the text until the cache is cleared. The lookups
 * start from a line-table entry, found by bytecode offset, which supplies the position. Positions
 * count decoded characters, not bytes, so scanning and lookup must use the same decoder.
 */
#include "core/vm/source_lines.h"

#include <cstring>
#include <new>

#include "core/base/little_endian.h"
#include "core/base/memory_manager.h"
#include "core/base/robin_hood_map.h"

namespace {

// One UTF-8 character from p (p < end): its code point and byte count. A byte that does not start a
// well-formed sequence inside the text is one character of its own (U+FFFD), so every byte of the
// text belongs to exactly one character and decoding never leaves the text.
struct Decoded {
    uint32_t code;
    size_t bytes;
};
// The lead byte sets the number of continuation bytes, and each adds six bits: E2 82 AC starts
// with 2, becomes 0x82, then 0x20AC, and takes 3 bytes.
Decoded DecodeOne(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    if (c < 0x80) return {c, 1};
    size_t need = 0;
    uint32_t code = 0, minimum = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1, code = c & 0x1Fu, minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, code = c & 0x0Fu, minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, code = c & 0x07u, minimum = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    // The sequence needs its lead byte plus need more, so equality already means it is cut off.
    if (size_t(end - p) <= need) return {0xFFFD, 1};
    for (size_t i = 1; i <= need; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {0xFFFD, 1};
        code = code << 6 | (p[i] & 0x3Fu);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and codes
    // above 0x10FFFF are refused too.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
    return {code, need + 1};
}

// Writes up to 4 bytes and no terminator. A malformed source byte, decoded as U+FFFD, comes out as
// 3 bytes.
size_t EncodeOne(uint32_t code, char* out) {
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | code >> 6);
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = char(0xE0 | code >> 12);
        out[1] = char(0x80 | (code >> 6 & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | code >> 18);
    out[1] = char(0x80 | (code >> 12 & 0x3F));
    out[2] = char(0x80 | (code >> 6 & 0x3F));
    out[3] = char(0x80 | (code & 0x3F));
    return 4;
}

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr int32_t kMaxLine = INT32_MAX;

// Reads a "#line <file> <n>" directive that starts at p (the second character of a line). True
// with the file name's bounds and n when it is one; a directive without a number, or with one past
// the largest line number, is not one.
bool ReadLineDirective(const unsigned char* p, const unsigned char* end, const unsigned char** nameStart,
                       size_t* nameLength, int64_t* number) {
    static constexpr char kDirective[] = "#line ";
    constexpr size_t kDirectiveLength = sizeof(kDirective) - 1;
    if (size_t(end - p) < kDirectiveLength || std::memcmp(p, kDirective, kDirectiveLength) != 0) return false;
    p += kDirectiveLength;
    *nameStart = p;
    while (p < end && *p != '\0' && !IsSpace(*p)) ++p;
    *nameLength = size_t(p - *nameStart);
    while (p < end && *p != '\n' && IsSpace(*p)) ++p;
    // The skipping above stops at a newline, so the number must stand on the same line as the file
    // name.
    int64_t n = 0;
    const unsigned char* digits = p;
    while (p < end && *p >= '0' && *p <= '9') {
        n = n * 10 + (*p - '0');
        // Checking after each digit also keeps n far from overflowing 64 bits.
        if (n > kMaxLine) return false;
        ++p;
    }
    if (p == digits) return false;
    *number = n;
    return true;
}

// The copy belongs to the caller, who releases it with QP_FREE.
char* CopyName(const unsigned char* start, size_t length) {
    auto* copy = static_cast<char*>(QP_ALLOC(length + 1, false));
    std::memcpy(copy, start, length);
    copy[length] = '\0';
    return copy;
}

int32_t ClampLine(int64_t line) {
    return line > kMaxLine ? kMaxLine : int32_t(line);
}

using IndexCache = RobinHoodMap<AddressKeyTraits, SourceLineIndex*>;
IndexCache* g_cache = nullptr;

// Given to the cache map as its release callback, since the map's values are owned pointers.
void ReleaseCached(const void** /*key*/, IndexCache::Entry* entry) {
    SourceLineIndex_Free(entry->value);
    entry->value = nullptr;
}

// The address alone is the key; length matters only when the index is first built. Clear the cache
// before a text's memory is changed or reused, or the old index is returned. The result stays
// owned by the cache.
const SourceLineIndex* CachedIndex(const char* text, size_t length) {
    if (g_cache == nullptr) g_cache = new (QP_ALLOC(sizeof(IndexCache), true)) IndexCache(128, &ReleaseCached);
    if (SourceLineIndex* found = g_cache->Get(text, nullptr)) return found;
    SourceLineIndex* index = SourceLineIndex_Build(text, length);
    g_cache->Insert(text, index);
    return index;
}

DebugDataHooks g_hooks;

// Character position of a line-table entry.
int32_t EntryPosition(const uint8_t* entry) {
    return int32_t(GetLittleEndian<uint32_t>(entry + 4));
}

}  // namespace

SourceLineIndex* SourceLineIndex_Build(const char* text, size_t length) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = begin + (text == nullptr ? 0 : length);
    // Newlines are counted first so that the entries fit one block: one for the first line, one
    // per newline and one for the end.
    size_t feeds = 0;
    for (const unsigned char* p = begin; p < end;) {
        const Decoded d = DecodeOne(p, end);
        if (d.code == '\n') ++feeds;
        p += d.bytes;
    }
    auto* index = static_cast<SourceLineIndex*>(QP_ALLOC(sizeof(SourceLineIndex), true));
    index->byteLength = size_t(end - begin);
    index->entries = static_cast<SourceLineEntry*>(QP_ALLOC(sizeof(SourceLineEntry) * (feeds + 2), true));
    index->entries[0] = SourceLineEntry{0, 1, nullptr};
    int32_t count = 1;
    int64_t line = 1;
    const char* file = nullptr;
    int64_t position = 0;
    for (const unsigned char* p = begin; p < end; ++position) {
        const Decoded d = DecodeOne(p, end);
        p += d.bytes;
        if (d.code != '\n') continue;
        // The directive stands at the second character of the next line.
        if (p < end) {
            const unsigned char* second = p + DecodeOne(p, end).bytes;
            const unsigned char* nameStart = nullptr;
            size_t nameLength = 0;
            int64_t number = 0;
            // An empty next line is excluded, otherwise its newline would pass for the first
            // character and the directive would be read from the line after.
            if (second < end && *p != '\n' && ReadLineDirective(second, end, &nameStart, &nameLength, &number)) {
                file = CopyName(nameStart, nameLength);
                line = number - 1;
            }
        }
        index->entries[count++] = SourceLineEntry{int32_t(position), ClampLine(line + 1), file};
        line = line < kMaxLine ? line + 1 : line;
    }
    // The end entry bounds the last line and holds the character count, which
    // DebugInfo_GetSourceLineText reads.
    index->entries[count++] = SourceLineEntry{int32_t(position), ClampLine(line), nullptr};
    index->count = count;
    return index;
}

void SourceLineIndex_Free(SourceLineIndex* index) {
    if (index == nullptr) return;
    // Each directive made one copy; consecutive entries share it until the next directive.
    const char* last = nullptr;
    for (int32_t i = 0; i < index->count; ++i) {
        const char* name = index->entries[i].fileName;
        if (name != nullptr && name != last) QP_FREE(const_cast<char*>(name));
        if (name != nullptr) last = name;
    }
    QP_FREE(index->entries);
    QP_FREE(index);
}

// Returns an entry index, or -1 for a position before the text or at its end and beyond. In
// "ab\ncd", position 3 finds entry 1, and position 5 finds the end entry, which covers nothing.
int32_t SourceLineIndex_Find(const SourceLineIndex* index, int32_t position) {
    if (index == nullptr || index->count < 2) return -1;
    // The last entry at or before the position; it covers the position when one follows it.
    int32_t lo = 0, hi = index->count;  // entries[lo].position <= position is kept true once lo moves
    if (index->entries[0].position > position) return -1;
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (index->entries[mid].position <= position) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo + 1 < index->count ? lo : -1;
}

// Entries are 8 bytes, offset then character position, and must ascend by offset because the scan
// stops at the first larger one. With offsets 0, 8 and 20, offset 12 finds the second. Null means
// the offset precedes them all.
const uint8_t* LineTable_FindEntry(const uint8_t* table, size_t size, int32_t offset) {
    if (table == nullptr) return nullptr;
    const uint8_t* found = nullptr;
    for (size_t at = 0; at + 8 <= size; at += 8) {
        if (int32_t(GetLittleEndian<uint32_t>(table + at)) > offset) break;
        found = table + at;
    }
    return found;
}

// On success the file name is a fresh copy owned by the caller, so it outlives the cache; it stays
// null when no directive applies.
int32_t DebugInfo_GetSourceLine(const uint8_t* entry, const char* text, size_t length, char** fileName) {
    if (fileName != nullptr) *fileName = nullptr;
    if (entry == nullptr || text == nullptr) return -1;
    const SourceLineIndex* index = CachedIndex(text, length);
    const int32_t i = SourceLineIndex_Find(index, EntryPosition(entry));
    if (i < 0) return -1;
    const SourceLineEntry& found = index->entries[i];
    if (fileName != nullptr && found.fileName != nullptr) {
        *fileName = CopyName(reinterpret_cast<const unsigned char*>(found.fileName), std::strlen(found.fileName));
    }
    return found.line;
}

const char* DebugInfo_GetSourceLineText(const uint8_t* entry, const char* text, size_t length) {
    // Shared by all calls: the next one overwrites the text returned before.
    static char line[256];
    if (entry == nullptr) return "<unknown source line>";
    line[0] = '\0';
    if (text == nullptr) return line;
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = begin + length;
    const SourceLineIndex* index = CachedIndex(text, length);
    const int32_t characters = index->entries[index->count - 1].position;
    int64_t k = EntryPosition(entry);
    // A position past the end shows the last line instead of failing. For an empty text k becomes
    // -1 and the loop does not run.
    if (k > int64_t(characters) - 1) k = int64_t(characters) - 1;
    const unsigned char* p = begin;
    const unsigned char* lineStart = begin;
    // Only characters before k are passed, so a newline at k itself still shows the line it ends.
    for (int64_t i = 0; i < k && p < end; ++i) {
        const Decoded d = DecodeOne(p, end);
        p += d.bytes;
        if (d.code == '\n') lineStart = p;
    }
    size_t used = 0;
    char encoded[4];
    for (p = lineStart; p < end;) {
        const Decoded d = DecodeOne(p, end);
        if (d.code == '\n') break;
        const size_t n = EncodeOne(d.code, encoded);
        // One byte is kept for the terminator, leaving 255 for text.
        if (used + n > sizeof(line) - 1) break;  // whole characters only
        std::memcpy(line + used, encoded, n);
        used += n;
        p += d.bytes;
    }
    line[used] = '\0';
    return line;
}

void DebugInfo_SetHooks(const DebugDataHooks& hooks) {
    g_hooks = hooks;
}

const char* DebugInfo_SourceForCode(int32_t codeIndex, size_t* length) {
    *length = 0;
    if (g_hooks.forCode == nullptr) return nullptr;
    size_t available = 0;
    const uint8_t* record = g_hooks.forCode(codeIndex, &available);
    if (record == nullptr) return nullptr;
    // The text starts the record and ends at its first zero byte, or at the record's end when it
    // has none.
    const auto* text = reinterpret_cast<const char*>(record);
    *length = strnlen(text, available);
    return text;
}

void DebugInfo_ClearCache() {
    if (g_cache == nullptr) return;
    // The map was built by placement new in a QP_ALLOC block, so it is destroyed by hand before
    // the block is freed. Index pointers obtained earlier must not be used afterwards; the next
    // lookup makes a new cache.
    g_cache->~IndexCache();
    QP_FREE(g_cache);
    g_cache = nullptr;
}
