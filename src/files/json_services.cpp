/*
 * Turns script values, ds_maps and ds_lists into json-c trees and text, and text back into them,
 * and carries the script built-ins that do so. Writing builds a tree with Json_FromValue, which
 * calls itself for nested containers, and then prints it with Json_Write. Reading runs Json_Parse
 * first; the tree then goes either to Json_ToValue for arrays and structs or to Json_ToDsValue for
 * maps and lists, with ScalarToValue shared by the two. A tree handed back belongs to the caller,
 * who gives it up with json_object_put. Work on ds containers runs under DsMutexLock, which nested
 * calls take again on the same thread.
 */
#include "files/json_services.h"

#include <json-c/json.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"

namespace {

constexpr const char* kNan = "@@nan$$";
constexpr const char* kInfinity = "@@infinity$$";
constexpr const char* kMinusInfinity = "@@-infinity$$";
constexpr uint32_t kMemberFlags = PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;

// The containers being written, outermost first: one met again inside itself, or a nesting past
// the limit, is written as null.
thread_local std::vector<const void*> g_writing;

// Holds one container on g_writing for as long as its members are written. The caller must ask
// Entered() before descending: a refused guard has pushed nothing, and its destructor then pops
// nothing, so the stack stays balanced on early returns.
class WriteGuard {
public:
    explicit WriteGuard(const void* container) {
        // The depth test allows 64 open containers, so the 65th level is refused. Only open
        // containers are searched, so one that appears twice side by side is written twice; just a
        // container inside itself is cut off.
        m_entered = g_writing.size() < static_cast<size_t>(JSON_MAX_WRITE_DEPTH) &&
                    std::find(g_writing.begin(), g_writing.end(), container) == g_writing.end();
        if (m_entered) g_writing.push_back(container);
    }
    ~WriteGuard() {
        if (m_entered) g_writing.pop_back();
    }
    bool Entered() const { return m_entered; }

private:
    bool m_entered;
};

json_object* FromReal(double real) {
    if (std::isnan(real)) return json_object_new_string(kNan);
    if (std::isinf(real)) return json_object_new_string(real > 0 ? kInfinity : kMinusInfinity);
    return json_object_new_double(real);
}

// Picks the plainest form that keeps the value: a JSON integer within about 32 bits, else a double
// if it is exact, else a hex token. For example 9007199254740993 becomes 9007199254740992 as a
// double, fails the comparison and is written as "@i64@20000000000001$i64$".
json_object* FromInt64(int64_t v) {
    if (v >= -2147483647 && v <= 2147483646) return json_object_new_int(static_cast<int32_t>(v));
    double d = static_cast<double>(v);
    // The range is tested before the cast back, because casting a double outside the int64 range
    // is undefined. The largest int64 rounds up to 9223372036854775808.0, which the upper bound
    // excludes, so it becomes a token.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v) {
        return json_object_new_double(d);
    }
    char text[48];
    std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
    return json_object_new_string(text);
}

// Takes no lock of its own; Json_FromValue already holds it when it calls here. A null result, for
// an unknown index or a refused guard, stands for JSON null.
json_object* FromDsList(int32_t index) {
    CDS_List* list = DsList_Find(index);
    if (list == nullptr) return nullptr;
    WriteGuard guard(list);
    if (!guard.Entered()) return nullptr;
    json_object* array = json_object_new_array();
    for (int32_t i = 0; i < list->count; ++i) json_object_array_add(array, Json_FromValue(list->items[i]));
    return array;
}

std::string ValueText(const RValue& value) {
    TextBuilder text;
    RValue_AppendText(&text, value);
    return TextBuilder_Text(&text);
}

// Needs more than 10 characters, the two five-character ends plus at least one digit, so the
// length arithmetic below cannot go negative. "@i64@ff$i64$" has length 12, which leaves the 2
// digits "ff" and gives 255.
bool IsToken(const char* text, size_t length, int64_t* i64) {
    if (length <= 10 || std::strncmp(text, "@i64@", 5) != 0 || std::strcmp(text + length - 5, "$i64$") != 0) {
        return false;
    }
    std::string digits(text + 5, length - 10);
    *i64 = static_cast<int64_t>(std::strtoull(digits.c_str(), nullptr, 16));
    return true;
}

// A JSON string: one of the tokens gives its value, any other text a string.
void FromJsonString(json_object* json, RValue& out) {
    const char* text = json_object_get_string(json);
    size_t length = static_cast<size_t>(json_object_get_string_len(json));
    int64_t i64 = 0;
    if (std::strcmp(text, kNan) == 0) {
        RValue_FromReal(out, NAN);
    } else if (std::strcmp(text, kInfinity) == 0) {
        RValue_FromReal(out, INFINITY);
    } else if (std::strcmp(text, kMinusInfinity) == 0) {
        RValue_FromReal(out, -INFINITY);
    } else if (IsToken(text, length, &i64)) {
        RValue_FromInt64(out, i64);
    } else {
        RValue_FromText(out, text);
    }
}

// Scalars shared by both readers; false for arrays and objects.
bool ScalarToValue(json_object* json, RValue& out) {
    // A JSON null is a null json pointer in json-c, and json_object_get_type reports it as
    // json_type_null, so null members need no test before this call. Booleans come back as reals,
    // and an integer such as 3000000000 comes back as 2147483647.
    switch (json_object_get_type(json)) {
        case json_type_null: RValue_FromPointer(out, nullptr); return true;
        case json_type_boolean: RValue_FromReal(out, json_object_get_boolean(json) ? 1.0 : 0.0); return true;
        case json_type_double: RValue_FromReal(out, json_object_get_double(json)); return true;
        case json_type_int: RValue_FromReal(out, json_object_get_int(json)); return true;  // clamped to 32 bits
        case json_type_string: FromJsonString(json, out); return true;
        default: return false;
    }
}

// Stores a container's index as a real and sets the mark bit in its kind. Json_FromValue looks for
// that bit to write the container rather than the number.
void StoreMarked(RValue& out, int32_t id, uint32_t mark) {
    RValue_FromReal(out, id);
    out.kind |= mark;
}

}  // namespace

json_object* Json_FromValue(const RValue& value) {
    DsMutexLock lock;
    // Marks are tested before the switch, since a marked value is otherwise a plain real and would
    // be written as its index.
    if ((value.kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0) {
        int32_t id = -1;
        if (!Ds_MarkedId(value, &id)) return nullptr;
        return (value.kind & DS_MARK_MAP) != 0 ? Json_FromDsMap(id) : FromDsList(id);
    }
    switch (RValue_Kind(value)) {
        case VALUE_REAL: return FromReal(value.real);
        case VALUE_STRING: return json_object_new_string(RValue_TextOrEmpty(value));
        case VALUE_ARRAY: {
            RefDynamicArrayOfRValue* array = value.array;
            if (array == nullptr) return json_object_new_array();
            // The guard lives until the return, so it covers the recursive calls for the elements.
            // json_object_array_add takes over each element's reference, which is why nothing is
            // put here.
            WriteGuard guard(array);
            if (!guard.Entered()) return nullptr;
            json_object* json = json_object_new_array();
            for (int32_t i = 0; i < array->Length(); ++i) json_object_array_add(json, Json_FromValue(*array->ElementAt(i)));
            return json;
        }
        case VALUE_OBJECT: {
            if (value.object == nullptr) return nullptr;
            // Struct_ToJson is called inside the guard, so a struct that leads back to itself
            // through Json_FromValue is met on g_writing and written as null.
            WriteGuard guard(value.object);
            if (!guard.Entered()) return nullptr;
            return Struct_ToJson(value.object);
        }
        case VALUE_INT32: return json_object_new_int(value.i32);
        // Only the low 32 bits of a reference are written, so the JSON number does not tell that
        // it was a reference.
        case VALUE_REF: return json_object_new_int(static_cast<int32_t>(value.bits & 0xFFFFFFFFu));
        case VALUE_INT64: return FromInt64(value.i64);
        case VALUE_BOOL: return json_object_new_boolean(value.real != 0.0 || std::isnan(value.real));
        case VALUE_PTR: {
            // A null pointer becomes JSON null, which ScalarToValue turns back into a null
            // pointer. Any other pointer is written as its printed address and would be read back
            // as a plain string.
            if (value.ptr == nullptr) return nullptr;
            char text[32];
            std::snprintf(text, sizeof text, "%p", value.ptr);
            return json_object_new_string(text);
        }
        default: return nullptr;
    }
}

// Null when the index names no map, or when the map is already being written or lies too deep.
// JSON keys are text, so a key that is not a string is written as its text form, which can make
// two different keys collide.
json_object* Json_FromDsMap(int32_t index) {
    DsMutexLock lock;
    CDS_Map* map = DsMap_Find(index);
    if (map == nullptr) return nullptr;
    WriteGuard guard(map);
    if (!guard.Entered()) return nullptr;
    json_object* json = json_object_new_object();
    for (MapEntry* e = map->FirstEntry(); e != nullptr; e = map->NextOf(e)) {
        // A later key with the same text replaces the earlier value in its place.
        std::string key = RValue_Kind(e->key) == VALUE_STRING ? RValue_TextOrEmpty(e->key) : ValueText(e->key);
        json_object_object_add(json, key.c_str(), Json_FromValue(e->value));
    }
    return json;
}

std::string Json_Write(json_object* json, int layout) {
    int flags = layout == JSON_LAYOUT_PRETTY ? JSON_C_TO_STRING_PRETTY
                : layout == JSON_LAYOUT_SPACED ? JSON_C_TO_STRING_SPACED
                                               : JSON_C_TO_STRING_PLAIN;
    // The text json-c returns belongs to the tree, so it is copied into the string here and
    // callers may put the tree right afterwards.
    return json_object_to_json_string_ext(json, flags);
}

bool Json_Parse(const char* text, json_object** out) {
    *out = nullptr;
    json_tokener* tokener = json_tokener_new_ex(JSON_MAX_READ_DEPTH);
    if (tokener == nullptr) return false;
    // The terminating zero is passed too, so that a text that is one bare number ends there.
    json_object* json = json_tokener_parse_ex(tokener, text, static_cast<int>(std::strlen(text)) + 1);
    // Success is read from the tokener and not from the pointer, because the valid text null also
    // yields a null json. On success the caller owns *out, which can therefore be null.
    bool ok = json_tokener_get_error(tokener) == json_tokener_success;
    json_tokener_free(tokener);
    if (!ok) {
        json_object_put(json);
        return false;
    }
    *out = json;
    return true;
}

// Overwrites out without releasing what it held, so callers pass an undefined or fresh value. It
// recurses for nested containers, whose depth Json_Parse has already limited.
void Json_ToValue(json_object* json, RValue& out) {
    if (ScalarToValue(json, out)) return;
    if (json_object_get_type(json) == json_type_array) {
        int32_t n = static_cast<int32_t>(json_object_array_length(json));
        RefDynamicArrayOfRValue* array = Array_New();
        array->ClaimOwner();
        if (n > 0) array->SetLength(n);
        out.array = array;
        out.flags = 0;
        out.kind = VALUE_ARRAY;
        // Filled from the last element to the first, after SetLength has made every slot. Each
        // element is built in a temporary, assigned to its slot and then released, so the slot
        // must hold its own reference.
        for (int32_t i = array->Length() - 1; i >= 0; --i) {
            RValue element;
            RValue_InitUndefined(element);
            Json_ToValue(json_object_array_get_idx(json, static_cast<size_t>(i)), element);
            RValue_Assign(*array->ElementAt(i), element);
            RValue_Release(element);
        }
        return;
    }
    // Scalars and arrays have returned by now, so only an object is left. Its members are set as
    // enumerable, configurable and writable properties.
    RValue_FromNewStruct(out);
    JS_MakePlainObject(&out);
    json_object_object_foreach(json, key, member) {
        RValue v;
        RValue_InitUndefined(v);
        Json_ToValue(member, v);
        QPObjectBase::SetNamedValue(out.object, key, v, kMemberFlags);
        RValue_Release(v);
    }
}

void Json_ToDsValue(json_object* json, RValue& out, bool inArray) {
    switch (json_object_get_type(json)) {
        case json_type_object: StoreMarked(out, Json_ToNewDsMap(json), DS_MARK_MAP); return;
        case json_type_array: StoreMarked(out, Json_ToNewDsList(json), DS_MARK_LIST); return;
        case json_type_null:
            // Null is the one scalar that depends on its place: undefined in a list, while in a
            // map it falls through to ScalarToValue and becomes a null pointer.
            if (inArray) {
                RValue_InitUndefined(out);
                return;
            }
            break;
        default: break;
    }
    ScalarToValue(json, out);
}

int32_t Json_ToNewDsMap(json_object* json) {
    // Held across creation and filling, so no other thread that takes the lock meets the map half
    // filled.
    DsMutexLock lock;
    int32_t id = DsMap_Create();
    Json_FillDsMap(id, json);
    return id;
}

int32_t Json_ToNewDsList(json_object* json) {
    DsMutexLock lock;
    int32_t id = DsList_Create();
    Json_FillDsList(id, json);
    return id;
}

void Json_FillDsMap(int32_t index, json_object* json) {
    DsMutexLock lock;
    if (json_object_get_type(json) != json_type_object) return;
    json_object_object_foreach(json, key, member) {
        RValue k;
        RValue_InitUndefined(k);
        RValue_FromText(k, key);
        RValue v;
        RValue_InitUndefined(v);
        Json_ToDsValue(member, v, false);
        // Looked up after the nested value is built, and anew for each member, so no map pointer
        // is kept across calls that create further containers.
        CDS_Map* map = DsMap_Find(index);
        // A key the map already holds keeps its value; a nested container made for the refused
        // value goes again.
        if (map == nullptr || !map->Add(k, v)) DsDestroyPass_Value(v);
        RValue_Release(k);
        RValue_Release(v);
    }
}

void Json_FillDsList(int32_t index, json_object* json) {
    DsMutexLock lock;
    if (json_object_get_type(json) != json_type_array) return;
    size_t n = json_object_array_length(json);
    for (size_t i = 0; i < n; ++i) {
        RValue v;
        RValue_InitUndefined(v);
        Json_ToDsValue(json_object_array_get_idx(json, i), v, true);
        CDS_List* list = DsList_Find(index);
        if (list != nullptr) list->Add(v);
        else DsDestroyPass_Value(v);
        RValue_Release(v);
    }
}

void Json_EncodeDsMap(int32_t index, std::string& slot) {
    DsMutexLock lock;
    if (DsMap_Find(index) == nullptr) return;
    json_object* json = Json_FromDsMap(index);
    slot = Json_Write(json, JSON_LAYOUT_SPACED);
    json_object_put(json);
}

int32_t Json_DecodeToDsMap(const char* text, int32_t index) {
    json_object* json = nullptr;
    // Parsing needs no ds container, so it is done before the lock is taken.
    if (text == nullptr || !Json_Parse(text, &json)) return -1;
    int32_t result = -1;
    {
        DsMutexLock lock;
        if (index < 0) {
            // Json_FillDsMap ignores a tree that is not an object, so a text such as [1] still
            // gives a new map here, an empty one. DecodeObjectText returns -1 for the same tree.
            result = Json_ToNewDsMap(json);
        } else {
            Json_FillDsMap(index, json);
        }
    }
    json_object_put(json);
    return result;
}

namespace {
// The text as the string value of the key default. A text holding a double quote could end the
// string early and add keys of its own, so it is refused.
bool WrapAsString(const std::string& text, std::string* out) {
    if (text.find('"') != std::string::npos) return false;
    *out = "{ \"default\" : \"" + text + "\" }";
    return true;
}

int32_t DecodeObjectText(const std::string& text) {
    json_object* json = nullptr;
    if (!Json_Parse(text.c_str(), &json)) return -1;
    int32_t id = -1;
    if (json_object_get_type(json) == json_type_object) id = Json_ToNewDsMap(json);
    json_object_put(json);
    return id;
}
}  // namespace

// Makes a map out of almost any text. An object is parsed as it is, an array is put under the key
// default, and other text becomes a string there: 5 gives the string "5", not a number. The result
// is -1 when none of these forms parses, or when the text must be wrapped as a string but holds a
// double quote.
int32_t Json_DecodeText(const char* raw) {
    if (raw == nullptr) return -1;
    std::string text = raw;
    if (text.size() > 2 && static_cast<uint8_t>(text[0]) == 0xEF && static_cast<uint8_t>(text[1]) == 0xBB &&
        static_cast<uint8_t>(text[2]) == 0xBF) {
        text.erase(0, 3);
    }
    // The bounds only serve to find the first and last characters that are not blank; the text
    // itself is wrapped untrimmed.
    size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    size_t last = text.size();
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    std::string wrapped = text;
    bool none = first >= last;
    char a = none ? 0 : text[first];
    char b = none ? 0 : text[last - 1];
    if (none || a != '{' || b != '}') {
        if (!none && a == '[' && b == ']') {
            wrapped = "{ \"default\" : " + text + " }";
        } else if (!WrapAsString(text, &wrapped)) {
            return -1;
        }
    }
    int32_t id = DecodeObjectText(wrapped);
    if (id >= 0) return id;
    std::string retry;
    // Reached when the first form did not parse. A text like {abc} has the braces of an object but
    // no valid members, so it ends up as the string "{abc}" under default.
    if (!WrapAsString(text, &retry)) return -1;
    return DecodeObjectText(retry);
}

// ---------------------------------------------------------------- built-ins

void F_JsonEncode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string text;
    if (argc >= 1) {
        // Held from the lookup to the end of writing, so the map cannot be destroyed in between by
        // another thread that takes the lock. With no argument, or an index that names no map, the
        // result is an empty text.
        DsMutexLock lock;
        int32_t index = RValue_GetInt32(args[0]);
        if (index >= 0 && DsMap_Find(index) != nullptr) {
            int layout = argc >= 2 && RValue_GetBool(args[1]) ? JSON_LAYOUT_PRETTY : JSON_LAYOUT_PLAIN;
            json_object* json = Json_FromDsMap(index);
            text = Json_Write(json, layout);
            json_object_put(json);
        }
    }
    RValue_AssignText(result, text.c_str());
}

void F_JsonStringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) {
        Error_Raise("json_stringify expects a parameter");
        return;
    }
    int layout = argc >= 2 && RValue_GetBool(args[1]) ? JSON_LAYOUT_PRETTY : JSON_LAYOUT_PLAIN;
    json_object* json = Json_FromValue(args[0]);
    // A null tree is a normal result here, for undefined values among others, and gives the text
    // null. json_object_put accepts a null pointer, so it needs no test.
    std::string text = json == nullptr ? "null" : Json_Write(json, layout);
    json_object_put(json);
    RValue_AssignText(result, text.c_str());
}

void F_JsonDecode(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    int32_t id = -1;
    if (RValue_Kind(args[0]) == VALUE_STRING) {
        id = Json_DecodeText(RValue_TextOrNull(args[0]));
    } else {
        // The largest double has 309 digits before the point, so with a sign, the point, two
        // decimals and the closing zero it needs 314 bytes. The number 3 is stored as the string
        // "3.00".
        char text[400];
        std::snprintf(text, sizeof text, "%.2f", RValue_GetReal(args[0]));
        // A number's text holds no quote, so the string form always applies.
        id = DecodeObjectText(std::string("{ \"default\" : \"") + text + "\" }");
    }
    RValue_AssignReal(result, id);
}

void F_JsonParse(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (RValue_Kind(args[0]) != VALUE_STRING) {
        Error_Raise("json_parse : expects a string argument");
        return;
    }
    const char* text = RValue_TextOrNull(args[0]);
    // Json_ToValue overwrites its target without releasing it, so the old result is let go first.
    // It also means that a failed parse leaves the result undefined.
    RValue_Release(result);
    RValue_InitUndefined(result);
    if (text == nullptr) return;
    json_object* json = nullptr;
    if (!Json_Parse(text, &json)) {
        Error_Raise("JSON parse error");
        return;
    }
    Json_ToValue(json, result);
    json_object_put(json);
}
