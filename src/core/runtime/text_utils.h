// Small text and byte routines shared by several subsystems: base64, the directory part of a path,
// the next power of two, the string hash of name-keyed maps and the comma-separated-text parser
// behind load_csv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Base64 ------------------------------------------------------------------------------------

// The number of characters Base64_EncodeBuffer writes for `count` bytes, without the terminator.
int Base64_EncodedLength(int count);

// Encodes `count` bytes as standard padded base64 into `out`, zero-terminated. The buffer must hold
// the encoded length plus the terminator; when it does not, nothing is written, the script error
// "base64_encode:: error too small a buffer ..." is raised and the answer is false.
bool Base64_EncodeBuffer(const void* bytes, int count, char* out, int bufferSize);

// Decodes a zero-terminated base64 text into `out`, writing at most `bufferSize` bytes. Decoding stops
// at the end of the text, the first '=' or the first character outside the alphabet. With
// `terminate`, the bytes of a final incomplete group keep the buffer's last byte free and a zero byte
// follows the decoded bytes whenever there is room for it. Returns the number of decoded bytes
// written (the terminator not counted). Never fails.
int Base64_DecodeBuffer(const char* text, int bufferSize, uint8_t* out, bool terminate);

// How many bytes the text decodes to when every character is in the alphabet (an upper bound
// otherwise); 0 for an empty or null text.
int Base64_DecodedSize(const char* text);

// ---- Paths and numbers -------------------------------------------------------------------------

// The part of `path` before its last '\' or '/', plus that separator when `keepSeparator` is set.
// The result is a new memory-manager text the caller frees with MemoryManager_Deallocate; it is the
// empty text when there is no separator or nothing to copy.
char* Path_GetDirectory(const char* path, bool keepSeparator);

// The smallest power of two not below n in 32-bit arithmetic: 0 -> 0, 1 -> 1, 5 -> 8, above 2^31 -> 0.
uint32_t Math_NextPowerOfTwo(uint32_t n);

// ---- Comma-separated text ----------------------------------------------------------------------

// The cells of a comma-separated text as load_csv lays them into a ds_grid: `width` columns (one
// more than the commas outside quotes of the first row) and `height` rows (the non-empty lines).
// rows[y] holds the fields of line y, at most `width` of them; a short line leaves the cells past
// its last field untouched.
struct CsvTable {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::string>> rows;
};

// Splits text into rows at runs of CR and LF (empty lines dropped) and rows into fields at commas
// outside quotes. A '"' that starts a field opens a quoted field, closed by a '"' followed by a
// comma or the row's end; any other '"' followed by '"' gives one '"', and a lone one is dropped.
// The text ends at `length` or at its first zero byte. Empty text gives false (no table).
bool Csv_ParseText(const char* text, size_t length, CsvTable* table);
