// The text work behind the string built-ins: positions, searching, slicing, case, character classes,
// trimming, splitting, ranges and fixed-point formatting.
//
// Texts are views over zero-terminated UTF-8 (data()[size()] is 0). Positions and counts are in
// characters and 1-based unless a name says bytes; characters are stepped over by their lead byte
// without validation, and no step goes past the end. Searches compare bytes at character starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The offset reached by skipping up to count characters from offset `from` (stopping at the end);
// *skipped (may be null) receives how many were skipped.
size_t String_SkipChars(std::string_view text, size_t from, int64_t count, int64_t* skipped);
// The characters' starting offsets, in order.
std::vector<size_t> String_CharOffsets(std::string_view text);

// string_pos: position of the first occurrence, 0 when none or when the text is shorter (in bytes);
// an empty needle is found at 1.
int32_t String_Position(std::string_view needle, std::string_view text);
// string_pos_ext: as above from character position max(start, 1); 0 for a negative start.
int32_t String_PositionFrom(std::string_view needle, std::string_view text, int32_t start);
// string_last_pos: position of the last occurrence; 0 when none, or for an empty or shorter text.
int32_t String_LastPosition(std::string_view needle, std::string_view text);
// string_last_pos_ext: the last occurrence at or before the character reached by skipping start - 1
// (the end when the text is shorter); starts 0 and 1 test only the first character, 0 then reporting
// 0; 0 for a negative start.
int32_t String_LastPositionFrom(std::string_view needle, std::string_view text, int32_t start);
// string_count: character starts where the needle matches, overlapping; an empty needle matches at
// every character.
int32_t String_Count(std::string_view needle, std::string_view text);

// string_char_at: the character at index (index <= 1 reads the first); empty past the end.
std::string_view String_CharAt(std::string_view text, int32_t index);
// string_ord_at: its code point; 0 at the very end, -1 when the text ends before the index.
int32_t String_OrdAt(std::string_view text, int32_t index);
// string_copy: up to count characters from index (index <= 1 reads from the first).
std::string_view String_Copy(std::string_view text, int32_t index, int32_t count);
// string_delete: without up to count characters from index; unchanged for index < 1, count < 1 or
// an index past the end.
std::string String_Delete(std::string_view text, int32_t index, int32_t count);
// string_insert: the needle inserted before the character at index (appended past the end).
std::string String_Insert(std::string_view needle, std::string_view text, int32_t index);

// string_lower / string_upper: code points up to U+FFFF that the user's locale classes as upper
// (lower) case take their lower (upper) case mapping; everything else stays.
std::string String_ChangeCase(std::string_view text, bool upper);
// string_letters / string_digits / string_lettersdigits: the characters whose first byte is an
// ASCII letter and/or digit; multi-byte characters are always dropped.
std::string String_KeepAscii(std::string_view text, bool letters, bool digits);
// string_hash_to_newline: '#' becomes CR LF; a backslash directly before '#' is removed instead.
std::string String_HashToNewline(std::string_view text);
// The white space of string_trim removed from the start and/or the end.
std::string_view String_TrimSpaces(std::string_view text, bool start, bool end);

// The pieces of string_split and string_split_ext, one at a time: the text between splits at the
// delimiters (tried in order at each character start, empty ones skipped), at most maxSplits splits;
// the scan stops where no delimiter fits in the rest, which becomes the last piece. Empty pieces are
// handed out too (the built-ins drop them on request).
struct SplitScan {
    size_t at = 0;
    size_t pieceStart = 0;
    int64_t splits = 0;
    bool done = false;
};
bool String_NextPiece(std::string_view text, const std::vector<std::string>& delimiters, int64_t maxSplits,
                      SplitScan& scan, std::string_view* piece);

// The range of the _ext built-ins over n items from a 0-based start (negative counts from the end)
// and a length (negative walks backwards from the start). Always inside 0 .. n - 1.
struct TextRange {
    int64_t first = 0;
    int64_t count = 0;
    int step = 1;
};
TextRange String_ResolveRange(int64_t n, double start, double length);

// string_format: fixed point with `decimals` digits (at least 0), right-aligned in total + decimals
// (+ 1 for the point) characters. Widths and precisions beyond 1024 are cut to 1024, so script
// values cannot make the text overflow.
std::string String_FormatFixed(double value, int64_t total, int64_t decimals);
