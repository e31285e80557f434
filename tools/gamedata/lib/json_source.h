// Reading the builder's JSON source files strictly: unknown keys, wrong types and out-of-range numbers
// are errors naming the file and the key path ("content/game.json: header.window.width: ...").
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct json_object;

namespace gamedata {

struct JsonDeleter {
    void operator()(json_object* object) const;
};
using JsonPtr = std::unique_ptr<json_object, JsonDeleter>;

// Parses a whole JSON text; trailing non-blank text is an error. *error gives the line and column.
bool Json_Parse(std::string_view text, const std::string& fileName, JsonPtr* out, std::string* error);
bool Json_ReadFile(const std::string& path, JsonPtr* out, std::string* error);
// The .json files of a folder (none when it does not exist), sorted by name so that assets without
// an index get theirs in a stable order.
std::vector<std::filesystem::path> Json_FilesOf(const std::filesystem::path& folder);

// A JSON object being read, with the path of keys that leads to it. Every getter records the first
// error; later getters do nothing once an error is recorded, so a reader can read a whole object and
// check Ok() once.
class JsonObjectReader {
public:
    // object must be a JSON object; anything else records an error.
    JsonObjectReader(json_object* object, std::string fileName, std::string path, std::string* error);

    bool Ok() const { return m_error->empty(); }
    bool Has(const char* key) const;
    // Fails when the object has keys outside this list.
    void AllowOnly(std::initializer_list<const char*> keys);

    // Each returns false (leaving *out unchanged) when the key is absent or on error; a missing
    // required key is an error.
    bool String(const char* key, std::string* out, bool required);
    bool Bool(const char* key, bool* out, bool required);
    // Integers as JSON numbers, or as text in decimal or "0x" hexadecimal (for 64-bit masks).
    bool Unsigned(const char* key, uint64_t max, uint64_t* out, bool required);
    bool Number(const char* key, double* out, bool required);
    // A nested object, or an array; json_object* for the caller to read further.
    json_object* Object(const char* key, bool required);
    json_object* Array(const char* key, bool required);

    std::string PathOf(const char* key) const;
    std::string PathOf(const std::string& key, size_t index) const;
    void Fail(const std::string& path, const std::string& message);

    const std::string& FileName() const { return m_fileName; }
    std::string* ErrorSink() const { return m_error; }

private:
    json_object* Get(const char* key, bool required);

    json_object* m_object;
    std::string m_fileName;
    std::string m_path;
    std::string* m_error;
};

// Reads a text as an unsigned number: decimal, or hexadecimal after "0x"/"0X".
bool ParseUnsignedText(std::string_view text, uint64_t* out);

// Field readers shared by the source forms; each leaves *out unchanged when the key is absent and
// records an error on the reader for a value of the wrong type or out of range.
// A whole number within [min, max].
bool Json_Integer(JsonObjectReader& r, const char* key, int64_t min, int64_t max, int64_t* out);
void Json_Int32(JsonObjectReader& r, const char* key, int32_t* out);
void Json_Float(JsonObjectReader& r, const char* key, float* out);
// A colour word as a number or "0x..." text.
void Json_Colour(JsonObjectReader& r, const char* key, uint32_t* out);
// A fixed-length array of numbers: [a, b, ...].
bool Json_Numbers(JsonObjectReader& r, const char* key, size_t count, std::vector<double>* out);
template <typename T>
void Json_Pair(JsonObjectReader& r, const char* key, T* a, T* b) {
    std::vector<double> values;
    if (!Json_Numbers(r, key, 2, &values)) return;
    *a = T(values[0]);
    *b = T(values[1]);
}

void Json_BoolPair(JsonObjectReader& r, const char* key, bool* a, bool* b);
// An asset's optional pinned "index".
std::optional<uint32_t> Json_Index(JsonObjectReader& r);
// A whole file as text.
bool Json_ReadText(const std::filesystem::path& path, std::string* text, std::string* error);

}  // namespace gamedata
