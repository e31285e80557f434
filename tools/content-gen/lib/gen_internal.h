// Helpers shared by the generator's writers: file output, a small JSON text builder with a fixed
// layout, the description reader and a seeded integer noise source.
#pragma once

#include <json-c/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content_gen.h"

namespace contentgen {

// Writes bytes to a file, creating its folder. False with the reason on failure.
bool WriteFileBytes(const std::string& path, const void* data, size_t size, std::string* error);
bool WriteFileText(const std::string& path, const std::string& text, std::string* error);

// A JSON object written one key per line in the order the keys are added.
class JsonText {
public:
    JsonText& Int(const char* key, int64_t value);
    JsonText& Number(const char* key, double value);  // shortest exact form
    JsonText& Bool(const char* key, bool value);
    JsonText& Str(const char* key, const std::string& value);
    JsonText& Raw(const char* key, const std::string& json);  // a value already in JSON form
    std::string Text() const { return "{\n" + body_ + "\n}\n"; }

    static std::string Quote(const std::string& text);
    static std::string Ints(const std::vector<int>& values);

private:
    void Key(const char* key);
    std::string body_;
};

// Reads typed members of one description entry, remembering the first fault as "FILE: PATH: what".
class SpecReader {
public:
    SpecReader(json_object* object, std::string where, std::string* error)
        : object_(object), where_(std::move(where)), error_(error) {}
    bool Ok() const { return error_->empty(); }
    std::string Str(const char* key, const char* fallback = nullptr);
    int Int(const char* key, int fallback, int low, int high, bool required = false);
    double Real(const char* key, double fallback, double low, double high);
    bool Bool(const char* key, bool fallback);
    std::vector<int> Ints(const char* key, size_t count, bool required = false);  // empty when absent
    json_object* Member(const char* key) const;
    void Fail(const std::string& key, const std::string& what);
    const std::string& Where() const { return where_; }

private:
    json_object* object_;
    std::string where_;
    std::string* error_;
};

// A 32-bit mixing hash of a text, the seed of everything drawn "at random" for one asset.
uint32_t HashText(const std::string& text);

// A small deterministic generator (xorshift) seeded from a hash. Take each draw in a statement or
// declarator of its own: two draws in one call's arguments run in an order each compiler picks.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int Range(int low, int high) { return low + int(Next() % uint32_t(high - low + 1)); }

private:
    uint32_t state_;
};

// Parses "#rrggbb" into 0xRRGGBB; -1 when malformed.
int64_t ParseColour(const std::string& text);
uint32_t Shade(uint32_t rgb, int percent);  // percent of each channel, clamped

// The writers of the asset kinds; each appends to `error` and returns false on a fault.
bool WriteSprites(json_object* sprites, const std::string& specFile, const std::string& outDir, std::string* error);
bool WriteSounds(json_object* sounds, const std::string& specFile, const std::string& outDir, std::string* error);
bool WriteRooms(json_object* rooms, const std::string& specFile, const std::string& outDir, std::string* error);
bool WriteTileset(json_object* tileset, const std::string& specFile, const std::string& outDir, std::string* error);

}  // namespace contentgen
