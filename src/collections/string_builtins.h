// The string built-ins of the Math group, over UTF-8 texts with 1-based character positions. The
// argument checks and results live here; the text work is in string_ops.h and text_format.h.
#pragma once

#include "core/runtime/rvalue.h"

// A forward declaration is enough, since the signatures below only use pointers to it.
class CInstance;

// The signature is shared by the whole group: args holds argc values, and the answer goes into
// result. Of the functions here only F_StringForeach uses self and other; the rest ignore them.
void F_String(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringFormat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Takes a code point and answers its UTF-8 text, while F_AnsiChar makes a single raw byte.
void F_Chr(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnsiChar(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Ord(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The search functions take the sought text first, then the text to search. They answer character
// positions from 1, with 0 for no match.
void F_StringPos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringPosExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLastPos(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLastPosExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringCopy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringCharAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Answers 0 just past the last character and -1 further out.
void F_StringOrdAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringByteLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Clamps an index outside the text, while F_StringSetByteAt raises an error for it.
void F_StringByteAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringSetByteAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringDelete(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringInsert(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLower(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringUpper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringRepeat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The letter and digit filters know ASCII only; accented letters are dropped.
void F_StringLetters(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringDigits(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLettersDigits(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringReplace(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringReplaceAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringCount(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringHashToNewline(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Needs a string and an array and raises an error otherwise; F_String takes the same replacements
// as separate arguments.
void F_StringExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The trim functions accept one or two arguments and raise an error for other counts.
void F_StringTrimStart(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringTrimEnd(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringTrim(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringStartsWith(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringEndsWith(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The split functions answer a new array, with one element when nothing was cut.
void F_StringSplit(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringSplitExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringJoin(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringJoinExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Raises an error without arguments, where F_StringJoin answers the empty text.
void F_StringConcat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringConcatExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Runs script code for the characters in its range and leaves result untouched.
void F_StringForeach(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
