// The text transformations that the string built-ins and the debug output share: placeholder
// formatting ("{0}", "{1}", ...), replacing, and trimming by a list of strings. Like every text
// routine of the engine they step through UTF-8 by lead byte without validating, and never step
// past a text's terminator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class RefDynamicArrayOfRValue;

// The format with each placeholder "{j}" (j below the number of arguments) replaced by argument j's
// text; the replacement text is not scanned again. At each scan position the placeholders are tried
// from 0 up and the first that the format continues with wins; the scan then moves on to the next
// opening brace. Placeholders without an argument, and braces around anything else, stay as they
// are. A null format gives an empty text; with no arguments the result is a copy of the format.
std::string String_FormatPlaceholders(const char* format, const std::vector<std::string>& arguments);

// The text with the first (or every) occurrence of find replaced, matched left to right at
// character starts, never overlapping; an empty find gives a copy of the text.
std::string String_Replace(const char* text, const char* find, const char* replacement, bool all);
// The same into a new zero-terminated block from the memory manager (the caller frees it or hands
// it to a string record); *length receives its bytes without the terminator.
char* String_ReplaceBlock(std::string_view text, std::string_view find, std::string_view replacement,
                          bool all, size_t* length);

// Trimming by the strings of an array: the array's strings are tried in order at the text's start
// (end), the first non-empty one found there is removed and the trial starts again from the first,
// until none matches. The start form answers the byte offset where the rest begins, the end form the
// byte length of what is kept; both answer -1 when an element is not a string (nothing scanned).
int32_t String_TrimStartStrings(const char* text, RefDynamicArrayOfRValue* array);
int32_t String_TrimEndStrings(const char* text, RefDynamicArrayOfRValue* array);
