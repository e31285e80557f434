#include "platform/text/utf8_text.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Decodes the character at p by its lead byte; *bytes becomes the bytes it spans before the
// terminator (0 at the terminator).
uint32_t DecodeAt(const uint8_t* p, int* bytes) {
    const uint8_t lead = p[0];
    if (lead == 0) {
        *bytes = 0;
        return 0;
    }
    const int length = UTF8_CharLength(lead);
    uint32_t c[3] = {0, 0, 0};
    int got = 1;
    for (int i = 1; i < length && p[i] != 0; ++i, ++got) c[i - 1] = p[i] & 0x3Fu;
    *bytes = got;
    switch (length) {
        case 1:
            return lead;
        case 2:
            return (lead & 0x1Fu) << 6 | c[0];
        case 3:
            return (lead & 0x0Fu) << 12 | c[0] << 6 | c[1];
        default:
            return (lead & 0x07u) << 18 | c[0] << 12 | c[1] << 6 | c[2];
    }
}

// Continuation bytes among 8 bytes: bit 7 set and bit 6 clear.
inline int ContinuationsIn(uint64_t word) {
    return __builtin_popcountll(word & ~(word << 1) & 0x8080808080808080ull);
}

int64_t CountCharacters(const uint8_t* p, size_t length) {
    size_t continuations = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        continuations += static_cast<size_t>(ContinuationsIn(word));
    }
    for (; i < length; ++i) continuations += UTF8_IsContinuation(p[i]) ? 1 : 0;
    return static_cast<int64_t>(length - continuations);
}

// The locale whose character tables map case: the user's default when it is a UTF-8 locale, else
// "C.UTF-8" (so a process started without a locale still maps accented letters), else "C".
locale_t CaseLocale() {
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (made != static_cast<locale_t>(nullptr)) {
            const char* codeset = nl_langinfo_l(CODESET, made);
            if (codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0) return made;
            freelocale(made);
        }
        made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (made == static_cast<locale_t>(nullptr)) made = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
        return made;
    }();
    return locale;
}

}  // namespace

namespace {

// One character from i: its lead byte's length, cut at the end and at a 0 byte.
inline size_t StepOne(const uint8_t* p, size_t length, size_t i) {
    const uint8_t lead = p[i];
    if (lead < 0x80) return 1;
    const size_t n = static_cast<size_t>(UTF8_CharLength(lead));
    if (i + 4 <= length) {
        // The common case away from the end: test the bytes after the lead for the terminator at once.
        uint32_t word;
        std::memcpy(&word, p + i, 4);
        const uint32_t wanted = n == 2 ? 0x0000FF00u : n == 3 ? 0x00FFFF00u : 0xFFFFFF00u;
        const uint32_t bytes = word & wanted;
        bool hasZero = false;
        for (size_t k = 1; k < n; ++k) hasZero |= ((bytes >> (8 * k)) & 0xFF) == 0;
        if (!hasZero) return n;
    }
    return UTF8_CharBytesAt(reinterpret_cast<const char*>(p), length, i);
}

}  // namespace

namespace {

// Steps from the character start i over whole characters until i reaches or passes target, one
// character at a time.
inline size_t StepSlowly(const uint8_t* p, size_t length, size_t i, size_t target, int64_t* count) {
    while (i < target) {
        i += StepOne(p, length, i);
        ++*count;
    }
    return i;
}

#ifdef __SSE2__
// One bit per byte of the 64 bytes at p: bytes above `than` as signed bytes, and bytes >= 0x80.
inline uint64_t BytesAbove(const uint8_t* p, int8_t than) {
    const __m128i bound = _mm_set1_epi8(than);
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, bound))))
                << (16 * k);
    }
    return mask;
}
inline uint64_t HighBytes(const uint8_t* p) {
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * k);
    }
    return mask;
}
#endif

}  // namespace

// Blocks of well-formed text (ASCII runs, and blocks whose continuation bytes are exactly the ones
// their lead bytes call for) are counted at once, which counts the same as stepping them one by one.
int64_t UTF8_StepTo(const char* text, size_t length, size_t* at, size_t target) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    if (target > length) target = length;
    size_t i = *at;
    int64_t count = 0;
#ifdef __SSE2__
    // 64 bytes at a time from a character start: when every continuation byte of the block is one
    // its lead bytes call for (lead lengths by the rule above) and none is missing, stepping visits
    // exactly the block's other bytes, so they are counted at once. A character running past the
    // block is taken whole when its bytes are there. Any other block is stepped one by one.
    while (i + 64 <= target) {
        const uint64_t high = HighBytes(p + i);
        if (high == 0) {
            i += 64;
            count += 64;
            continue;
        }
        const uint64_t leads = high & BytesAbove(p + i, -65);                            // 0xC0 to 0xFF
        const uint64_t twoMore = high & BytesAbove(p + i, -33);                          // 0xE0 to 0xFF
        const uint64_t fours = leads & BytesAbove(p + i, -17) & ~BytesAbove(p + i, -9);  // 0xF0 to 0xF7
        const uint64_t continuations = high & ~leads;
        const uint64_t expected = (leads << 1) | (twoMore << 2) | (fours << 3);
        const uint64_t spill = (leads >> 63) | (twoMore >> 62) | (fours >> 61);  // bytes past the block
        bool whole = expected == continuations;
        size_t extra = 0;
        if (whole && spill != 0) {
            extra = static_cast<size_t>(64 - __builtin_clzll(spill));  // 1 to 3, contiguous
            for (size_t k = 0; k < extra && whole; ++k)
                whole = i + 64 + k < length && UTF8_IsContinuation(p[i + 64 + k]);
        }
        if (whole) {
            count += 64 - __builtin_popcountll(continuations);
            i += 64 + extra;
            continue;
        }
        i = StepSlowly(p, length, i, i + 64, &count);
    }
#endif
    while (i < target) {
        if (i + 8 <= target) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                count += 8;
                continue;
            }
            // A word with multi-byte characters: step through it before testing the next word.
            i = StepSlowly(p, length, i, i + 8, &count);
            continue;
        }
        i += StepOne(p, length, i);
        ++count;
    }
    *at = i;
    return count;
}

size_t UTF8_FindBytes(const char* text, size_t length, size_t from, const char* needle, size_t needleLength) {
    if (needleLength == 0) return length;
    if (needleLength > length) return length;
    const size_t lastStart = length - needleLength;  // the last offset a match may start at
#ifdef __SSE2__
    if (needleLength >= 2) {
        // Candidates where both the first and the last byte of the needle match, 16 offsets at a
        // time; only those are compared whole.
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[needleLength - 1]);
        while (from + 16 <= lastStart + 1) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
            const __m128i b =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from + needleLength - 1));
            auto mask = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask != 0) {
                const size_t at = from + static_cast<size_t>(__builtin_ctz(mask));
                if (std::memcmp(text + at + 1, needle + 1, needleLength - 2) == 0) return at;
                mask &= mask - 1;
            }
            from += 16;
        }
    }
#endif
    // The first byte by memchr, then the rest.
    while (from <= lastStart) {
        const void* hit = std::memchr(text + from, needle[0], lastStart + 1 - from);
        if (hit == nullptr) return length;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text);
        if (std::memcmp(text + at + 1, needle + 1, needleLength - 1) == 0) return at;
        from = at + 1;
    }
    return length;
}

void UTF8_PutChar(char** cursor, uint32_t c) {
    auto* out = reinterpret_cast<uint8_t*>(*cursor);
    if (c < 0x80) {
        *out++ = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<uint8_t>(0xC0 | ((c >> 6) & 0x1F));
        *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<uint8_t>(0xE0 | ((c >> 12) & 0x0F));
        *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<uint8_t>(0xF0 | ((c >> 18) & 0x07));
        *out++ = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(out);
}

std::string UTF8_Encode(uint32_t c) {
    char bytes[4];
    char* end = bytes;
    UTF8_PutChar(&end, c);
    return std::string(bytes, static_cast<size_t>(end - bytes));
}

uint32_t UTF8_GetChar(const char** cursor) {
    int bytes = 0;
    const uint32_t c = DecodeAt(reinterpret_cast<const uint8_t*>(*cursor), &bytes);
    *cursor += bytes;
    return c;
}

uint32_t UTF8_PeekChar(const char* text) {
    int bytes = 0;
    return DecodeAt(reinterpret_cast<const uint8_t*>(text), &bytes);
}

int32_t UTF8_Length(const char* text) {
    if (text == nullptr) return 0;
    return static_cast<int32_t>(CountCharacters(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
}

int64_t UTF8_LengthN(const char* text, size_t length) {
    return text == nullptr ? 0 : CountCharacters(reinterpret_cast<const uint8_t*>(text), length);
}

int32_t UTF32_Length(const uint32_t* text) {
    int32_t n = 0;
    if (text != nullptr)
        while (text[n] != 0) ++n;
    return n;
}

int32_t UTF8_CompareN(const char* a, const char* b, int32_t n) {
    if (a[0] == 0 && b[0] == 0) return 0;
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t ca = UTF8_GetChar(&a);
        const uint32_t cb = UTF8_GetChar(&b);
        if (ca != cb) return static_cast<int32_t>(ca - cb);
        if (ca == 0) return 0;
    }
    return 0;
}

int32_t UTF8_CompareNoCase(const char* a, const char* b) {
    if (a[0] == 0 && b[0] == 0) return 0;
    for (;;) {
        const uint32_t ca = UTF8_GetChar(&a);
        const uint32_t cb = UTF8_GetChar(&b);
        const uint32_t la = ca <= 0xFFFF ? UTF8_ToLowerCode(ca) : ca;
        const uint32_t lb = cb <= 0xFFFF ? UTF8_ToLowerCode(cb) : cb;
        if (la != lb) return static_cast<int32_t>(ca - cb);
        if (ca == 0) return 0;
    }
}

const char* UTF8_FindLastOf(const char* text, char c1, char c2) {
    const auto want1 = static_cast<int32_t>(static_cast<signed char>(c1));
    const auto want2 = static_cast<int32_t>(static_cast<signed char>(c2));
    const char* p = text + std::strlen(text);
    if (want1 == 0 || want2 == 0) return p;  // the terminator is visited first
    while (p > text) {
        --p;
        while (p > text && UTF8_IsContinuation(static_cast<uint8_t>(*p))) --p;
        const auto c = static_cast<int32_t>(UTF8_PeekChar(p));
        if (c == want1 || c == want2) return p;
    }
    return nullptr;
}

bool UTF8_IsTrimSpaceCode(uint32_t c) {
    if (c >= 9 && c <= 13) return true;
    if (c >= 8192 && c <= 8205) return true;
    switch (c) {
        case 32:
        case 133:
        case 160:
        case 5760:
        case 6158:
        case 8232:
        case 8233:
        case 8239:
        case 8287:
        case 8288:
        case 12288:
        case 65279:
            return true;
        default:
            return false;
    }
}

bool UTF8_IsUpperCode(uint32_t c) { return c <= 0xFFFF && iswupper_l(static_cast<wint_t>(c), CaseLocale()) != 0; }
bool UTF8_IsLowerCode(uint32_t c) { return c <= 0xFFFF && iswlower_l(static_cast<wint_t>(c), CaseLocale()) != 0; }
uint32_t UTF8_ToLowerCode(uint32_t c) {
    return c <= 0xFFFF ? static_cast<uint32_t>(towlower_l(static_cast<wint_t>(c), CaseLocale())) : c;
}
uint32_t UTF8_ToUpperCode(uint32_t c) {
    return c <= 0xFFFF ? static_cast<uint32_t>(towupper_l(static_cast<wint_t>(c), CaseLocale())) : c;
}

// ---------------------------------------------------------------- UTF-16

int UTF16_PutUnits(uint32_t c, uint16_t* units) {
    if (c < 0x10000) {
        units[0] = static_cast<uint16_t>(c);
        return 1;
    }
    if (c > 0x10FFFF) {
        units[0] = 0xFFFD;
        return 1;
    }
    c -= 0x10000;
    units[0] = static_cast<uint16_t>(0xD800 + (c >> 10));
    units[1] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}

int UTF8_ToUTF16(const char* text, int length, uint16_t* units, int capacity) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    int i = 0;
    int out = 0;
    while (i < length && s[i] != 0) {
        // Decode within the given length: a character cut by the end decodes from what is there.
        uint8_t bytes[5] = {0, 0, 0, 0, 0};
        const int want = UTF8_CharLength(s[i]);
        for (int k = 0; k < want && i + k < length && s[i + k] != 0; ++k) bytes[k] = s[i + k];
        int used = 0;
        const uint32_t c = DecodeAt(bytes, &used);
        uint16_t pair[2];
        const int n = UTF16_PutUnits(c, pair);
        if (out + n > capacity) break;
        for (int k = 0; k < n; ++k) units[out++] = pair[k];
        i += used;
    }
    return out;
}

std::string UTF16_ToUTF8(const uint16_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        out += UTF8_Encode(c);
    }
    return out;
}

std::string Text_WideToNarrowLow(const uint16_t* text) {
    if (text == nullptr) return std::string();
    size_t count = 0;
    while (text[count] != 0) ++count;
    return UTF16_ToUTF8(text, count);
}
