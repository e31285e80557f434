/*
 * Turns a folder of JSON and media files into a SourceTree in memory, checks it, and writes it as
 * the chunks of a data file. Reading starts with game.json, whose parser resets the tree; the
 * asset, extension, path, object and timeline readers then fill the same tree. Writing works on
 * copies, so the tree stays as read while room names become indices and an option flag may be
 * added. Failure is a false result with a message in the caller's error string, which nested JSON
 * readers are given too, so their complaints fail the parse around them.
 */
#include "source_tree.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "datafile/game_data_records.h"
#include "json_source.h"
#include "source_tree_assets.h"
#include "source_tree_objects.h"

namespace gamedata {

namespace {

// A list of flag names (or bit numbers below maxBits) turned into a flag word.
uint64_t ReadFlags(JsonObjectReader& reader, const char* key, const std::vector<FlagName>& names,
                   int maxBits) {
    json_object* array = reader.Array(key, false);
    // The result is 0 for an absent list and after a failure alike, so callers learn of a failure
    // from the reader or its error string, not from this value.
    if (array == nullptr) return 0;
    uint64_t flags = 0;
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count && reader.Ok(); ++i) {
        json_object* item = json_object_array_get_idx(array, i);
        int bit = -1;
        if (json_object_is_type(item, json_type_string)) {
            const std::string_view name = json_object_get_string(item);
            for (const FlagName& entry : names) {
                // The scan does not stop at a match. bit is still -1 afterwards when no name
                // fitted, and the next check turns that into a message listing the known names.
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
            // The number is a bit position, not a mask: 3 sets the value 8. The maxBits bound
            // keeps the shift below inside the 64-bit word, and keeps numbers above 31 out of a
            // word that the caller narrows to 32 bits.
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

// Reads the GUID as 16 bytes in the order the digits are written: "00112233-..." gives guid[0] =
// 0x00 and guid[1] = 0x11, with no swapping inside the groups. Dashes are dropped wherever they
// stand, and 32 characters must remain. Bytes are stored as they are parsed, so a bad digit late
// in the text leaves the earlier bytes changed.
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

// Fills the header and the tree's room order. It returns nothing: problems go through the reader
// into error, and SourceTree_ParseGameJson judges by that string at the end. An absent optional
// key leaves its field as the fresh HeaderRecord has it.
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
    // One variable serves several number keys. It is copied to a field only when that field's own
    // key was read, so a value left from an earlier key cannot slip into a later field. The
    // UINT32_MAX limits make the narrowing casts exact.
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
        // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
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
            // The place in the file is kept with the entry because room names are not looked up
            // until SourceTree_Write, when the JSON is gone and the error still has to name the
            // key.
            entry.where = fileName + ": " + r.PathOf("room_order", i);
            // A string is a room name and an integer an index. An empty string is refused because
            // an empty name is how RoomOrderSource marks an entry given by index.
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
    // Option flags may use all 64 bits, while the header's info flags stop at 32. The narrower
    // limit there matches the cast of its result to uint32_t.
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

// Starts from a fresh tree and an empty error string, and succeeds when that string is still empty
// at the end. Whatever the tree held is lost, so this has to run before the readers of the other
// folders. Script names in the lists are stored unchecked; WriteScriptsAndLists looks them up when
// the tree is written.
bool SourceTree_ParseGameJson(std::string_view text, const std::string& fileName, SourceTree* tree,
                              std::string* error) {
    *tree = SourceTree();
    error->clear();
    JsonPtr root;
    if (!Json_Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"header", "options", "audio_groups", "global_scripts", "game_end_scripts"});
    if (json_object* header = r.Object("header", true)) ReadHeader(header, fileName, tree, error);
    if (json_object* options = r.Object("options", true))
        ReadOptions(options, fileName, &tree->options, error);
    // Walks one optional list and hands each name to add, together with its place for later
    // errors. A null array ends the loop before its length is asked for. An item that is empty or
    // no string stops the walk.
    auto names = [&](const char* key, auto add) {
        json_object* array = r.Array(key, false);
        for (size_t i = 0; array != nullptr && i < json_object_array_length(array) && r.Ok(); ++i) {
            json_object* item = json_object_array_get_idx(array, i);
            if (!json_object_is_type(item, json_type_string) || json_object_get_string_len(item) == 0) {
                r.Fail(r.PathOf(key, i), "expected a name");
                break;
            }
            add(std::string(json_object_get_string(item)), fileName + ": " + r.PathOf(key, i));
        }
    };
    names("audio_groups", [&](std::string name, const std::string& where) {
        // The position in this list is the group number that sounds refer to. The substr cuts the
        // file name and ": " off where, 9 + 2 characters for "game.json", leaving the bare key
        // path that the other Fail calls pass.
        for (const std::string& known : tree->audioGroups) {
            if (known == name) r.Fail(where.substr(fileName.size() + 2), "'" + name + "' is named twice");
        }
        tree->audioGroups.push_back(std::move(name));
    });
    names("global_scripts", [&](std::string name, std::string where) {
        tree->globalScripts.push_back({std::move(name), std::move(where)});
    });
    names("game_end_scripts", [&](std::string name, std::string where) {
        tree->gameEndScripts.push_back({std::move(name), std::move(where)});
    });
    return error->empty();
}

namespace {

// The top of a tree holds only the form's files and folders; the folders of JSON-only kinds hold only
// .json files. Names starting with a dot (editor and version-control files) are passed over.
bool CheckLayout(const std::filesystem::path& root, std::string* error) {
    namespace fs = std::filesystem;
    // A folder of the first list refuses files other than .json; one of the second takes any
    // extension. Subfolders are refused in both. A new asset folder must be added to one of these
    // lists, and to the message below, or trees that have it fail to read.
    static const char* const kJsonOnly[] = {"objects", "rooms", "paths", "timelines", "extensions", "fonts", "scripts"};
    static const char* const kWithMedia[] = {"sprites", "tilesets", "sounds", "shaders"};
    static const char* const kFiles[] = {"game.json", "code.json", "asset_table.json"};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // The entry's type counts along with its name: a folder called game.json, or a plain file
        // called rooms, stays unknown and is refused.
        const bool directory = entry.is_directory();
        bool jsonOnly = false, known = false;
        for (const char* folder : kJsonOnly) {
            if (directory && name == folder) known = jsonOnly = true;
        }
        for (const char* folder : kWithMedia) {
            if (directory && name == folder) known = true;
        }
        for (const char* file : kFiles) {
            if (!directory && name == file) known = true;
        }
        if (!known) {
            *error = entry.path().string() + ": unknown " + (directory ? "folder" : "file") +
                     " (a source tree holds game.json, code.json, asset_table.json and the folders objects, "
                     "rooms, paths, timelines, extensions, sprites, tilesets, fonts, sounds, shaders, scripts)";
            return false;
        }
        if (!directory) continue;
        for (const auto& inner : fs::directory_iterator(entry.path(), ec)) {
            const std::string innerName = inner.path().filename().string();
            if (innerName.empty() || innerName[0] == '.') continue;
            if (inner.is_directory() || (jsonOnly && inner.path().extension() != ".json")) {
                *error = inner.path().string() + ": unknown " + (inner.is_directory() ? "folder" : "file") + " (" +
                         name + "/ holds " + (jsonOnly ? "only .json files" : "files only") + ")";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// The order of steps matters. game.json goes first because its parser resets the whole tree, and
// the layout is checked before the folders are read, so a misplaced file is named before any asset
// is loaded. The first failing step ends the read and leaves the tree partly filled.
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
    if (!CheckLayout(root, error)) return false;
    tree->root = root;
    const std::filesystem::path tablePath = std::filesystem::path(root) / "asset_table.json";
    std::error_code ec;
    // The asset table is optional, and assetTableListed records that it was there. It is only
    // parsed here; SourceTree_CheckAssetTable compares it with the assets at writing, when their
    // indices are resolved.
    if (std::filesystem::is_regular_file(tablePath, ec)) {
        std::string text;
        if (!Json_ReadText(tablePath, &text, error) ||
            !AssetTableFile_Parse(text, tablePath.string(), &tree->assetTable, error)) {
            return false;
        }
        tree->assetTableListed = true;
    }
    if (!SourceTree_ReadAssets(root, tree, error)) return false;
    if (!SourceTree_ReadExtensions(root, &tree->extensions, error)) return false;
    if (!SourceTree_ReadPaths(root, &tree->paths, error)) return false;
    if (!SourceTree_ReadObjectsAndRooms(root, tree, error)) return false;
    return SourceTree_ReadTimelines(root, tree, error);
}

bool SourceTree_ReadWithOverlay(const std::string& root, const std::string& overlay, SourceTree* tree,
                                std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(overlay, ec)) {
        *error = overlay + ": the overlay is no folder";
        return false;
    }
    // The merged tree is read from a private copy, which goes once it is read (everything the tree
    // needs is in memory by then).
    std::string pattern = (fs::temp_directory_path(ec) / "gamedata-overlay-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself and makes the folder, so pattern
    // holds the real path afterwards. Once it has succeeded there is no return before the
    // remove_all at the end, so a failed merge or read also removes the copy.
    if (ec || mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a temporary folder to merge " + overlay + " over " + root;
        return false;
    }
    const fs::path merged(pattern);
    // The root goes first and the overlay second: this order lets an overlay file win over the
    // file of the same path. Without overwrite_existing, meeting a file that is already there
    // would be an error.
    fs::copy(root, merged, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::copy(overlay, merged, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    bool ok = !ec;
    if (!ok) *error = "cannot merge " + overlay + " over " + root + ": " + ec.message();
    ok = ok && SourceTree_Read(merged.string(), tree, error);
    if (!ok) {
        // Errors name the files where they lie in the two trees, not in the copy.
        const std::string copy = merged.string();
        // Takes the text after the copy's folder up to the next colon, such as "/rooms/rm_a.json",
        // and asks whether the overlay has that file. If so, the copy's folder in the message
        // becomes the overlay's, otherwise the root's. The relative part keeps its leading slash,
        // so it can be appended to overlay as plain text.
        for (size_t at = error->find(copy); at != std::string::npos; at = error->find(copy)) {
            const std::string rest = error->substr(at + copy.size());
            const size_t end = rest.find(':');
            const std::string relative = rest.substr(0, end);
            const bool fromOverlay = fs::exists(fs::path(overlay + relative), ec);
            error->replace(at, copy.size(), fromOverlay ? overlay : root);
        }
    } else {
        // SourceTree_Read set root to the temporary folder, which is removed next, so the field is
        // pointed back at the real one.
        tree->root = root;
    }
    fs::remove_all(merged, ec);
    return ok;
}

// Puts the named room first and leaves out its old entry by name: with the order a, b, c, asking
// for c gives c, a, b. The rooms must have been read already. The name is checked before anything
// is moved, so a failure leaves the order as it was.
bool SourceTree_SetFirstRoom(SourceTree* tree, const std::string& name, std::string* error) {
    bool known = false;
    for (const auto& entry : tree->rooms.Entries()) known = known || entry.name == name;
    if (!known) {
        *error = "--first-room: no room named '" + name + "' (rooms/" + name + ".json)";
        return false;
    }
    std::vector<RoomOrderSource> order;
    RoomOrderSource first;
    first.name = name;
    first.where = "--first-room";
    order.push_back(first);
    for (RoomOrderSource& entry : tree->roomOrder) {
        if (entry.name != name) order.push_back(std::move(entry));
    }
    tree->roomOrder = std::move(order);
    return true;
}

namespace {

// One kind's check: each entry's name has an asset, at the entry's index.
template <typename T>
bool CheckKind(const AssetTableFile& file, const char* key, const char* singular, const char* folder,
               const AssetTable<T>& assets, std::string* error) {
    // A kind the asset table does not mention passes. The check runs one way: a listed entry must
    // match an asset, while assets missing from the table are not reported.
    const auto found = file.entries.find(key);
    if (found == file.entries.end()) return true;
    // Indices are settled by Resolve, which runs on a copy because the tree is const here.
    AssetTable<T> resolved = assets;
    if (!resolved.Resolve(error)) return false;
    for (const auto& [index, name] : found->second) {
        const std::string where = file.fileName + ": " + key + "." + std::to_string(index) + ": ";
        const std::optional<uint32_t> at = resolved.IndexOf(name);
        if (!at) {
            *error = where + "no " + singular + " named '" + name + "' (" + folder + "/" + name + ".json)";
            return false;
        }
        // The asset exists but sits elsewhere, say at 3 where the table wants 5. The message then
        // also names the asset found at 5, if there is one, and the "index" key that would pin
        // this one there.
        if (*at != index) {
            const auto* other = resolved.At(index);
            *error = where + "'" + name + "' has index " + std::to_string(*at) +
                     (other != nullptr ? ", and index " + std::to_string(index) + " is '" + other->name + "'" : "") +
                     " (pin it with \"index\": " + std::to_string(index) + ")";
            return false;
        }
    }
    return true;
}

// Each sprite shape the table asks for against the sprite at that index.
bool CheckSpriteShapes(const AssetTableFile& file, const AssetTable<SpriteSource>& sprites, std::string* error) {
    AssetTable<SpriteSource> resolved = sprites;
    if (!resolved.Resolve(error)) return false;
    for (const auto& [index, wanted] : file.spriteShapes) {
        const auto* entry = resolved.At(index);
        if (entry == nullptr) continue;  // the names check has said what is missing
        const SpriteRecord& r = entry->value.record;
        const std::string where = file.fileName + ": sprites." + std::to_string(index) + ": '" + entry->name + "' ";
        auto pair = [](int32_t a, int32_t b, const char* between) {
            return std::to_string(a) + between + std::to_string(b);
        };
        // Shape fields are optional, and just the given ones are compared. For the message, a
        // missing one is filled from the sprite itself: a wanted width of 64 against a 32 x 32
        // sprite reads "size is 32 x 32, the table's shape wants 64 x 32".
        if ((wanted.width && *wanted.width != r.width) || (wanted.height && *wanted.height != r.height)) {
            *error = where + "size is " + pair(r.width, r.height, " x ") + ", the table's shape wants " +
                     pair(wanted.width.value_or(r.width), wanted.height.value_or(r.height), " x ");
            return false;
        }
        if ((wanted.xOrigin && *wanted.xOrigin != r.xOrigin) || (wanted.yOrigin && *wanted.yOrigin != r.yOrigin)) {
            *error = where + "origin is (" + pair(r.xOrigin, r.yOrigin, ", ") + "), the table's shape wants (" +
                     pair(wanted.xOrigin.value_or(r.xOrigin), wanted.yOrigin.value_or(r.yOrigin), ", ") + ")";
            return false;
        }
        const int32_t frames = int32_t(entry->value.frames.size());
        if (wanted.frames && *wanted.frames != frames) {
            *error = where + "frames is " + std::to_string(frames) + ", the table's shape wants " +
                     std::to_string(*wanted.frames);
            return false;
        }
    }
    return true;
}

}  // namespace

// Stops at the first check that fails, so error holds that one message. Sprite names are checked
// before sprite shapes because the shape check skips an index without a sprite and leaves it to
// the name check to report. A tree without an asset table passes.
bool SourceTree_CheckAssetTable(const SourceTree& tree, std::string* error) {
    if (!tree.assetTableListed) return true;
    const AssetTableFile& f = tree.assetTable;
    return CheckKind(f, "sprites", "sprite", "sprites", tree.sprites, error) &&
           CheckSpriteShapes(f, tree.sprites, error) &&
           CheckKind(f, "objects", "object", "objects", tree.objects, error) &&
           CheckKind(f, "rooms", "room", "rooms", tree.rooms, error) &&
           CheckKind(f, "sounds", "sound", "sounds", tree.sounds, error) &&
           CheckKind(f, "fonts", "font", "fonts", tree.fonts, error) &&
           CheckKind(f, "shaders", "shader", "shaders", tree.shaders, error) &&
           CheckKind(f, "paths", "path", "paths", tree.paths, error) &&
           CheckKind(f, "tilesets", "tile set", "tilesets", tree.tilesets, error) &&
           CheckKind(f, "scripts", "script", "scripts", tree.scripts, error) &&
           CheckKind(f, "timelines", "timeline", "timelines", tree.timelines, error);
}

// The asset table is checked before anything is written. A later failure leaves the chunks written
// so far in the builder, and perhaps files in sideDirectory, so the builder must not be used after
// a false result.
bool SourceTree_Write(const SourceTree& tree, GameDataBuilder& builder, std::string* error,
                      const std::string& sideDirectory) {
    if (!SourceTree_CheckAssetTable(tree, error)) return false;
    // A copy, because the room order is filled in below and SourceTree_WriteObjectsAndRooms gets a
    // pointer to it. WriteHeader therefore has to come after that call.
    HeaderRecord header = tree.header;
    AssetTable<RoomSourceRecord> rooms = tree.rooms;
    if (!rooms.Resolve(error)) return false;
    header.roomOrder.clear();
    for (const RoomOrderSource& entry : tree.roomOrder) {
        // An entry without a name already carries its index. A name becomes the index of its room
        // in the resolved copy: with rm_title at 4, the entry "rm_title" is written as 4.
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
    if (!SourceTree_WriteAssets(tree, builder, sideDirectory, error)) return false;
    if (!SourceTree_WriteObjectsAndRooms(tree, builder, &header, error)) return false;
    if (!SourceTree_WriteTimelines(tree, builder, error)) return false;
    if (!SourceTree_WritePaths(tree.paths, builder, error)) return false;
    if (!tree.code.Names().empty()) WriteCodeNames(builder, tree.code.Names());
    WriteHeader(builder, header);
    // Taken as a copy because the next step may add a flag that game.json does not list.
    OptionsRecord options = tree.options;
    // The runner plays sounds and reads the audio groups only in games that declare them.
    if (tree.sounds.Size() > 0 || !tree.audioGroups.empty()) options.flags |= kOptionAudioGroups;
    WriteOptions(builder, options);
    if (!tree.extensions.empty()) WriteExtensions(builder, tree.extensions);
    return true;
}

}  // namespace gamedata
