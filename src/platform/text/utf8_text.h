// UTF-8 text at the level of code points, shared by the window's text input and the engine's text
// routines (string built-ins, file names, fonts).
//
// Nothing here validates. A character's length comes from its lead byte alone (below 0x80 one byte;
// (b & 0xF8) == 0xF0 four; else b & 0x20 set three; else two), continuation bytes contribute their
// low 6 bits, and a stray continuation byte as lead decodes as a 2- or 3-byte character by the same
// rule, so any byte string decodes to something. Every step stops at the terminating 0 byte: a lead
// byte whose sequence is cut short by the terminator decodes from the bytes before it (the missing
// ones count as 0) and never carries a read or a step past the terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length in bytes of a character with this lead byte (1 to 4).
inline int UTF8_CharLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xF8) == 0xF0) return 4;
    return (lead & 0x20) != 0 ? 3 : 2;
}
inline bool UTF8_IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the character at text, cut at the terminator: 0 at the terminator itself.
inline int UTF8_CharBytes(const char* text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    if (p[0] == 0) return 0;
    const int length = UTF8_CharLength(p[0]);
    for (int i = 1; i < length; ++i)
        if (p[i] == 0) return i;
    return length;
}

// The same for a text of known length: the bytes of the character at offset i, cut at the end and
// at a 0 byte.
inline size_t UTF8_CharBytesAt(const char* text, size_t length, size_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    if (p[i] < 0x80) return 1;
    const size_t n = static_cast<size_t>(UTF8_CharLength(p[i]));
    size_t k = 1;
    while (k < n && i + k < length && p[i + k] != 0) ++k;
    return k;
}

// Steps from the character start *at over whole characters until *at reaches or passes target
// (never past length) and returns how many characters it stepped over. Runs of eight ASCII bytes are
// taken at once, which counts the same as stepping them one by one.
int64_t UTF8_StepTo(const char* text, size_t length, size_t* at, size_t target);
// The offset of the first occurrence of the bytes of needle (non-empty) at or after `from`, at any
// byte; length when there is none. Callers step to it with UTF8_StepTo to see whether it starts a
// character.
size_t UTF8_FindBytes(const char* text, size_t length, size_t from, const char* needle, size_t needleLength);

// Writes the code point at the cursor and advances it; no terminator. Below 0x80 one byte, below
// 0x800 two, below 0x10000 three (surrogates too), otherwise four with the bits above bit 20
// dropped (so U+110000 gives F4 90 80 80).
void UTF8_PutChar(char** cursor, uint32_t c);
// The code point as a new std::string (no terminator inside).
std::string UTF8_Encode(uint32_t c);
// Decodes the character at the cursor and advances the cursor over it (not past the terminator).
uint32_t UTF8_GetChar(const char** cursor);
// The code point at the pointer, without moving.
uint32_t UTF8_PeekChar(const char* text);
// The number of code points: the bytes before the terminator that are not continuation bytes.
int32_t UTF8_Length(const char* text);
// The same over a text of known length (its 0 bytes count as characters).
int64_t UTF8_LengthN(const char* text, size_t length);
// The 32-bit units before the terminating 0 of a 32-bit text.
int32_t UTF32_Length(const uint32_t* text);

// The difference (a's minus b's) of the first unequal code points within the first n characters; 0
// when they agree, when both end together, and for n <= 0.
int32_t UTF8_CompareN(const char* a, const char* b, int32_t n);
// As above over whole texts, code points up to U+FFFF compared after the lower-case mapping of the
// user's locale; the difference is of the unmapped code points.
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// The last character equal to c1 or c2 (single-byte characters such as the two path separators; a
// 0 finds the terminator), or null.
const char* UTF8_FindLastOf(const char* text, char c1, char c2);
// The white space the trim built-ins remove: 9 to 13, 32, 133, 160, 5760, 6158, 8192 to 8205, 8232,
// 8233, 8239, 8287, 8288, 12288 and 65279.
bool UTF8_IsTrimSpaceCode(uint32_t c);
inline bool UTF8_IsTrimSpace(const char* p) { return UTF8_IsTrimSpaceCode(UTF8_PeekChar(p)); }

// ---- case, by the user's default locale ----
// A locale object made once (the user's default, or "C.UTF-8" when the default has no UTF-8
// character tables); the process-wide locale is never switched, so other threads keep formatting
// numbers in the "C" locale meanwhile. Code points above U+FFFF are never mapped.
bool UTF8_IsUpperCode(uint32_t c);
bool UTF8_IsLowerCode(uint32_t c);
uint32_t UTF8_ToLowerCode(uint32_t c);
uint32_t UTF8_ToUpperCode(uint32_t c);

// ---- UTF-16 ----

// Writes the UTF-16 form of a code point (one unit, or a surrogate pair from U+10000; a value above
// U+10FFFF, which UTF-16 cannot carry, as U+FFFD) and returns the number of units (1 or 2).
int UTF16_PutUnits(uint32_t c, uint16_t* units);
// Decodes UTF-8 text (at most length bytes, stopping at a 0 byte) by the lead-byte rule above into
// UTF-16 code units. Writes at most capacity units (never half a pair) and returns how many.
int UTF8_ToUTF16(const char* text, int length, uint16_t* units, int capacity);
// UTF-16 units (pairs joined, a lone surrogate kept as its own code point) as UTF-8.
std::string UTF16_ToUTF8(const uint16_t* units, size_t count);
// A zero-terminated 16-bit text as a narrow text: the UTF-8 form of its units, so paths with
// characters outside Latin-1 keep their names.
std::string Text_WideToNarrowLow(const uint16_t* text);
