/*
 * Independent text and byte helpers that keep no state between calls. The base64 decoder turns
 * characters into 6-bit positions through one lookup, and the encoder's buffer check shares a
 * 64-bit size formula with the public length function. Paths are cut by a byte scan from the end.
 * Comma-separated text takes two passes: line breaks cut it into rows, then a quote-aware scanner
 * cuts each row into fields, with the first row fixing the table's width.
 */
#include "core/runtime/text_utils.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit position of a base64 character, or -1 for anything outside the alphabet. Letters and
// digits are the C locale's ASCII ones only.
int Base64Position(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Each started group of 3 bytes gives 4 characters: 4 bytes give 4 * ((4 + 2) / 3) = 8. The 64-bit
// type is needed because a count near 2^31 gives more than 2.8 billion.
int64_t EncodedLength64(int count) { return count <= 0 ? 0 : 4 * ((int64_t{count} + 2) / 3); }

}  // namespace

// ---- Base64 ------------------------------------------------------------------------------------

int Base64_EncodedLength(int count) {
    const int64_t length = EncodedLength64(count);
    return length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
}

bool Base64_EncodeBuffer(const void* bytes, int count, char* out, int bufferSize) {
    if (count < 0) count = 0;
    const int64_t encoded = EncodedLength64(count);
    if (out == nullptr || bufferSize < 0 || encoded + 1 > bufferSize) {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "base64_encode:: error too small a buffer passed in to base64_encode, encoded size %" PRId64
                      ", buffer size %d\n",
                      encoded, bufferSize);
        Error_RaiseText(text);
        return false;
    }
    // Missing input gives an empty text and false without a script error, unlike a short buffer. A
    // count of 0 goes on and succeeds with an empty text.
    if (count > 0 && bytes == nullptr) {
        out[0] = '\0';
        return false;
    }
    const auto* in = static_cast<const unsigned char*>(bytes);
    char* o = out;
    int i = 0;
    // "Man" is 77, 97, 110 and gives the positions 19, 22, 5 and 46, so "TWFu".
    for (; i + 3 <= count; i += 3) {
        const unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        *o++ = kBase64Alphabet[b0 >> 2];
        *o++ = kBase64Alphabet[((b0 & 3u) << 4) | (b1 >> 4)];
        *o++ = kBase64Alphabet[((b1 & 15u) << 2) | (b2 >> 6)];
        *o++ = kBase64Alphabet[b2 & 63u];
    }
    const int rest = count - i;
    // One left-over byte gives two characters and "==", two give three and "=": "M" becomes "TQ=="
    // and "Ma" becomes "TWE=".
    if (rest > 0) {
        const unsigned b0 = in[i];
        const unsigned b1 = rest > 1 ? in[i + 1] : 0u;
        *o++ = kBase64Alphabet[b0 >> 2];
        *o++ = kBase64Alphabet[((b0 & 3u) << 4) | (b1 >> 4)];
        *o++ = rest > 1 ? kBase64Alphabet[(b1 & 15u) << 2] : '=';
        *o++ = '=';
    }
    *o = '\0';
    return true;
}

int Base64_DecodeBuffer(const char* text, int bufferSize, uint8_t* out, bool terminate) {
    if (text == nullptr || out == nullptr || bufferSize <= 0) return 0;
    int written = 0;
    int group[4] = {0, 0, 0, 0};
    int inGroup = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        const int position = Base64Position(*p);
        if (position < 0) break;  // '=' and every other character outside the alphabet end the text
        group[inGroup++] = position;
        if (inGroup == 4) {
            const uint8_t decoded[3] = {
                static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)),
                static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2)),
                static_cast<uint8_t>((group[2] << 6) | group[3]),
            };
            for (uint8_t byte : decoded) {
                if (written < bufferSize) out[written++] = byte;
            }
            inGroup = 0;
        }
    }
    // Two characters carry 1 byte, three carry 2 and a single one carries none. Unused slots may
    // still hold positions of the previous group, so they are zeroed first. "TWE" gives 19, 22, 4
    // and so the bytes 77 and 97.
    if (inGroup > 0) {
        for (int k = inGroup; k < 4; ++k) group[k] = 0;
        const uint8_t decoded[3] = {
            static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)),
            static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2)),
            static_cast<uint8_t>((group[2] << 6) | group[3]),
        };
        const int limit = terminate ? bufferSize - 1 : bufferSize;
        for (int k = 0; k < inGroup - 1; ++k) {
            if (written < limit) out[written++] = decoded[k];
        }
    }
    // Full groups may fill the buffer to its end, as "TWFu" does with 3 bytes, and then no zero
    // byte follows. A caller that relies on the terminator needs one byte more than the decoded
    // size.
    if (terminate && written < bufferSize) out[written] = 0;
    return written;
}

int Base64_DecodedSize(const char* text) {
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    if (length == 0) return 0;
    const size_t rounded = (length + 3) / 4 * 4;
    // Counts 3 bytes for each group before the last, then one for each valid character after the
    // last group's first: "TWE=" gives 0 + 2. The length is at least 1 here, so rounded - 3 can't
    // go below 1.
    int64_t size = 3 * (int64_t(rounded) - 4) / 4;
    for (size_t i = rounded - 3; i < length; ++i) {
        if (Base64Position(static_cast<unsigned char>(text[i])) < 0) break;
        ++size;
    }
    return size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
}

// ---- Paths and numbers -------------------------------------------------------------------------

char* Path_GetDirectory(const char* path, bool keepSeparator) {
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so a byte scan from the end finds
    // the same last separator as a scan by code points.
    size_t copy = 0;
    if (path != nullptr) {
        // i is the length of the text up to and including the byte looked at, so "a/b" stops at 2
        // and gives "a/" or "a".
        for (size_t i = std::strlen(path); i > 0; --i) {
            if (path[i - 1] == '\\' || path[i - 1] == '/') {
                copy = keepSeparator ? i : i - 1;
                break;
            }
        }
    }
    char* result = static_cast<char*>(QP_ALLOC(copy + 1, false));
    if (result == nullptr) return nullptr;
    if (copy > 0) std::memcpy(result, path, copy);
    result[copy] = '\0';
    return result;
}

uint32_t Math_NextPowerOfTwo(uint32_t n) {
    // The decrement keeps exact powers in place; the shifts then fill the bits below the highest
    // one: 5 -> 4 -> 7 -> 8. For 0 the decrement wraps to all ones and the final + 1 gives 0.
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

// ---- Comma-separated text ----------------------------------------------------------------------

namespace {

std::vector<std::string> SplitCsvRow(const char* row, size_t length) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    bool atFieldStart = true;
    for (size_t i = 0; i < length; ++i) {
        const char c = row[i];
        if (atFieldStart && c == '"') {
            quoted = true;
            atFieldStart = false;
            continue;
        }
        atFieldStart = false;
        if (c == '"') {
            const bool atEnd = i + 1 >= length;
            const char next = atEnd ? '\0' : row[i + 1];
            // A quote closes the field only by what follows it, so "a,b",c gives a,b and c, while
            // "x""y" gives x"y.
            if (quoted && (atEnd || next == ',')) {
                quoted = false;  // the comma, if any, separates on the next step
            } else if (!atEnd && next == '"') {
                field.push_back('"');
                ++i;
            }
            // Otherwise a lone quote, dropped.
            continue;
        }
        if (c == ',' && !quoted) {
            fields.push_back(std::move(field));
            field.clear();
            atFieldStart = true;
            continue;
        }
        field.push_back(c);
    }
    // The last field has no comma after it, so a row gives at least one field, and a row of a and
    // a comma gives a and an empty field.
    fields.push_back(std::move(field));
    return fields;
}

}  // namespace

bool Csv_ParseText(const char* text, size_t length, CsvTable* table) {
    if (table == nullptr) return false;
    *table = CsvTable{};
    if (text == nullptr) return false;
    const size_t end = [&] {
        const void* zero = std::memchr(text, 0, length);
        return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : length;
    }();
    size_t i = 0;
    while (i < end) {
        while (i < end && (text[i] == '\r' || text[i] == '\n')) ++i;
        const size_t start = i;
        while (i < end && text[i] != '\r' && text[i] != '\n') ++i;
        if (i == start) continue;
        // Rows are cut at line breaks before quotes are looked at, so a quoted field can't span
        // lines.
        std::vector<std::string> fields = SplitCsvRow(text + start, i - start);
        // With a first row of 2 fields, a later row of 3 loses its third and a row of 1 stays at
        // 1.
        if (table->rows.empty()) table->width = static_cast<int>(fields.size());
        if (fields.size() > static_cast<size_t>(table->width)) fields.resize(static_cast<size_t>(table->width));
        table->rows.push_back(std::move(fields));
    }
    table->height = static_cast<int>(table->rows.size());
    if (table->height == 0) {
        *table = CsvTable{};
        return false;
    }
    return true;
}
