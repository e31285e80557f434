/*
 * Builds texts from templates, replaces substrings and measures how far a list of strings can be
 * trimmed off either end. Placeholder formatting walks the format once and copies the runs between
 * matches, testing against a shared table of placeholder texts. Replacement runs one match walk
 * twice, first to count and then to write, so both passes have to see the same texts. The trimming
 * functions change no text: they collect the array's strings first, then move a byte offset inward
 * until nothing matches.
 */
#include "collections/text_format.h"

#include <cstring>

#include "core/base/memory_manager.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "platform/text/utf8_text.h"

namespace {

// The placeholder texts "{0}", "{1}", ...: grown to the largest argument count formatted so far and
// never shrunk (main thread).
std::vector<std::string>& Placeholders(size_t count) {
    static std::vector<std::string> table;
    // The entry at index j is the text for argument j. The table may hold more entries than count,
    // so callers bound their loops by their own argument count.
    while (table.size() < count) {
        std::string placeholder(1, '{');
        placeholder += std::to_string(table.size());
        placeholder += '}';
        table.push_back(std::move(placeholder));
    }
    return table;
}

// The length test has to come first: it keeps memcmp from reading past the end of the text.
bool StartsWith(const char* text, size_t length, size_t at, const char* piece, size_t pieceLength) {
    return at + pieceLength <= length && std::memcmp(text + at, piece, pieceLength) == 0;
}

// The strings of an array, or false when an element is not a string.
bool ArrayStrings(RefDynamicArrayOfRValue* array, std::vector<const char*>* out) {
    // A missing array counts as an empty list, so the trimming functions remove nothing instead of
    // answering -1.
    if (array == nullptr) return true;
    for (int32_t i = 0; i < array->Length(); ++i) {
        const RValue& element = *array->ElementAt(i);
        if (RValue_Kind(element) != VALUE_STRING) return false;
        out->push_back(RValue_TextOrEmpty(element));
    }
    return true;
}

}  // namespace

std::string String_FormatPlaceholders(const char* format, const std::vector<std::string>& arguments) {
    if (format == nullptr) return std::string();
    if (arguments.empty()) return std::string(format);
    const std::vector<std::string>& placeholders = Placeholders(arguments.size());
    const size_t length = std::strlen(format);
    std::string out;
    out.reserve(128);
    // Everything before copied is already in out, while scan runs ahead of it. Text that matches
    // nothing is appended in one piece at the next match or at the end.
    size_t copied = 0;
    size_t scan = 0;
    while (scan < length) {
        bool replaced = false;
        for (size_t j = 0; j < arguments.size(); ++j) {
            const std::string& placeholder = placeholders[j];
            if (StartsWith(format, length, scan, placeholder.data(), placeholder.size())) {
                out.append(format + copied, scan - copied);
                out += arguments[j];
                scan += placeholder.size();
                copied = scan;
                replaced = true;
                break;
            }
        }
        // After a match scan already stands behind the placeholder; another step would miss the
        // second one in "{0}{1}". Without a match the step is needed, or an unknown brace would
        // hold the loop in place.
        if (!replaced) scan += UTF8_CharBytesAt(format, length, scan);
        while (scan < length && format[scan] != '{') scan += UTF8_CharBytesAt(format, length, scan);
    }
    out.append(format + copied, length - copied);
    return out;
}

namespace {

// Calls onMatch(offset) for the occurrences of find at character starts, left to right and never
// overlapping: the scan goes on after each match (and stops after the first unless all).
template <typename OnMatch>
void ForEachMatch(const char* text, size_t length, const char* find, size_t findLength, bool all, OnMatch&& onMatch) {
    size_t at = 0;
    while (at < length) {
        const size_t hit = UTF8_FindBytes(text, length, at, find, findLength);
        if (hit >= length) return;
        // Walks there by whole characters, so at equals hit only when hit is a character start.
        UTF8_StepTo(text, length, &at, hit);
        if (at != hit) continue;  // the bytes start inside a character
        onMatch(hit);
        // Skipping the matched bytes rules out overlaps: "aa" is found in "aaa" once, at 0. It
        // also needs findLength above 0 to make progress.
        at += findLength;
        if (!all) return;
    }
}

}  // namespace

char* String_ReplaceBlock(std::string_view text, std::string_view find, std::string_view replacement,
                          bool all, size_t* outLength) {
    const size_t length = text.size();
    size_t matches = 0;
    // An empty find stays out of the walk, which could not advance on it; with no matches the
    // whole text is copied.
    if (!find.empty())
        ForEachMatch(text.data(), length, find.data(), find.size(), all, [&](size_t) { ++matches; });
    // Counted first, so the result is made at its size once; every byte of it is written below.
    const size_t size = length - matches * find.size() + matches * replacement.size();
    // The extra byte holds the terminator. Replacing "-" by "::" in "a-b-c" gives 5 - 2 + 4 = 7,
    // so 8 bytes are requested.
    auto* out = static_cast<char*>(QP_ALLOC(size + 1, false));
    size_t copied = 0;
    char* cursor = out;
    if (matches != 0)
        ForEachMatch(text.data(), length, find.data(), find.size(), all, [&](size_t hit) {
            std::memcpy(cursor, text.data() + copied, hit - copied);
            cursor += hit - copied;
            std::memcpy(cursor, replacement.data(), replacement.size());
            cursor += replacement.size();
            copied = hit + find.size();
        });
    std::memcpy(cursor, text.data() + copied, length - copied);
    cursor += length - copied;
    *cursor = '\0';
    *outLength = size;
    return out;
}

// The pointers become string views by measuring up to their terminators, so none of the three may
// be null.
std::string String_Replace(const char* text, const char* find, const char* replacement, bool all) {
    size_t length = 0;
    char* block = String_ReplaceBlock(text, find, replacement, all, &length);
    std::string out(block, length);
    QP_FREE(block);
    return out;
}

int32_t String_TrimStartStrings(const char* text, RefDynamicArrayOfRValue* array) {
    std::vector<const char*> pieces;
    if (!ArrayStrings(array, &pieces)) return -1;
    const size_t length = std::strlen(text);
    size_t at = 0;
    // Each removal starts a new round from the first piece. For "abac" with "a" and "b" the offset
    // goes 1, 2, 3 and stops at "c".
    for (bool matched = true; matched;) {
        matched = false;
        for (const char* piece : pieces) {
            const size_t n = std::strlen(piece);
            // An empty piece would match forever without moving the offset.
            if (n > 0 && StartsWith(text, length, at, piece, n)) {
                at += n;
                matched = true;
                break;
            }
        }
    }
    return static_cast<int32_t>(at);
}

int32_t String_TrimEndStrings(const char* text, RefDynamicArrayOfRValue* array) {
    std::vector<const char*> pieces;
    if (!ArrayStrings(array, &pieces)) return -1;
    size_t end = std::strlen(text);
    for (bool matched = true; matched;) {
        matched = false;
        for (const char* piece : pieces) {
            const size_t n = std::strlen(piece);
            // The n <= end test keeps the compared bytes inside what is still kept; "x--" with "-"
            // shrinks from 3 to 1.
            if (n > 0 && n <= end && std::memcmp(text + end - n, piece, n) == 0) {
                end -= n;
                matched = true;
                break;
            }
        }
    }
    return static_cast<int32_t>(end);
}
