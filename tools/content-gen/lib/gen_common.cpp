// File output, the JSON text builder and the description reader of the generator.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "gen_internal.h"

namespace contentgen {

// Turns checked description values into JSON text and puts finished bytes on disk, with the hash
// and colour helpers beside them. A writer reads an entry through SpecReader, whose faults land in
// one shared error string, and tests Ok() before using the values. It then chains JsonText calls,
// where each appends one member to the body, and hands Text() to WriteFileText. The folder step
// ignores its own error because a missing folder shows up when the open fails. The close result
// counts as well as the write, since buffered bytes may fail only when flushed.
bool WriteFileBytes(const std::string& path, const void* data, size_t size, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = path + ": cannot create the file";
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        *error = path + ": the file was not written whole";
        return false;
    }
    return true;
}

bool WriteFileText(const std::string& path, const std::string& text, std::string* error) {
    return WriteFileBytes(path, text.data(), text.size(), error);
}

// Writes the separator before a member instead of after it, so the last member has no trailing
// comma. Every value method must call this first.
void JsonText::Key(const char* key) {
    if (!body_.empty()) body_ += ",\n";
    body_ += "  " + Quote(key) + ": ";
}

JsonText& JsonText::Int(const char* key, int64_t value) {
    Key(key);
    body_ += std::to_string(value);
    return *this;
}

// Uses to_chars because its output ignores the locale and reads back to the same double: 0.1 gives
// 0.1 and 2.0 gives 2. The value must be finite, as JSON has no form for infinity or NaN.
JsonText& JsonText::Number(const char* key, double value) {
    Key(key);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    body_.append(buffer, result.ptr);
    return *this;
}

JsonText& JsonText::Bool(const char* key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonText& JsonText::Str(const char* key, const std::string& value) {
    Key(key);
    body_ += Quote(value);
    return *this;
}

JsonText& JsonText::Raw(const char* key, const std::string& json) {
    Key(key);
    body_ += json;
    return *this;
}

std::string JsonText::Quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (uint8_t(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(uint8_t(c)));
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonText::Ints(const std::vector<int>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

// Returns a borrowed pointer that lives as long as the parsed root. A JSON null is a null pointer
// in json-c, so it counts as absent.
json_object* SpecReader::Member(const char* key) const {
    json_object* value = nullptr;
    return json_object_object_get_ex(object_, key, &value) ? value : nullptr;
}

// Keeps the first fault only, so a writer can read several members in a row and still report the
// earliest mistake.
void SpecReader::Fail(const std::string& key, const std::string& what) {
    if (error_->empty()) *error_ = where_ + "." + key + ": " + what;
}

// A null fallback makes the member required. The empty string returned on a fault is a
// placeholder, so check Ok() before using it.
std::string SpecReader::Str(const char* key, const char* fallback) {
    json_object* value = Member(key);
    if (value == nullptr) {
        if (fallback == nullptr) Fail(key, "missing");
        return fallback ? fallback : "";
    }
    if (!json_object_is_type(value, json_type_string)) {
        Fail(key, "expected a string");
        return "";
    }
    return json_object_get_string(value);
}

double SpecReader::Real(const char* key, double fallback, double low, double high) {
    json_object* value = Member(key);
    if (value == nullptr) return fallback;
    if (!json_object_is_type(value, json_type_int) && !json_object_is_type(value, json_type_double)) {
        Fail(key, "expected a number");
        return fallback;
    }
    const double number = json_object_get_double(value);
    // Written as a negated test so that NaN, which fails both comparisons, is refused too.
    if (!(number >= low && number <= high)) {
        Fail(key, "out of range");
        return fallback;
    }
    return number;
}

int SpecReader::Int(const char* key, int fallback, int low, int high, bool required) {
    json_object* value = Member(key);
    if (value == nullptr) {
        if (required) Fail(key, "missing");
        return fallback;
    }
    if (!json_object_is_type(value, json_type_int)) {
        Fail(key, "expected a whole number");
        return fallback;
    }
    const int64_t number = json_object_get_int64(value);
    // Compares in 64 bits before narrowing: 4294967296 would become 0 as an int and slip through.
    // Both bounds are inclusive.
    if (number < low || number > high) {
        Fail(key, "out of range " + std::to_string(low) + " to " + std::to_string(high));
        return fallback;
    }
    return int(number);
}

bool SpecReader::Bool(const char* key, bool fallback) {
    json_object* value = Member(key);
    if (value == nullptr) return fallback;
    if (!json_object_is_type(value, json_type_boolean)) {
        Fail(key, "expected true or false");
        return fallback;
    }
    return json_object_get_boolean(value) != 0;
}

// The result has exactly `count` items or none, so callers may index it only after Ok() for a
// required key or an empty() test for an optional one.
std::vector<int> SpecReader::Ints(const char* key, size_t count, bool required) {
    json_object* value = Member(key);
    if (value == nullptr) {
        if (required) Fail(key, "missing");
        return {};
    }
    if (!json_object_is_type(value, json_type_array) || json_object_array_length(value) != count) {
        Fail(key, "expected " + std::to_string(count) + " whole numbers");
        return {};
    }
    std::vector<int> out;
    for (size_t i = 0; i < count; ++i) {
        json_object* item = json_object_array_get_idx(value, i);
        if (!json_object_is_type(item, json_type_int)) {
            Fail(key, "expected " + std::to_string(count) + " whole numbers");
            return {};
        }
        out.push_back(int(json_object_get_int64(item)));
    }
    return out;
}

uint32_t HashText(const std::string& text) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : text) h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

int64_t ParseColour(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return -1;
    uint32_t value = 0;
    const auto result = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
    // from_chars stops quietly at the first character that is no hex digit, so "#12g456" parses as
    // 0x12; the end pointer check catches that.
    if (result.ec != std::errc() || result.ptr != text.data() + 7) return -1;
    return value;
}

uint32_t Shade(uint32_t rgb, int percent) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // At 150 percent 0x804020 becomes 0xC06030. A channel of 200 would reach 300, and without
        // the clamp its extra bit would spill into the next channel.
        int channel = int((rgb >> shift) & 0xFF) * percent / 100;
        if (channel > 255) channel = 255;
        out |= uint32_t(channel) << shift;
    }
    return out;
}

}  // namespace contentgen
