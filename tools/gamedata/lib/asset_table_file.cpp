/*
 * Reads the JSON asset table into maps from index to name, one per kind, with the sprite shapes
 * beside them, and prints such a table as the text of a C++ header. Parsing and printing both walk
 * the same list of kinds, whose keys are also the keys of the parsed maps, so that list ties the
 * two halves together. While parsing, the nested readers report into one shared error string, and
 * the first bad entry ends the work with a false result. A table that was never filled still
 * prints, as a header of empty namespaces.
 */
#include "asset_table_file.h"

#include <json-c/json.h>

#include <cctype>
#include <charconv>

#include "asset_table.h"
#include "json_source.h"

namespace gamedata {

// The parser repeats these keys in its list of allowed ones, so a kind added here has to be added
// there too.
const std::vector<AssetTableKind>& AssetTableFile_Kinds() {
    static const std::vector<AssetTableKind> kinds = {
        {"sprites", "sprite"}, {"objects", "object"}, {"rooms", "room"},       {"sounds", "sound"},
        {"fonts", "font"},     {"shaders", "shader"}, {"paths", "path"},       {"tilesets", "tileset"},
        {"scripts", "script"}, {"timelines", "timeline"}};
    return kinds;
}

namespace {

// Accepts letters, digits and underscores with no digit in front: "spr_font_big" passes, "2d_view"
// and the empty string do not. The casts matter because the cctype functions are undefined for
// negative char values.
bool IsIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

}  // namespace

bool AssetTableFile_Parse(const std::string& text, const std::string& fileName, AssetTableFile* out,
                          std::string* error) {
    *out = AssetTableFile{};
    out->fileName = fileName;
    error->clear();
    JsonPtr root;
    if (!Json_Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"sprites", "objects", "rooms", "sounds", "fonts", "shaders", "paths", "tilesets", "scripts",
                 "timelines"});
    for (const AssetTableKind& kind : AssetTableFile_Kinds()) {
        json_object* object = r.Object(kind.key, false);
        // A kind that is absent leaves no map behind, while an empty object leaves an empty one.
        // After a failed read the loop merely runs out, and the final r.Ok() reports it.
        if (object == nullptr || !r.Ok()) continue;
        std::map<uint32_t, std::string>& entries = out->entries[kind.key];
        json_object_object_foreach(object, key, value) {
            const std::string path = std::string(kind.key) + "." + key;
            uint32_t index = 0;
            const char* end = key + std::char_traits<char>::length(key);
            const auto parsed = std::from_chars(key, end, index);
            // The number must use up the whole key: "12a" stops at the "a", "-1" has a sign an
            // unsigned parse refuses, and a value beyond 32 bits sets ec.
            if (parsed.ec != std::errc() || parsed.ptr != end || index > kMaxAssetIndex) {
                r.Fail(path, "expected an asset index from 0 to " + std::to_string(kMaxAssetIndex));
                return false;
            }
            JsonObjectReader e(value, fileName, path, error);
            e.AllowOnly({"name", "parts", "needs", "shape"});
            // Of the four keys, name and shape are kept; needs and parts are only checked for
            // their types.
            std::string name, needs;
            e.String("name", &name, true);
            e.String("needs", &needs, false);
            if (e.Has("shape") && std::string(kind.key) != "sprites") e.Fail(e.PathOf("shape"), "only sprites have a shape");
            if (json_object* shape = e.Ok() ? e.Object("shape", false) : nullptr) {
                JsonObjectReader sr(shape, fileName, e.PathOf("shape"), error);
                sr.AllowOnly({"size", "origin", "frames"});
                // The lookup creates the sprite's shape as soon as the object is present. Parts
                // that are not given stay empty optionals, which is how a caller tells "not asked
                // for" from zero.
                AssetShape& wanted = out->spriteShapes[index];
                std::vector<double> pair;
                if (sr.Has("size") && Json_Numbers(sr, "size", 2, &pair)) {
                    wanted.width = int32_t(pair[0]);
                    wanted.height = int32_t(pair[1]);
                }
                if (sr.Ok() && sr.Has("origin") && Json_Numbers(sr, "origin", 2, &pair)) {
                    wanted.xOrigin = int32_t(pair[0]);
                    wanted.yOrigin = int32_t(pair[1]);
                }
                int64_t frames = 0;
                if (sr.Ok() && sr.Has("frames") && Json_Integer(sr, "frames", 1, 65535, &frames)) wanted.frames = int32_t(frames);
            }
            if (json_object* parts = e.Array("parts", false)) {
                for (size_t i = 0; i < json_object_array_length(parts) && e.Ok(); ++i) {
                    if (!json_object_is_type(json_object_array_get_idx(parts, i), json_type_string)) {
                        e.Fail(e.PathOf("parts", i), "expected a text");
                    }
                }
            }
            if (!e.Ok()) return false;
            if (!IsIdentifier(name)) {
                e.Fail(e.PathOf("name"), "'" + name + "' is no C++ identifier");
                return false;
            }
            // The map is ordered by index, so finding a name takes a scan. It runs before the
            // insertion below, and only within this kind: a sprite and an object may share a name
            // because they land in different namespaces.
            for (const auto& [other, otherName] : entries) {
                if (otherName == name) {
                    e.Fail(e.PathOf("name"), "'" + name + "' is listed at " + std::to_string(other) + " too");
                    return false;
                }
            }
            entries[index] = name;
        }
    }
    return r.Ok();
}

// Within a namespace the constants come out by ascending index, the order of the map, and not in
// the order of the JSON text. An absent kind still gets its namespace.
std::string AssetTableFile_Header(const AssetTableFile& table) {
    std::string out =
        "// Made by the build from " + (table.fileName.empty() ? std::string("no asset table") : table.fileName) +
        ": the asset indices the game's code uses, by name.\n#pragma once\n\n#include <cstdint>\n\nnamespace assets {\n";
    for (const AssetTableKind& kind : AssetTableFile_Kinds()) {
        out += "namespace " + std::string(kind.singular) + " {\n";
        const auto found = table.entries.find(kind.key);
        if (found != table.entries.end()) {
            for (const auto& [index, name] : found->second) {
                out += "constexpr int32_t " + name + " = " + std::to_string(index) + ";\n";
            }
        }
        out += "}  // namespace " + std::string(kind.singular) + "\n";
    }
    return out + "}  // namespace assets\n";
}

}  // namespace gamedata
