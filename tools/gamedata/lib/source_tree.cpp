#include "source_tree.h"

#include <json-c/json.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "json_source.h"
#include "source_tree_objects.h"

namespace gamedata {

namespace {

// A list of flag names (or bit numbers below maxBits) turned into a flag word.
uint64_t ReadFlags(JsonObjectReader& reader, const char* key, const std::vector<FlagName>& names,
                   int maxBits) {
    json_object* array = reader.Array(key, false);
    if (array == nullptr) return 0;
    uint64_t flags = 0;
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count && reader.Ok(); ++i) {
        json_object* item = json_object_array_get_idx(array, i);
        int bit = -1;
        if (json_object_is_type(item, json_type_string)) {
            const std::string_view name = json_object_get_string(item);
            for (const FlagName& entry : names) {
                if (name == entry.name) bit = entry.bit;
            }
            if (bit < 0) {
                std::string known;
                for (const FlagName& entry : names)
                    known += std::string(known.empty() ? "" : ", ") + entry.name;
                reader.Fail(reader.PathOf(key, i), "unknown flag '" + std::string(name) +
                                                       "' (known: " + known + ", or a bit number)");
                return 0;
            }
        } else if (json_object_is_type(item, json_type_int) && json_object_get_int64(item) >= 0 &&
                   json_object_get_int64(item) < maxBits) {
            bit = static_cast<int>(json_object_get_int64(item));
        } else {
            reader.Fail(reader.PathOf(key, i),
                        "expected a flag name or a bit number from 0 to " + std::to_string(maxBits - 1));
            return 0;
        }
        flags |= uint64_t{1} << bit;
    }
    return flags;
}

bool ParseGuid(std::string_view text, uint8_t guid[16]) {
    std::string digits;
    for (char c : text) {
        if (c == '-') continue;
        digits.push_back(c);
    }
    if (digits.size() != 32) return false;
    for (int i = 0; i < 16; ++i) {
        uint64_t value;
        if (!ParseUnsignedText("0x" + digits.substr(i * 2, 2), &value)) return false;
        guid[i] = static_cast<uint8_t>(value);
    }
    return true;
}

void ReadHeader(json_object* object, const std::string& fileName, SourceTree* tree, std::string* error) {
    HeaderRecord* header = &tree->header;
    JsonObjectReader r(object, fileName, "header", error);
    r.AllowOnly({"name", "project_name", "display_name", "config", "game_id", "guid", "debug_disabled",
                 "last_instance_id", "last_tile_id", "window", "info_flags", "feature_mask", "game_speed",
                 "room_order"});
    r.String("name", &header->name, true);
    r.String("project_name", &header->projectName, true);
    r.String("display_name", &header->displayName, true);
    if (r.String("config", &header->config, false) && header->config.empty()) {
        r.Fail(r.PathOf("config"), "leave the key out for the default configuration");
    }
    uint64_t value = 0;
    if (r.Unsigned("game_id", UINT32_MAX, &value, false)) header->gameId = static_cast<uint32_t>(value);
    std::string guid;
    if (r.String("guid", &guid, false) && !ParseGuid(guid, header->guid)) {
        r.Fail(r.PathOf("guid"), "expected 32 hexadecimal digits (dashes allowed)");
    }
    r.Bool("debug_disabled", &header->debugDisabled, false);
    if (r.Unsigned("last_instance_id", UINT32_MAX, &value, false))
        header->lastInstanceId = static_cast<uint32_t>(value);
    if (r.Unsigned("last_tile_id", UINT32_MAX, &value, false))
        header->lastTileId = static_cast<uint32_t>(value);
    if (json_object* window = r.Object("window", true)) {
        JsonObjectReader w(window, fileName, r.PathOf("window"), error);
        w.AllowOnly({"width", "height"});
        constexpr uint64_t kMaxWindow = 16384;
        if (w.Unsigned("width", kMaxWindow, &value, true)) header->windowWidth = static_cast<uint32_t>(value);
        if (w.Unsigned("height", kMaxWindow, &value, true))
            header->windowHeight = static_cast<uint32_t>(value);
        if (w.Ok() && (header->windowWidth == 0 || header->windowHeight == 0)) {
            w.Fail(r.PathOf("window"), "width and height must be at least 1");
        }
    }
    header->infoFlags = static_cast<uint32_t>(ReadFlags(r, "info_flags", InfoFlagNames(), 32));
    if (r.Unsigned("feature_mask", UINT64_MAX, &value, false)) header->featureMask = value;
    double speed = 0;
    if (r.Number("game_speed", &speed, false)) {
        if (!(speed > 0 && speed <= 1000)) {
            r.Fail(r.PathOf("game_speed"), "expected frames per second above 0 and at most 1000");
        }
        header->gameSpeed = static_cast<float>(speed);
    }
    if (json_object* rooms = r.Array("room_order", false)) {
        const size_t count = json_object_array_length(rooms);
        for (size_t i = 0; i < count && r.Ok(); ++i) {
            json_object* item = json_object_array_get_idx(rooms, i);
            RoomOrderSource entry;
            entry.where = fileName + ": " + r.PathOf("room_order", i);
            if (json_object_is_type(item, json_type_string) && json_object_get_string_len(item) > 0) {
                entry.name = json_object_get_string(item);
            } else if (json_object_is_type(item, json_type_int) && json_object_get_int64(item) >= 0 &&
                       json_object_get_int64(item) <= UINT32_MAX) {
                entry.index = static_cast<uint32_t>(json_object_get_int64(item));
            } else {
                r.Fail(r.PathOf("room_order", i), "expected a room name or index");
                break;
            }
            tree->roomOrder.push_back(std::move(entry));
        }
    }
}

void ReadOptions(json_object* object, const std::string& fileName, OptionsRecord* options,
                 std::string* error) {
    JsonObjectReader r(object, fileName, "options", error);
    r.AllowOnly({"flags", "window_colour", "constants"});
    options->flags = ReadFlags(r, "flags", OptionFlagNames(), 64);
    uint64_t value = 0;
    if (r.Unsigned("window_colour", 0xFFFFFF, &value, false))
        options->windowColour = static_cast<uint32_t>(value);
    if (json_object* constants = r.Array("constants", false)) {
        const size_t count = json_object_array_length(constants);
        for (size_t i = 0; i < count && r.Ok(); ++i) {
            JsonObjectReader c(json_object_array_get_idx(constants, i), fileName, r.PathOf("constants", i),
                               error);
            c.AllowOnly({"name", "value"});
            OptionConstant constant;
            c.String("name", &constant.name, true);
            c.String("value", &constant.value, true);
            if (c.Ok() && constant.name.empty()) c.Fail(r.PathOf("constants", i), "a constant needs a name");
            options->constants.push_back(std::move(constant));
        }
    }
}

}  // namespace

bool SourceTree_ParseGameJson(std::string_view text, const std::string& fileName, SourceTree* tree,
                              std::string* error) {
    *tree = SourceTree();
    error->clear();
    JsonPtr root;
    if (!Json_Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"header", "options"});
    if (json_object* header = r.Object("header", true)) ReadHeader(header, fileName, tree, error);
    if (json_object* options = r.Object("options", true))
        ReadOptions(options, fileName, &tree->options, error);
    return error->empty();
}

bool SourceTree_Read(const std::string& root, SourceTree* tree, std::string* error) {
    const std::filesystem::path path = std::filesystem::path(root) / "game.json";
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        *error = path.string() + ": cannot open the file (the source tree needs game.json)";
        return false;
    }
    std::stringstream buffer;
    buffer << stream.rdbuf();
    if (!SourceTree_ParseGameJson(buffer.str(), path.string(), tree, error)) return false;
    if (!SourceTree_ReadExtensions(root, &tree->extensions, error)) return false;
    if (!SourceTree_ReadPaths(root, &tree->paths, error)) return false;
    if (!SourceTree_ReadObjectsAndRooms(root, tree, error)) return false;
    return SourceTree_ReadTimelines(root, tree, error);
}

bool SourceTree_Write(const SourceTree& tree, GameDataBuilder& builder, std::string* error) {
    HeaderRecord header = tree.header;
    AssetTable<RoomSourceRecord> rooms = tree.rooms;
    if (!rooms.Resolve(error)) return false;
    header.roomOrder.clear();
    for (const RoomOrderSource& entry : tree.roomOrder) {
        if (entry.name.empty()) {
            header.roomOrder.push_back(entry.index);
            continue;
        }
        const std::optional<uint32_t> index = rooms.IndexOf(entry.name);
        if (!index) {
            *error = entry.where + ": no room named '" + entry.name + "' (rooms/" + entry.name + ".json)";
            return false;
        }
        header.roomOrder.push_back(*index);
    }
    if (!SourceTree_WriteObjectsAndRooms(tree, builder, &header, error)) return false;
    if (!SourceTree_WriteTimelines(tree, builder, error)) return false;
    if (!SourceTree_WritePaths(tree.paths, builder, error)) return false;
    if (!tree.code.Names().empty()) WriteCodeNames(builder, tree.code.Names());
    WriteHeader(builder, header);
    WriteOptions(builder, tree.options);
    if (!tree.extensions.empty()) WriteExtensions(builder, tree.extensions);
    return true;
}

}  // namespace gamedata
