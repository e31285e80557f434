/*
 * Turns JSON text into checked C++ values through json-c. Json_ReadFile loads a file and hands it
 * to Json_Parse, which gives the caller a JsonPtr owning the whole tree; a JsonObjectReader then
 * borrows one object of that tree, so the JsonPtr has to outlive it. The typed getters fetch their
 * value through Get, and the Json_ helpers at the end build on those getters. Readers of one
 * document can share a single error string: an empty string means success, so it must be empty
 * before the first reader is made, and once it is filled the getters return early.
 */
#include "json_source.h"

#include "asset_table.h"

#include <algorithm>

#include <json-c/json.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace gamedata {

// Drops the one reference the JsonPtr holds; json-c frees the tree when the last reference goes,
// including the nested values handed out as plain pointers.
void JsonDeleter::operator()(json_object* object) const {
    json_object_put(object);
}

// Sets *out only on success, so an earlier tree in it survives a failed parse.
bool Json_Parse(std::string_view text, const std::string& fileName, JsonPtr* out, std::string* error) {
    // json_tokener_parse_ex takes its length as an int, so a longer text would not survive the
    // cast below.
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        *error = fileName + ": the file is too large for a JSON source";
        return false;
    }
    json_tokener* tokener = json_tokener_new();
    if (tokener == nullptr) {
        *error = fileName + ": out of memory";
        return false;
    }
    json_tokener_set_flags(tokener, JSON_TOKENER_STRICT);
    json_object* object = json_tokener_parse_ex(tokener, text.data(), static_cast<int>(text.size()));
    json_tokener_error status = json_tokener_get_error(tokener);
    // The status and the stop offset live in the tokener, so both are read before it is freed.
    size_t end = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    // json-c reports "continue" when it wants more input, as for a text that stops after {"a": and
    // so there is no wrong character to point at.
    if (object == nullptr && status == json_tokener_continue) {
        *error = fileName + ": the JSON text ends early";
        return false;
    }
    bool trailing = false;
    // The parser may stop right after the first value, so the rest is scanned for anything but
    // JSON's four blank characters. Moving end to the offending character makes the position below
    // point at it.
    for (size_t i = end; object != nullptr && i < text.size(); ++i) {
        if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t') {
            trailing = true;
            end = i;
            break;
        }
    }
    if (object == nullptr || trailing) {
        // The tree has no owner yet at this point, so it is released by hand.
        if (object != nullptr) json_object_put(object);
        int line = 1;
        int column = 1;
        for (size_t i = 0; i < end && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        *error = fileName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                 (trailing ? "text after the JSON value" : json_tokener_error_desc(status));
        return false;
    }
    out->reset(object);
    return true;
}

bool Json_ReadFile(const std::string& path, JsonPtr* out, std::string* error) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        *error = path + ": cannot open the file";
        return false;
    }
    std::stringstream buffer;
    buffer << stream.rdbuf();
    return Json_Parse(buffer.str(), path, out, error);
}

// "0x1F" gives 31 and "010" gives 10, since a leading zero does not mean octal. A bare "0x" is too
// short for the prefix test, is read as decimal and fails at the "x". *out is written only on
// success.
bool ParseUnsignedText(std::string_view text, uint64_t* out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops quietly at the first character it cannot use, so the end pointer is
    // compared too: "12a" is refused. Signs and values beyond 64 bits fail through ec.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    *out = value;
    return true;
}

JsonObjectReader::JsonObjectReader(json_object* object, std::string fileName, std::string path,
                                   std::string* error)
    : m_object(object), m_fileName(std::move(fileName)), m_path(std::move(path)), m_error(error) {
    if (!json_object_is_type(object, json_type_object)) {
        Fail(m_path.empty() ? "(top level)" : m_path, "expected an object");
        // Has looks at the pointer without asking Ok, so clearing it keeps later calls off a value
        // that is not an object.
        m_object = nullptr;
    }
}

std::string JsonObjectReader::PathOf(const char* key) const {
    return m_path.empty() ? std::string(key) : m_path + "." + key;
}

// Key "sizes" and index 2 under the path "room" give "room.sizes[2]".
std::string JsonObjectReader::PathOf(const std::string& key, size_t index) const {
    return PathOf(key.c_str()) + "[" + std::to_string(index) + "]";
}

void JsonObjectReader::Fail(const std::string& path, const std::string& message) {
    // Keeps the first error; later ones are often only its consequences.
    if (m_error->empty()) *m_error = m_fileName + ": " + path + ": " + message;
}

bool JsonObjectReader::Has(const char* key) const {
    return m_object != nullptr && json_object_object_get_ex(m_object, key, nullptr);
}

void JsonObjectReader::AllowOnly(std::initializer_list<const char*> keys) {
    if (!Ok() || m_object == nullptr) return;
    json_object_object_foreach(m_object, key, value) {
        (void)value;
        bool known = false;
        // Compares the characters, not the pointers, because the keys come from the parsed text.
        for (const char* allowed : keys) known = known || std::string_view(allowed) == key;
        if (!known) {
            Fail(PathOf(key), "unknown key");
            return;
        }
    }
}

// Common first step of the typed getters. The returned value is borrowed:
// json_object_object_get_ex adds no reference, so callers must not release it.
json_object* JsonObjectReader::Get(const char* key, bool required) {
    if (!Ok() || m_object == nullptr) return nullptr;
    json_object* value = nullptr;
    if (!json_object_object_get_ex(m_object, key, &value)) {
        if (required) Fail(PathOf(key), "missing");
        return nullptr;
    }
    return value;
}

bool JsonObjectReader::String(const char* key, std::string* out, bool required) {
    json_object* value = Get(key, required);
    if (value == nullptr) return false;
    if (!json_object_is_type(value, json_type_string)) {
        Fail(PathOf(key), "expected a string");
        return false;
    }
    out->assign(json_object_get_string(value), static_cast<size_t>(json_object_get_string_len(value)));
    return true;
}

bool JsonObjectReader::Bool(const char* key, bool* out, bool required) {
    json_object* value = Get(key, required);
    if (value == nullptr) return false;
    if (!json_object_is_type(value, json_type_boolean)) {
        Fail(PathOf(key), "expected true or false");
        return false;
    }
    *out = json_object_get_boolean(value) != 0;
    return true;
}

// A JSON number must be written as an integer: 3.0 parses as a double and is refused here, though
// Json_Integer takes it.
bool JsonObjectReader::Unsigned(const char* key, uint64_t max, uint64_t* out, bool required) {
    json_object* value = Get(key, required);
    if (value == nullptr) return false;
    uint64_t number = 0;
    bool ok = false;
    if (json_object_is_type(value, json_type_int)) {
        // json-c clamps to the signed range when asked for int64, so negative means negative.
        if (json_object_get_int64(value) >= 0) {
            // Read again as unsigned because the signed read clamps: 9223372036854775808 passes
            // the sign test as 9223372036854775807, and only this call returns the real value.
            number = json_object_get_uint64(value);
            ok = true;
        }
    } else if (json_object_is_type(value, json_type_string)) {
        ok = ParseUnsignedText(json_object_get_string(value), &number);
    }
    // One range check serves both spellings, so with a max of UINT32_MAX the text "0x100000000" is
    // refused just as 4294967296 is.
    if (!ok || number > max) {
        Fail(PathOf(key), "expected a whole number from 0 to " + std::to_string(max) +
                              " (a number, or a text in decimal or 0x hexadecimal)");
        return false;
    }
    *out = number;
    return true;
}

bool JsonObjectReader::Number(const char* key, double* out, bool required) {
    json_object* value = Get(key, required);
    if (value == nullptr) return false;
    if (!json_object_is_type(value, json_type_int) && !json_object_is_type(value, json_type_double)) {
        Fail(PathOf(key), "expected a number");
        return false;
    }
    const double number = json_object_get_double(value);
    // A literal too large for a double, such as 1e999, becomes infinity and is caught here.
    if (!std::isfinite(number)) {
        Fail(PathOf(key), "expected a finite number");
        return false;
    }
    *out = number;
    return true;
}

// The result is borrowed from the tree. To read it with a second reader, pass PathOf(key),
// FileName() and ErrorSink(), so that its errors carry the full path and stop this reader too.
json_object* JsonObjectReader::Object(const char* key, bool required) {
    json_object* value = Get(key, required);
    if (value == nullptr) return nullptr;
    if (!json_object_is_type(value, json_type_object)) {
        Fail(PathOf(key), "expected an object");
        return nullptr;
    }
    return value;
}

json_object* JsonObjectReader::Array(const char* key, bool required) {
    json_object* value = Get(key, required);
    if (value == nullptr) return nullptr;
    if (!json_object_is_type(value, json_type_array)) {
        Fail(PathOf(key), "expected an array");
        return nullptr;
    }
    return value;
}

std::vector<std::filesystem::path> Json_FilesOf(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error_code overloads turn a missing or unreadable folder into an empty list instead of
    // an exception.
    if (!std::filesystem::is_directory(folder, ec)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // Subfolders are not entered, and the extension must match exactly, so "a.JSON" is
        // skipped.
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A whole number within [min, max].
bool Json_Integer(JsonObjectReader& r, const char* key, int64_t min, int64_t max, int64_t* out) {
    double value = 0;
    if (!r.Number(key, &value, false)) return false;
    // The value arrives as a double, so 3.0 counts as whole and 3.5 does not. Doubles hold whole
    // numbers exactly up to 2^53, which covers the int32 bounds Json_Int32 passes.
    if (value != std::floor(value) || value < double(min) || value > double(max)) {
        r.Fail(r.PathOf(key), "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
        return false;
    }
    *out = int64_t(value);
    return true;
}

void Json_Int32(JsonObjectReader& r, const char* key, int32_t* out) {
    int64_t value = 0;
    if (Json_Integer(r, key, INT32_MIN, INT32_MAX, &value)) *out = int32_t(value);
}

void Json_Float(JsonObjectReader& r, const char* key, float* out) {
    double value = 0;
    if (r.Number(key, &value, false)) *out = float(value);
}

void Json_Colour(JsonObjectReader& r, const char* key, uint32_t* out) {
    uint64_t value = 0;
    // The UINT32_MAX limit means the cast cannot lose bits.
    if (r.Unsigned(key, UINT32_MAX, &value, false)) *out = uint32_t(value);
}

// A fixed-length array of numbers: [a, b, ...].
bool Json_Numbers(JsonObjectReader& r, const char* key, size_t count, std::vector<double>* out) {
    json_object* array = r.Array(key, false);
    if (array == nullptr) return false;
    if (json_object_array_length(array) != count) {
        r.Fail(r.PathOf(key), "expected " + std::to_string(count) + " numbers");
        return false;
    }
    // From here on a bad item leaves *out partly filled, so use it only after a true result, as
    // Json_Pair does with its local vector.
    out->clear();
    for (size_t i = 0; i < count; ++i) {
        json_object* item = json_object_array_get_idx(array, i);
        if (!json_object_is_type(item, json_type_int) && !json_object_is_type(item, json_type_double)) {
            r.Fail(r.PathOf(key, i), "expected a number");
            return false;
        }
        out->push_back(json_object_get_double(item));
    }
    return true;
}

void Json_BoolPair(JsonObjectReader& r, const char* key, bool* a, bool* b) {
    json_object* array = r.Array(key, false);
    if (array == nullptr) return;
    // The length is tested first, so the two index reads happen only on an array of exactly two.
    // Both outputs are set or neither is.
    if (json_object_array_length(array) != 2 ||
        !json_object_is_type(json_object_array_get_idx(array, 0), json_type_boolean) ||
        !json_object_is_type(json_object_array_get_idx(array, 1), json_type_boolean)) {
        r.Fail(r.PathOf(key), "expected two booleans");
        return;
    }
    *a = json_object_get_boolean(json_object_array_get_idx(array, 0)) != 0;
    *b = json_object_get_boolean(json_object_array_get_idx(array, 1)) != 0;
}

// An absent key and a refused value both give nullopt; r.Ok() tells them apart.
std::optional<uint32_t> Json_Index(JsonObjectReader& r) {
    uint64_t value = 0;
    if (r.Unsigned("index", kMaxAssetIndex, &value, false)) return uint32_t(value);
    return std::nullopt;
}

// Binary mode and appending by count keep line endings and zero bytes as they are in the file.
// *text is left alone when the file cannot be opened.
bool Json_ReadText(const std::filesystem::path& path, std::string* text, std::string* error) {
    FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) {
        *error = path.string() + ": cannot open the file";
        return false;
    }
    text->clear();
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
    std::fclose(file);
    return true;
}


}  // namespace gamedata
