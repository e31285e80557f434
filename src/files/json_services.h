// JSON text to and from script values and ds_maps / ds_lists, over json-c.
//
// Reals JSON cannot express travel as string tokens: "@@nan$$", "@@infinity$$", "@@-infinity$$",
// and "@i64@<hex>$i64$" for a 64-bit integer a double cannot hold exactly. Objects and arrays met
// again inside themselves, or nested deeper than JSON_MAX_WRITE_DEPTH, are written as null.
#pragma once

#include <cstdint>
#include <string>

#include "core/runtime/rvalue.h"

struct json_object;
class CInstance;

constexpr int JSON_MAX_WRITE_DEPTH = 64;
constexpr int JSON_MAX_READ_DEPTH = 32;

// json-c writer layouts.
enum JsonLayout : int { JSON_LAYOUT_PLAIN = 0, JSON_LAYOUT_SPACED = 1, JSON_LAYOUT_PRETTY = 2 };

// A new json-c value for a script value (null is JSON null). Holds "DsMutex" throughout.
json_object* Json_FromValue(const RValue& value);
// The ds_map of that index as a JSON object, or null when it names no map.
json_object* Json_FromDsMap(int32_t index);
// The text of a json-c value in a layout.
std::string Json_Write(json_object* json, int layout);
// Parses a whole text (nesting at most JSON_MAX_READ_DEPTH); false when it does not parse.
bool Json_Parse(const char* text, json_object** out);

// json-c to script values: null a null pointer, booleans 1 or 0, integers clamped to 32 bits,
// tokens to their values, arrays and objects to new arrays and plain structs.
void Json_ToValue(json_object* json, RValue& out);
// json-c to ds values: objects and arrays become new maps and lists stored as marked ids; a null
// becomes a null pointer in an object and undefined in an array.
void Json_ToDsValue(json_object* json, RValue& out, bool inArray);
int32_t Json_ToNewDsMap(json_object* json);
int32_t Json_ToNewDsList(json_object* json);
// Adds the members to the map; a key it already holds keeps its old value.
void Json_FillDsMap(int32_t index, json_object* json);
void Json_FillDsList(int32_t index, json_object* json);

// The map's JSON text in the spaced layout into `slot`; an index outside the pool changes nothing.
void Json_EncodeDsMap(int32_t index, std::string& slot);
// Parses the text: -1 when it does not parse; for a negative index a new map and its index; else
// the members are added to that map and the result is -1.
int32_t Json_DecodeToDsMap(const char* text, int32_t index);
// json_decode's text rules: the byte-order mark, wrapping of what is not an object, the retry as a
// string. The index of a new map, or -1.
int32_t Json_DecodeText(const char* text);

void F_JsonEncode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonDecode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonStringify(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonParse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
