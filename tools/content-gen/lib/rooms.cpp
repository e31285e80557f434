// The rooms: size, speed 60, a 640 x 360 view, a layer set by the room's kind, the "collision" tiles
// filled from the floor segments of the description, and the placed instances.
#include <filesystem>

#include "gen_internal.h"

namespace contentgen {
namespace {

// Turns each room entry into one JSON file. WriteRooms reads and checks the entry, picks the
// preset named by its layer kind and sizes a grid of 32-pixel tiles that covers the room.
// FillTiles marks the floors in that grid, LayersJson prints the preset's layers with the grid
// inside the tiles layer, and InstancesJson accepts objects only on layers the preset has. Both
// fallible steps run before the file is written, so a faulty room leaves no file of its own.
constexpr int kTile = 32;

// One layer as the presets below list it. LayersJson tells the kinds apart by this text, and it
// reads the sprite only for a background, so the other kinds may leave it null.
struct LayerPreset {
    const char* name;
    const char* kind;  // "instances", "tiles", "background"
    int depth;
    const char* sprite;  // background layers
};

// The level rooms' layers, front to back; "collision" holds the solid tiles.
const LayerPreset kLevelLayers[] = {
    {"hud", "instances", -100, nullptr},          {"battlefield", "instances", 0, nullptr},
    {"enemies", "instances", 100, nullptr},       {"back_objects", "instances", 200, nullptr},
    {"collision", "tiles", 300, nullptr},         {"element_stuffs", "background", 500, "bg_element_stuffs"},
    {"craters", "background", 600, "bg_craters"}, {"floor", "background", 700, "bg_floor"},
    {"mountains", "background", 800, "bg_mountains"}, {"stars", "instances", 900, nullptr},
};
// The menu page is drawn at depth 100, under anything a dialog opened over it draws.
const LayerPreset kMenuLayers[] = {{"hud", "instances", 100, nullptr}, {"stars", "instances", 900, nullptr}};
// The escape-module stage flies over a starfield.
const LayerPreset kStageLayers[] = {{"hud", "instances", -100, nullptr},
                                    {"battlefield", "instances", 0, nullptr},
                                    {"enemies", "instances", 100, nullptr},
                                    {"stars", "background", 900, "bg_starfield"}};
const LayerPreset kPlainLayers[] = {{"hud", "instances", -100, nullptr},
                                    {"battlefield", "instances", 0, nullptr},
                                    {"enemies", "instances", 100, nullptr}};

// Ties the name used in a description to a layer table. The count travels along because the
// pointer alone loses the array's length.
struct Preset {
    const char* name;
    const LayerPreset* layers;
    size_t count;
};
// WriteRooms searches this by name. A new preset also needs its name in the error text there.
const Preset kPresets[] = {{"level", kLevelLayers, std::size(kLevelLayers)},
                           {"menu", kMenuLayers, std::size(kMenuLayers)},
                           {"stage", kStageLayers, std::size(kStageLayers)},
                           {"plain", kPlainLayers, std::size(kPlainLayers)}};

// Tile numbers of the collision layer: each floor segment fills its columns from its top row to its
// bottom (the room's bottom unless given); the top row of ground shows the lit edge (tile 1), the
// rows below tiles 2 and 3.
bool FillTiles(SpecReader& r, int columns, int rows, int height, std::vector<int>* tiles) {
    // 0 stays wherever no floor reaches. Tiles are numbered row by row, so the index is row *
    // columns + column.
    tiles->assign(size_t(columns) * size_t(rows), 0);
    json_object* floors = r.Member("floors");
    if (floors == nullptr) return true;
    if (!json_object_is_type(floors, json_type_array)) {
        r.Fail("floors", "expected an array of [left, right, top] or [left, right, top, bottom]");
        return false;
    }
    for (size_t i = 0; i < json_object_array_length(floors); ++i) {
        json_object* f = json_object_array_get_idx(floors, i);
        const std::string key = "floors[" + std::to_string(i) + "]";
        // Anything that isn't an array counts as length 0, so one test below refuses both wrong
        // types and wrong lengths.
        const size_t n = json_object_is_type(f, json_type_array) ? json_object_array_length(f) : 0;
        if (n != 3 && n != 4) {
            r.Fail(key, "expected [left, right, top] or [left, right, top, bottom]");
            return false;
        }
        int v[4] = {0, 0, 0, height};
        for (size_t k = 0; k < n; ++k) {
            json_object* item = json_object_array_get_idx(f, k);
            // Floors must sit on the tile grid because the fill divides by the tile size and would
            // otherwise round edges off unnoticed.
            if (!json_object_is_type(item, json_type_int) || json_object_get_int64(item) % kTile != 0 ||
                json_object_get_int64(item) < 0) {
                r.Fail(key, "expected multiples of 32 from 0");
                return false;
            }
            v[k] = int(json_object_get_int64(item));
        }
        // Rounds the room's height up to whole tiles: 360 becomes 384, which is 12 rows. The last,
        // partly visible row is filled too.
        if (n == 3) v[3] = (height + kTile - 1) / kTile * kTile;
        // Left must be less than right and top less than bottom. The limits are those of the
        // rounded grid, not of the room in pixels, and they keep the fill inside the vector.
        if (v[0] >= v[1] || v[2] >= v[3] || v[1] > columns * kTile || v[3] > rows * kTile) {
            r.Fail(key, "must be a non-empty area inside the room");
            return false;
        }
        // In a room 360 high, the floor [0, 64, 320] covers columns 0 and 1 of rows 10 and 11. Row
        // 10 gets tile 1. Row 11 hashes the texts "77" and "78" and gets tiles 3 and 2. The choice
        // depends on position alone, so it repeats on each run. Where segments overlap, the later
        // one wins.
        for (int row = v[2] / kTile; row < v[3] / kTile; ++row)
            for (int column = v[0] / kTile; column < v[1] / kTile; ++column)
                (*tiles)[size_t(row) * size_t(columns) + size_t(column)] =
                    row == v[2] / kTile ? 1 : 2 + int(HashText(std::to_string(row * 7 + column)) % 2);
    }
    return true;
}

// Keeps the preset's order. The grid is printed only for a layer of kind "tiles", which just the
// "level" preset has; in other rooms the floors are checked but don't appear in the output.
std::string LayersJson(const Preset& preset, int columns, const std::vector<int>& tiles, int viewY) {
    std::string out = "[";
    for (size_t i = 0; i < preset.count; ++i) {
        const LayerPreset& l = preset.layers[i];
        out += i ? ",\n    " : "\n    ";
        out += "{\"name\": \"" + std::string(l.name) + "\", \"kind\": \"" + l.kind + "\", \"depth\": " +
               std::to_string(l.depth);
        // Wrapped in std::string to compare the text; == on two char pointers would compare
        // addresses.
        if (std::string(l.kind) == "background") {
            // The parallax strips start at the first view's top; the level controller moves them after.
            out += ", \"sprite\": \"" + std::string(l.sprite) + "\", \"htiled\": true, \"vtiled\": false";
            // Position 0 is left out, so a room whose view starts at the top has no "y" on its
            // backgrounds.
            out += viewY != 0 ? ", \"y\": " + std::to_string(viewY) + "}" : "}";
        } else if (std::string(l.kind) == "tiles") {
            // The row count isn't passed in; it follows from the grid, whose size FillTiles makes
            // an exact multiple of `columns`.
            const int rows = int(tiles.size()) / columns;
            out += ", \"tileset\": \"collision\", \"columns\": " + std::to_string(columns) +
                   ", \"rows\": " + std::to_string(rows) + ",\n     \"tiles\": [";
            for (int row = 0; row < rows; ++row) {
                out += row ? ",\n      " : "\n      ";
                for (int column = 0; column < columns; ++column)
                    out += (column ? "," : "") + std::to_string(tiles[size_t(row * columns + column)]);
            }
            out += "]}";
        } else {
            out += "}";
        }
    }
    return out + "]";
}

// Prints the placed objects in description order. On a fault the text is left half built, so the
// caller must drop it when this returns false.
bool InstancesJson(SpecReader& r, const Preset& preset, std::string* out) {
    *out = "[";
    json_object* list = r.Member("instances");
    if (list == nullptr) return (*out += "]"), true;
    if (!json_object_is_type(list, json_type_array)) {
        r.Fail("instances", "expected an array of [object, x, y, layer]");
        return false;
    }
    for (size_t i = 0; i < json_object_array_length(list); ++i) {
        json_object* item = json_object_array_get_idx(list, i);
        const std::string key = "instances[" + std::to_string(i) + "]";
        // The length test comes before the element tests, so indices 0 to 3 exist by the time they
        // are read.
        if (!json_object_is_type(item, json_type_array) || json_object_array_length(item) != 4 ||
            !json_object_is_type(json_object_array_get_idx(item, 0), json_type_string) ||
            !json_object_is_type(json_object_array_get_idx(item, 1), json_type_int) ||
            !json_object_is_type(json_object_array_get_idx(item, 2), json_type_int) ||
            !json_object_is_type(json_object_array_get_idx(item, 3), json_type_string)) {
            r.Fail(key, "expected [object, x, y, layer]");
            return false;
        }
        const std::string layer = json_object_get_string(json_object_array_get_idx(item, 3));
        bool known = false;
        // Both name and kind must match: in a "level" room "enemies" passes, while "collision" and
        // "floor" exist but hold no instances.
        for (size_t l = 0; l < preset.count; ++l)
            known |= layer == preset.layers[l].name && std::string(preset.layers[l].kind) == "instances";
        if (!known) {
            r.Fail(key, "layer '" + layer + "' is no instances layer of a \"" + preset.name + "\" room");
            return false;
        }
        *out += i ? ",\n    " : "\n    ";
        *out += "{\"object\": " + JsonText::Quote(json_object_get_string(json_object_array_get_idx(item, 0))) +
                ", \"x\": " + std::to_string(json_object_get_int64(json_object_array_get_idx(item, 1))) +
                ", \"y\": " + std::to_string(json_object_get_int64(json_object_array_get_idx(item, 2))) +
                ", \"layer\": " + JsonText::Quote(layer) + "}";
    }
    *out += "]";
    return true;
}

}  // namespace

// Handles rooms in order and stops at the first fault; files of earlier rooms stay.
bool WriteRooms(json_object* rooms, const std::string& specFile, const std::string& outDir, std::string* error) {
    const std::filesystem::path folder = std::filesystem::path(outDir) / "rooms";
    for (size_t i = 0; i < json_object_array_length(rooms); ++i) {
        SpecReader r(json_object_array_get_idx(rooms, i), specFile + ": rooms[" + std::to_string(i) + "]", error);
        const std::string name = r.Str("name");
        const int index = r.Int("index", 0, 0, 65535, true);
        const std::vector<int> size = r.Ints("size", 2, true);
        const std::string kind = r.Str("layers");
        const std::string creation = r.Str("creation_code", "");
        std::vector<int> view = r.Ints("view", 2);  // where the first view stands; default the top left
        if (view.empty()) view = {0, 0};
        // Must come before `size` is indexed, because a missing or malformed size comes back as an
        // empty vector.
        if (!r.Ok()) return false;
        const Preset* preset = nullptr;
        for (const Preset& p : kPresets) preset = kind == p.name ? &p : preset;
        if (preset == nullptr) r.Fail("layers", "expected \"level\", \"menu\", \"stage\" or \"plain\"");
        if (r.Ok() && (size[0] < 640 || size[1] < 360 || size[0] > 65536 || size[1] > 65536))
            r.Fail("size", "at least the 640 x 360 view, at most 65536");
        // The far edge may touch the room's edge: in a 1280 x 720 room the view may start at [640,
        // 360] at most. This relies on the size having passed the check above.
        if (r.Ok() && (view[0] < 0 || view[1] < 0 || view[0] + 640 > size[0] || view[1] + 360 > size[1]))
            r.Fail("view", "the 640 x 360 view must lie inside the room");
        if (!r.Ok()) return false;
        // Rounds up so that a partial tile at the right or bottom still gets a column or row: 640
        // x 360 gives 20 columns and 12 rows.
        const int columns = (size[0] + kTile - 1) / kTile, rows = (size[1] + kTile - 1) / kTile;
        std::vector<int> tiles;
        std::string instances;
        if (!FillTiles(r, columns, rows, size[1], &tiles) || !InstancesJson(r, *preset, &instances)) return false;
        JsonText json;
        json.Int("index", index).Str("caption", name).Int("width", size[0]).Int("height", size[1]).Int("speed", 60);
        json.Int("colour", 0).Bool("show_colour", true);
        if (!creation.empty()) json.Str("creation_code", creation);
        json.Bool("views_enabled", true);
        json.Raw("views", "[{\"enabled\": true, \"view\": [" + std::to_string(view[0]) + ", " + std::to_string(view[1]) +
                              ", 640, 360], \"port\": [0, 0, 640, 360]}]");
        // Only the view's top is passed on. The backgrounds repeat sideways but not downwards, so
        // their vertical start is what decides whether the first view shows them.
        json.Raw("layers", LayersJson(*preset, columns, tiles, view[1]));
        json.Raw("instances", instances);
        if (!WriteFileText((folder / (name + ".json")).string(), json.Text(), error)) return false;
    }
    return true;
}

}  // namespace contentgen
