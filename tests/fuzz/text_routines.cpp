// Fuzzes the UTF-8 routines and the string built-ins with unvalidated bytes (texts come from data
// files, the keyboard and the network). The input is two small numbers, then a text and a second
// text (needle, delimiter, placeholder argument) separated by a 0 byte. Checked besides "no crash":
//   - stepping a text character by character ends exactly at its terminator;
//   - UTF8_Length counts the bytes that are not continuation bytes;
//   - the UTF-16 conversion never writes past its room;
//   - positions lie between 0 and the character count + 1, and extracted texts lie inside the text;
//   - string_split's pieces joined by the delimiter give the text back;
//   - string_foreach visits at most the text's characters;
//   - the searches and replacing, which jump between candidate bytes, agree with a plain scan that
//     steps one character at a time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "collections/string_builtins.h"
#include "collections/string_ops.h"
#include "collections/text_format.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/runtime/scratch_arena.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "platform/text/utf8_text.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_text_routines: broken invariant: %s\n", what);
    std::abort();
}

void IgnoreError(const char*) {}

int g_visits = 0;
void CountVisit(RValue&, CInstance*, CInstance*, int, RValue*) { ++g_visits; }

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

// Calls a native and hands back its result (the caller releases it).
RValue Call(BuiltinFn fn, std::vector<RValue> args) {
    RValue result;
    RValue_InitUndefined(result);
    fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
}

void Drop(RValue& value) {
    if (RValue_Kind(value) == VALUE_ARRAY && value.array != nullptr) {
        RefDynamicArrayOfRValue* array = value.array;
        RValue_Release(value);
        QPObjectBase::FreeNow(array, false);
    } else {
        RValue_Release(value);
    }
    RValue_InitUndefined(value);
}

// Plain scans, one character at a time, as the searches are specified.
struct Plain {
    std::string_view text;
    std::string_view needle;
    size_t Step(size_t p) const { return UTF8_CharBytesAt(text.data(), text.size(), p); }
    bool At(size_t p) const {
        return p + needle.size() <= text.size() && std::memcmp(text.data() + p, needle.data(), needle.size()) == 0;
    }
    int32_t First() const {
        if (text.size() < needle.size()) return 0;
        for (size_t p = 0, pos = 1;; p += Step(p), ++pos) {
            if (At(p)) return static_cast<int32_t>(pos);
            if (p >= text.size()) return 0;
        }
    }
    int32_t Last() const {
        if (text.empty() || text.size() < needle.size()) return 0;
        int32_t found = 0;
        for (size_t p = 0, pos = 1; p < text.size(); p += Step(p), ++pos)
            if (At(p)) found = static_cast<int32_t>(pos);
        return found;
    }
    int32_t Count() const {
        int32_t count = 0;
        for (size_t p = 0; p < text.size() && p + needle.size() <= text.size(); p += Step(p)) count += At(p) ? 1 : 0;
        return count;
    }
    std::string ReplaceAll(std::string_view with) const {
        if (needle.empty()) return std::string(text);
        std::string out;
        size_t copied = 0;
        for (size_t p = 0; p < text.size();) {
            if (At(p)) {
                out.append(text.substr(copied, p - copied));
                out.append(with);
                p += needle.size();
                copied = p;
            } else {
                p += Step(p);
            }
        }
        out.append(text.substr(copied));
        return out;
    }
};

bool Inside(std::string_view piece, const std::string& text) {
    return piece.empty() || text.find(piece) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (Error_SetHandler(IgnoreError), true);
    (void)quiet;
    if (size < 2) return 0;
    const int a = static_cast<int8_t>(data[0]);
    const int b = static_cast<int8_t>(data[1]);
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string text = rest.c_str();
    const std::string other = text.size() < rest.size() ? std::string(rest.c_str() + text.size() + 1) : std::string();

    // Stepping and counting.
    const char* cursor = text.c_str();
    size_t steps = 0;
    while (*cursor != 0 && steps <= text.size()) {
        UTF8_GetChar(&cursor);
        ++steps;
    }
    Check(cursor == text.c_str() + text.size(), "stepping ends at the terminator");
    int64_t starts = 0;
    for (unsigned char c : text) starts += UTF8_IsContinuation(c) ? 0 : 1;
    const int64_t characters = UTF8_Length(text.c_str());
    Check(characters == starts, "the length counts the bytes that are not continuation bytes");
    uint16_t units[64];
    const int capacity = b & 63;
    Check(UTF8_ToUTF16(text.c_str(), static_cast<int>(text.size()), units, capacity) <= capacity,
          "UTF-16 stays in its room");
    UTF8_CompareN(text.c_str(), other.c_str(), a);
    UTF8_CompareNoCase(text.c_str(), other.c_str());
    UTF8_FindLastOf(text.c_str(), '/', static_cast<char>(b));
    String_FormatPlaceholders(text.c_str(), {other, "x"});
    String_Replace(text.c_str(), other.c_str(), "r", (a & 1) != 0);

    const Plain plain{text, other};
    Check(String_Position(other, text) == plain.First(), "string_pos agrees with a plain scan");
    Check(String_LastPosition(other, text) == plain.Last(), "string_last_pos agrees with a plain scan");
    Check(String_Count(other, text) == plain.Count(), "string_count agrees with a plain scan");
    Check(String_Replace(text.c_str(), other.c_str(), "<>", true) == plain.ReplaceAll("<>"),
          "string_replace_all agrees with a plain scan");

    RValue t;
    RValue_FromText(t, text.c_str());
    RValue o;
    RValue_FromText(o, other.c_str());
    const double offsets = static_cast<double>(String_CharOffsets(text).size());
    // Counting and stepping agree on well-formed text only; positions stay below either count.
    const double bound = std::max<double>(offsets, static_cast<double>(characters)) + 1;

    for (BuiltinFn fn : {&F_StringPos, &F_StringLastPos, &F_StringCount}) {
        RValue r = Call(fn, {o, t});
        Check(r.real >= 0 && r.real <= bound, "a position lies inside the text");
    }
    for (BuiltinFn fn : {&F_StringPosExt, &F_StringLastPosExt}) {
        RValue r = Call(fn, {o, t, Real(a)});
        Check(r.real >= 0 && r.real <= std::max<double>(bound, a), "a position lies inside the text");
    }
    for (BuiltinFn fn : {&F_StringCharAt, &F_StringOrdAt, &F_StringByteAt}) {
        RValue r = Call(fn, {t, Real(a)});
        if (RValue_Kind(r) == VALUE_STRING) Check(Inside(RValue_TextOrEmpty(r), text), "a character of the text");
        Drop(r);
    }
    for (BuiltinFn fn : {&F_StringCopy, &F_StringDelete, &F_StringSetByteAt}) {
        RValue r = Call(fn, {t, Real(a), Real(b)});
        if (fn == &F_StringCopy) Check(Inside(RValue_TextOrEmpty(r), text), "a copy lies inside the text");
        Drop(r);
    }
    for (BuiltinFn fn : {&F_StringLength, &F_StringLower, &F_StringUpper, &F_StringLetters, &F_StringDigits,
                         &F_StringHashToNewline, &F_StringTrim, &F_StringTrimStart, &F_StringTrimEnd, &F_Ord,
                         &F_String}) {
        RValue r = Call(fn, {t});
        Drop(r);
    }
    for (BuiltinFn fn : {&F_StringInsert, &F_StringReplace, &F_StringReplaceAll, &F_StringStartsWith,
                         &F_StringEndsWith, &F_StringFormat}) {
        RValue r = Call(fn, {o, t, Real(b & 7)});
        Drop(r);
    }
    RValue repeated = Call(&F_StringRepeat, {t, Real(b & 7)});  // a small count: the text is the input
    Drop(repeated);

    RValue split = Call(&F_StringSplit, {t, o});
    if (!other.empty() && RValue_Kind(split) == VALUE_ARRAY) {
        std::string joined;
        for (int32_t i = 0; i < split.array->Length(); ++i) {
            if (i > 0) joined += other;
            joined += RValue_TextOrEmpty(*split.array->ElementAt(i));
        }
        Check(joined == text, "split pieces joined by the delimiter give the text back");
        RValue delimiters;
        RValue_InitUndefined(delimiters);
        RValue_Assign(delimiters, split);
        RValue any = Call(&F_StringSplitExt, {t, delimiters, Real(a & 1), Real(b)});
        Drop(any);
        RValue trimmed = Call(&F_StringTrim, {t, delimiters});
        Drop(trimmed);
        RValue joinedExt = Call(&F_StringJoinExt, {o, delimiters, Real(a), Real(b)});
        Drop(joinedExt);
        RValue_Release(delimiters);
    }
    Drop(split);

    static CScriptRef* visitor = JS_NewNativeFunction(&CountVisit, 2, false);
    RValue function;
    RValue_FromObject(function, visitor);
    g_visits = 0;
    RValue none = Call(&F_StringForeach, {t, function, Real(a), Real(b)});
    Check(g_visits <= offsets, "foreach visits at most the text's characters");
    Drop(none);

    RValue_Release(t);
    RValue_Release(o);
    Scratch_Reset();
    return 0;
}
