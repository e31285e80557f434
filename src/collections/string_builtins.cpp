/*
 * Bridges script calls to the UTF-8 text helpers: a built-in checks its argument count and kinds,
 * reads arguments as views or numbers, lets a String_ or UTF8_ helper do the work and writes the
 * answer into result. Views made by Text borrow the argument's own bytes, so they are used up or
 * copied before the function ends. With too few arguments many built-ins return and leave result
 * untouched, while others answer the empty text or raise an error, so the choice has to be kept
 * per function. Splits fill a new script array in two passes, and string_foreach calls back into
 * script code.
 */
#include "collections/string_builtins.h"

#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "collections/builtin_args.h"
#include "collections/string_ops.h"
#include "collections/text_format.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "core/runtime/script_string_adopt.h"
#include "platform/text/utf8_text.h"

namespace {

// Typed as 64-bit so that string_repeat can compare a 64-bit product with it before anything is
// allocated.
constexpr int64_t kMaxTextBytes = std::numeric_limits<int32_t>::max();

// A text argument (Arg_GetString: numbers and other values as their text). A string's record knows
// its length, so long texts are not measured again.
std::string_view Text(const RValue* args, int i) {
    // The quick path needs both a string record and a text pointer. A string value lacking either
    // one goes through Arg_GetString and strlen like the other kinds, and there the view ends at
    // the first 0 byte.
    const RValue& arg = args[i];
    if (RValue_Kind(arg) == VALUE_STRING && arg.str != nullptr && arg.str->text != nullptr)
        return std::string_view(arg.str->text, static_cast<size_t>(ScriptString_Length(arg.str)));
    const char* text = Arg_GetString(args, i);
    return std::string_view(text, std::strlen(text));
}

// The view is copied into a string before result is written, so it may point into an argument.
void ReturnView(RValue& result, std::string_view text) { Builtin_ReturnText(result, std::string(text)); }

// Stores the pointer as it is and adds no reference here: the caller's new array passes to result.
// The old value is released first, because overwriting the fields would lose it.
void ReturnArray(RValue& result, RefDynamicArrayOfRValue* array) {
    RValue_Release(result);
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// A new array of the pieces, owned by the current array owner: counted first, so the array is made
// at its size once.
void ReturnPieces(RValue& result, std::string_view text, const std::vector<std::string>& delimiters,
                  bool removeEmpty, int64_t maxSplits) {
    // Result takes the array before it is filled, so the early return below still answers an
    // array, one without pieces.
    RefDynamicArrayOfRValue* array = Array_New();
    array->ClaimOwner();
    ReturnArray(result, array);
    std::string_view piece;
    int64_t count = 0;
    // The first pass only counts. Both passes start from a fresh scan and must skip by the same
    // test, or i would run past the length set between them. "a,,b" split at "," counts 3 pieces,
    // or 2 with removeEmpty.
    for (SplitScan scan; String_NextPiece(text, delimiters, maxSplits, scan, &piece);)
        if (!piece.empty() || !removeEmpty) ++count;
    // A count of 0 can come only from removeEmpty, since a scan yields at least the rest of the
    // text. A count above the 32-bit range, or a failed SetLength, also stops here before an
    // element is written.
    if (count == 0 || count > std::numeric_limits<int32_t>::max() || !array->SetLength(static_cast<int32_t>(count)))
        return;
    int32_t i = 0;
    for (SplitScan scan; String_NextPiece(text, delimiters, maxSplits, scan, &piece);) {
        if (piece.empty() && removeEmpty) continue;
        RValue_FromTextN(*array->ElementAt(i++), piece.data(), piece.size());
    }
}

// A one-element array holding the value as it was passed.
void ReturnSingle(RValue& result, const RValue& value) {
    // Used by the split built-ins when no split can take place. The value is assigned rather than
    // turned into text, so a number passed in remains a number in the array.
    RefDynamicArrayOfRValue* array = Array_New();
    array->ClaimOwner();
    ReturnArray(result, array);
    if (array->SetLength(1)) RValue_Assign(*array->ElementAt(0), value);
}

// The texts of the arguments from `first` on.
std::vector<std::string> ArgumentTexts(int argc, RValue* args, int first) {
    // Owned copies, made one by one; when first is at or past argc the list is empty.
    std::vector<std::string> texts;
    for (int i = first; i < argc; ++i) texts.emplace_back(Arg_GetString(args, i));
    return texts;
}

// A null array gives an empty list. Elements go through RValue_ToText, so numbers may stand among
// the strings; the const_cast is there because ElementAt is called through a non-const pointer.
std::vector<std::string> ElementTexts(const RefDynamicArrayOfRValue* array) {
    std::vector<std::string> texts;
    if (array == nullptr) return texts;
    for (int32_t i = 0; i < array->Length(); ++i)
        texts.push_back(RValue_ToText(*const_cast<RefDynamicArrayOfRValue*>(array)->ElementAt(i)));
    return texts;
}

// The texts of an array range of the _ext built-ins, joined by the delimiter.
std::string JoinRange(RefDynamicArrayOfRValue* array, std::string_view delimiter, int argc, RValue* args, int at) {
    // A null array counts as length 0, which resolves to an empty range, so the loop below does
    // not touch the pointer. The optional offset sits at argument `at` and the length right after
    // it; without them the whole array is taken.
    const int64_t n = array != nullptr ? array->Length() : 0;
    const double offset = argc > at ? Arg_GetReal(args, at) : 0.0;
    const double length = argc > at + 1 ? Arg_GetReal(args, at + 1) : static_cast<double>(n);
    const TextRange range = String_ResolveRange(n, offset, length);
    std::string out;
    // A negative length gives step -1 and joins in reverse order. With 4 elements, offset -1 and
    // length -2, first is 3 and count 2, so element 3 is followed by element 2. The delimiter goes
    // before each text but the first.
    for (int64_t k = 0; k < range.count; ++k) {
        if (k > 0) out.append(delimiter);
        out += RValue_ToText(*array->ElementAt(static_cast<int32_t>(range.first + k * range.step)));
    }
    return out;
}

// Start and End pick the ends to cut at compile time, so the three trim built-ins share this body
// and differ only in flags and messages. One argument trims white space; two arguments trim the
// strings listed in the array.
template <bool Start, bool End>
void Trim(RValue& result, int argc, RValue* args, const char* arrayError, const char* countError) {
    if (argc != 1 && argc != 2) {
        Error_RaiseText(countError);
        return;
    }
    // A string value without text has nothing to trim; result is left as it was.
    if (RValue_Kind(args[0]) == VALUE_STRING && RValue_TextOrNull(args[0]) == nullptr) return;
    const std::string_view text = Text(args, 0);
    if (argc == 1) {
        ReturnView(result, String_TrimSpaces(text, Start, End));
        return;
    }
    // With no array to be had, the function ends here and raises nothing itself.
    RefDynamicArrayOfRValue* array = Arg_GetArray(args, 1, false);
    if (array == nullptr) return;
    int32_t first = 0;
    if (Start) {
        // The answer is the number of bytes to drop from the front, and a negative one reports a
        // bad array. Only the pointer is passed, so the helper depends on the text's terminating
        // 0.
        first = String_TrimStartStrings(text.data(), array);
        if (first < 0) {
            Error_RaiseText(arrayError);
            return;
        }
    }
    int32_t last = static_cast<int32_t>(text.size());
    if (End) {
        // The end is trimmed on what the start trim left, so the two cuts cannot overlap. The copy
        // also gives the helper a terminated text of its own.
        const std::string rest(text.substr(static_cast<size_t>(first)));
        const int32_t kept = String_TrimEndStrings(rest.c_str(), array);
        if (kept < 0) {
            Error_RaiseText(arrayError);
            return;
        }
        // The kept length counts from first, not from the start of the text. For "--ab--" with
        // first = 2 and kept = 2, last is 4 and the result is "ab".
        last = first + kept;
    }
    ReturnView(result, text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first)));
}

}  // namespace

// ---------------------------------------------------------------- conversion

void F_String(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // A string followed by more arguments is a template, filled with the texts of those arguments.
    // If the first value is of another kind, it alone is converted and the extra arguments are
    // ignored.
    if (argc >= 2 && RValue_Kind(args[0]) == VALUE_STRING) {
        Builtin_ReturnText(result, String_FormatPlaceholders(RValue_TextOrEmpty(args[0]), ArgumentTexts(argc, args, 1)));
        return;
    }
    // With no argument at all there is nothing to read: the empty text.
    Builtin_ReturnText(result, argc >= 1 ? RValue_ToText(args[0]) : std::string());
}

// The array form of the template call. Builtin_ArgOrUndefined stands in for an absent argument, so
// a short call fails the kind checks and raises the error instead of reading past args; after both
// checks args[0] and args[1] can be indexed directly.
void F_StringExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (RValue_Kind(Builtin_ArgOrUndefined(argc, args, 0)) != VALUE_STRING) {
        Error_Raise("string_ext :: argument 0 is not a string");
        return;
    }
    if (RValue_Kind(Builtin_ArgOrUndefined(argc, args, 1)) != VALUE_ARRAY) {
        Error_Raise("string_ext :: argument 1 is not an array");
        return;
    }
    Builtin_ReturnText(result, String_FormatPlaceholders(RValue_TextOrEmpty(args[0]), ElementTexts(args[1].array)));
}

// A string as the value is returned unchanged, without looking at the two widths. Other values are
// read as a real and formatted with `total` places before the point and `decimals` after it.
void F_StringFormat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    if (RValue_Kind(args[0]) == VALUE_STRING) {
        RValue_Assign(result, args[0]);
        return;
    }
    const double value = Arg_GetReal(args, 0);
    const int32_t total = Arg_GetInt32(args, 1);
    const int32_t decimals = Arg_GetInt32(args, 2);
    Builtin_ReturnText(result, String_FormatFixed(value, total, decimals));
}

// Turns a code point into its UTF-8 text. Code 0 answers the empty text, since a 0 byte would end
// a text anyway.
void F_Chr(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const auto code = static_cast<uint32_t>(Arg_GetInt32(args, 0));
    Builtin_ReturnText(result, code == 0 ? std::string() : UTF8_Encode(code));
}

// Makes a text of one raw byte from the low 8 bits: 321 gives 65, "A". Unlike chr there is no
// UTF-8 encoding, so a value from 128 to 255 is not a complete character by itself.
void F_AnsiChar(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    const char byte = static_cast<char>(Arg_GetInt32(args, 0) & 0xFF);
    Builtin_ReturnText(result, byte == 0 ? std::string() : std::string(1, byte));
}

// Reads only the first character; the rest of the text is ignored.
void F_Ord(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    RValue_AssignReal(result, UTF8_PeekChar(Arg_GetString(args, 0)));
}

// ---------------------------------------------------------------- measuring and indexing

void F_StringLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Counts characters, not bytes: "é" stored as two bytes has length 1 here and 2 in
    // string_byte_length.
    if (argc < 1) return;
    const std::string_view text = Text(args, 0);
    RValue_AssignReal(result, static_cast<double>(UTF8_LengthN(text.data(), text.size())));
}

// Takes the size straight from the view, so for a string value with a record the text is not
// scanned.
void F_StringByteLength(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) return;
    RValue_AssignReal(result, static_cast<double>(Text(args, 0).size()));
}

// An index outside the text is clamped rather than refused: for "abc", index 0 reads the first
// byte and index 9 reads the last one, 99.
void F_StringByteAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view text = Text(args, 0);
    // Widened to 64 bits before the subtraction, so the lowest 32-bit index cannot overflow.
    const int64_t index = static_cast<int64_t>(Arg_GetInt32(args, 1)) - 1;
    // An empty text has no byte to read: 0.
    if (text.empty()) {
        RValue_AssignReal(result, 0.0);
        return;
    }
    const int64_t at = std::min<int64_t>(std::max<int64_t>(index, 0), static_cast<int64_t>(text.size()) - 1);
    // The cast to uint8_t makes bytes from 128 up come out as 128 to 255 where char is signed, not
    // as negative numbers.
    RValue_AssignReal(result, static_cast<uint8_t>(text[static_cast<size_t>(at)]));
}

// Answers a changed copy and leaves the argument as it was. An index outside the text raises an
// error here, where string_byte_at clamps. The write is by byte, so it can split a multi-byte
// character.
void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    const std::string_view text = Text(args, 0);
    const int64_t index = static_cast<int64_t>(Arg_GetInt32(args, 1)) - 1;
    const int32_t byte = Arg_GetInt32(args, 2);
    if (index < 0 || index >= static_cast<int64_t>(text.size())) {
        Error_Raise("string_set_byte_at : index beyond end of string");
        return;
    }
    std::string copy(text);
    copy[static_cast<size_t>(index)] = static_cast<char>(byte & 0xFF);
    Builtin_ReturnText(result, copy);  // a 0 byte ends the text there
}

// The position counts characters and the answer is the whole character, which may be several bytes
// long; past the end it is the empty text.
void F_StringCharAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view text = Text(args, 0);
    ReturnView(result, String_CharAt(text, Arg_GetInt32(args, 1)));
}

// Returns the code point at a character position, with separate answers for just past the end and
// for further out; see String_OrdAt.
void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view text = Text(args, 0);
    RValue_AssignReal(result, String_OrdAt(text, Arg_GetInt32(args, 1)));
}

// ---------------------------------------------------------------- searching

void F_StringPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The sought text comes first and the searched text second, the reverse of string_starts_with.
    // The answer is a 1-based character position, 0 for no match.
    if (argc < 2) return;
    const std::string_view needle = Text(args, 0);
    RValue_AssignReal(result, String_Position(needle, Text(args, 1)));
}

// The third argument is the character position where the forward search begins; the answer still
// counts from the start of the text, not from there.
void F_StringPosExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    const std::string_view needle = Text(args, 0);
    const std::string_view text = Text(args, 1);
    RValue_AssignReal(result, String_PositionFrom(needle, text, Arg_GetInt32(args, 2)));
}

// Same argument order as string_pos, answering the last match instead of the first.
void F_StringLastPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view needle = Text(args, 0);
    RValue_AssignReal(result, String_LastPosition(needle, Text(args, 1)));
}

// The third argument limits where a match may begin; the match itself may extend beyond that
// character.
void F_StringLastPosExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    const std::string_view needle = Text(args, 0);
    const std::string_view text = Text(args, 1);
    RValue_AssignReal(result, String_LastPositionFrom(needle, text, Arg_GetInt32(args, 2)));
}

// Overlapping matches count: "aa" occurs twice in "aaa".
void F_StringCount(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view needle = Text(args, 0);
    RValue_AssignReal(result, String_Count(needle, Text(args, 1)));
}

void F_StringStartsWith(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view text = Text(args, 0);
    const std::string_view prefix = Text(args, 1);
    // substr shortens itself at the end of the text, so a prefix longer than the text compares
    // unequal without a size test. An empty prefix matches.
    RValue_AssignBool(result, text.substr(0, prefix.size()) == prefix ? 1 : 0);
}

void F_StringEndsWith(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view text = Text(args, 0);
    const std::string_view suffix = Text(args, 1);
    // The size test has to come first: with a longer suffix the unsigned subtraction would wrap
    // and substr would throw.
    RValue_AssignBool(result,
                      text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix ? 1 : 0);
}

// ---------------------------------------------------------------- slicing

void F_StringCopy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Position and count are in characters, and a count reaching past the end is cut there.
    if (argc < 3) return;
    const std::string_view text = Text(args, 0);
    const int32_t index = Arg_GetInt32(args, 1);
    ReturnView(result, String_Copy(text, index, Arg_GetInt32(args, 2)));
}

// A position or count below 1, or a position past the end, gives back the whole text.
void F_StringDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    const std::string_view text = Text(args, 0);
    const int32_t index = Arg_GetInt32(args, 1);
    Builtin_ReturnText(result, String_Delete(text, index, Arg_GetInt32(args, 2)));
}

// The text to insert is the first argument, the text receiving it the second and the character
// position the third.
void F_StringInsert(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 3) return;
    const std::string_view needle = Text(args, 0);
    const std::string_view text = Text(args, 1);
    Builtin_ReturnText(result, String_Insert(needle, text, Arg_GetInt32(args, 2)));
}

// The result is made in its own block and handed to the new string record as it stands.
static void ReturnReplaced(RValue& result, int argc, RValue* args, bool all) {
    // The block from String_ReplaceBlock passes to the result, so it must not be freed or used
    // here afterwards. Its length comes back through the pointer and is handed on with it. The
    // flag `all` chooses between the first match and every match.
    if (argc < 3) return;
    const std::string_view text = Text(args, 0);
    const std::string_view find = Text(args, 1);
    size_t length = 0;
    char* replaced = String_ReplaceBlock(text, find, Text(args, 2), all, &length);
    RValue_AssignOwnedText(result, replaced, length);
}

void F_StringReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ReturnReplaced(result, argc, args, false);
}

void F_StringReplaceAll(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    ReturnReplaced(result, argc, args, true);
}

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view text = Text(args, 0);
    const int32_t count = Arg_GetInt32(args, 1);
    // Settles zero, negative and empty cases first, so the product below is formed from positive
    // numbers and the cast of count to size_t cannot wrap.
    if (count <= 0 || text.empty()) {
        Builtin_ReturnText(result, std::string());
        return;
    }
    // A script text holds at most 2^31 - 1 bytes.
    if (static_cast<int64_t>(text.size()) * count > kMaxTextBytes) {
        Error_Raise("string_repeat :: the result would be longer than %lld bytes", static_cast<long long>(kMaxTextBytes));
        return;
    }
    std::string out;
    // Reserving the full size lets the appends run without moving the text.
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) out.append(text);
    Builtin_ReturnText(result, out);
}

// ---------------------------------------------------------------- case and classes

void F_StringLower(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Without an argument result stays untouched, unlike the letter and digit filters below, which
    // answer the empty text.
    if (argc >= 1) Builtin_ReturnText(result, String_ChangeCase(Text(args, 0), false));
}
void F_StringUpper(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc >= 1) Builtin_ReturnText(result, String_ChangeCase(Text(args, 0), true));
}
void F_StringLetters(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The two flags select letters and digits; the three filters differ in nothing else.
    Builtin_ReturnText(result, argc >= 1 ? String_KeepAscii(Text(args, 0), true, false) : std::string());
}
void F_StringDigits(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_ReturnText(result, argc >= 1 ? String_KeepAscii(Text(args, 0), false, true) : std::string());
}
void F_StringLettersDigits(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_ReturnText(result, argc >= 1 ? String_KeepAscii(Text(args, 0), true, true) : std::string());
}
void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // An escaped hash, written with a backslash before it, stays a plain "#".
    if (argc >= 1) Builtin_ReturnText(result, String_HashToNewline(Text(args, 0)));
}

// ---------------------------------------------------------------- trimming

void F_StringTrim(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The flags ask for both ends; the messages are passed in because the shared body cannot tell
    // which built-in called it.
    Trim<true, true>(result, argc, args, "string_trim :: argument1 should be an array of strings",
                     "string_trim :: function expects either 1 or 2 arguments");
}
void F_StringTrimStart(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Trim<true, false>(result, argc, args, "string_trim_start :: argument1 should be an array of strings",
                      "string_trim_start:: function expects either 1 or 2 arguments");
}
void F_StringTrimEnd(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Trim<false, true>(result, argc, args, "string_trim_end :: argument1 should be an array of strings",
                      "string_trim_end :: function expects either 1 or 2 arguments");
}

// ---------------------------------------------------------------- splitting and joining

void F_StringSplit(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view text = Text(args, 0);
    const std::string_view delimiter = Text(args, 1);
    const bool removeEmpty = argc > 2 && Arg_GetBool(args, 2);
    // Without a fourth argument the limit is the largest 32-bit number, in effect no limit. The
    // limit counts cuts, not pieces: "a,b,c" with a limit of 1 gives "a" and "b,c".
    const int64_t maxSplits = argc > 3 ? Arg_GetInt32(args, 3) : std::numeric_limits<int32_t>::max();
    // With no cut allowed or nothing to cut at, the answer is an array holding the original value,
    // whatever removeEmpty says.
    if ((argc > 3 && maxSplits <= 0) || delimiter.empty()) {
        ReturnSingle(result, args[0]);
        return;
    }
    ReturnPieces(result, text, {std::string(delimiter)}, removeEmpty, maxSplits);
}

// Splits at several delimiters, taken from an array whose elements are used as texts. A second
// argument that is not an array raises an error.
void F_StringSplitExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) return;
    const std::string_view text = Text(args, 0);
    if (RValue_Kind(args[1]) != VALUE_ARRAY) {
        Error_Raise("string_split_ext :: argument 1 is not an array");
        return;
    }
    const bool removeEmpty = argc > 2 && Arg_GetBool(args, 2);
    const int64_t maxSplits = argc > 3 ? Arg_GetInt32(args, 3) : std::numeric_limits<int32_t>::max();
    // The default limit is positive, so this can be true only when a limit was passed.
    if (maxSplits <= 0) {
        ReturnSingle(result, args[0]);
        return;
    }
    // An array with no usable delimiter is not a special case: the scan finds nothing to cut at
    // and yields the whole text as one piece, which removeEmpty drops if it is empty.
    ReturnPieces(result, text, ElementTexts(args[1].array), removeEmpty, maxSplits);
}

void F_StringJoin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // A delimiter alone has nothing to join, so the answer is the empty text and no error.
    if (argc < 2) {
        Builtin_ReturnText(result, std::string());
        return;
    }
    // An owned copy, so the delimiter stays the same while the loop reads the other arguments as
    // texts.
    const std::string delimiter = Arg_GetString(args, 0);
    std::string out;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) out += delimiter;
        out += Arg_GetString(args, i);
    }
    Builtin_ReturnText(result, out);
}

// Joins the elements of an array; the optional offset and length start at argument 2.
void F_StringJoinExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 2) {
        Builtin_ReturnText(result, std::string());
        return;
    }
    const std::string delimiter = Arg_GetString(args, 0);
    if (RValue_Kind(args[1]) != VALUE_ARRAY) {
        Error_Raise("string_build_ext :: argument 1 is not an array");
        return;
    }
    Builtin_ReturnText(result, JoinRange(args[1].array, delimiter, argc, args, 2));
}

// Joins its arguments with nothing between them. Unlike string_join, a call without arguments
// raises an error.
void F_StringConcat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) {
        Error_Raise("string_contact :: needs at least 1 argument to operate on");
        return;
    }
    std::string out;
    for (int i = 0; i < argc; ++i) out += Arg_GetString(args, i);
    Builtin_ReturnText(result, out);
}

// The array is argument 0 here, as there is no delimiter, so offset and length start at argument
// 1.
void F_StringConcatExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (RValue_Kind(Builtin_ArgOrUndefined(argc, args, 0)) != VALUE_ARRAY) {
        Error_Raise("string_build_ext :: argument 0 is not an array");
        return;
    }
    Builtin_ReturnText(result, JoinRange(args[0].array, std::string_view(), argc, args, 1));
}

// Calls a script method once per character of the chosen range, passing the character's text and
// its 1-based position. What the method returns is dropped, and the built-in's own result, left
// unnamed here, is not written.
void F_StringForeach(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (argc < 2) return;
    // A copy: the callback may change the variable that held the text.
    const std::string text(Text(args, 0));
    auto* runSelf = reinterpret_cast<QPObjectBase*>(self);
    auto* runOther = reinterpret_cast<QPObjectBase*>(other);
    const RValue* function = Arg_GetMethod(args, 1, self, other);
    // Without a method to call, nothing runs and nothing is raised here.
    if (function == nullptr) return;
    // The table of character starts lets the loop go backwards and jump to any position without
    // walking the text again.
    const std::vector<size_t> offsets = String_CharOffsets(text);
    const auto count = static_cast<int64_t>(offsets.size());
    // Script positions start at 1 and the range at 0, so positive ones drop by one. Negative ones
    // count from the end and stay as they are; 0 also stays and means the first character, like 1.
    double position = argc > 2 ? Arg_GetReal(args, 2) : 1.0;
    if (position > 0) position -= 1.0;
    const double length = argc > 3 ? Arg_GetReal(args, 3) : static_cast<double>(count);
    const TextRange range = String_ResolveRange(count, position, length);
    RValue callable;
    // The method value is copied for the whole loop, as the callback may overwrite the variable it
    // came from. The small guard releases the copy on leaving the function, also when an exception
    // passes through.
    RValue_InitCopy(callable, *function);
    struct Release {
        RValue& value;
        ~Release() { RValue_Release(value); }
    } releaseCallable{callable};
    for (int64_t k = 0; k < range.count; ++k) {
        const int64_t at = range.first + k * range.step;
        const size_t from = offsets[static_cast<size_t>(at)];
        // A character ends where the next one starts, and the last one at the end of the text. For
        // "héj" the offsets are 0, 1, 3: position -1 with length -2 passes "j" with 3, then "é"
        // (bytes 1 and 2) with 2.
        const size_t to = at + 1 < count ? offsets[static_cast<size_t>(at + 1)] : text.size();
        RValue callArgs[2];
        RValue_FromText(callArgs[0], text.substr(from, to - from).c_str());
        RValue_FromReal(callArgs[1], static_cast<double>(at + 1));
        RValue* pointers[2] = {&callArgs[0], &callArgs[1]};
        RValue returned;
        // Set to undefined before the call, so the release below finds a valid value even if the
        // method writes none.
        RValue_InitUndefined(returned);
        // Frees the character text and the returned value at the end of each round, so a long text
        // does not pile them up. The position is a plain real and needs no release.
        struct ReleaseCall {
            RValue& text;
            RValue& returned;
            ~ReleaseCall() {
                RValue_Release(text);
                RValue_Release(returned);
            }
        } releaseCall{callArgs[0], returned};
        Method_InvokeIfMethod(runSelf, runOther, returned, callable, 2, pointers);
    }
}
