/*
 * Turns the JSON text of object and room files into records in a SourceTree, and later writes
 * those records into the game data through a builder. Reading keeps references as names: the tree
 * collects the code list first, then objects, then rooms, and a file may name an asset that is
 * read after it. Writing is where layer sprites and tile sets become indexes, on copies, since the
 * tree passed in is const. The nested JSON readers of one file share a single error string, so a
 * failure deep in an event or layer also stops the loops around it.
 */
#include "source_tree_objects.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <optional>

#include "json_source.h"

namespace gamedata {

namespace {

// Fills one event from its JSON object. It returns nothing: the caller learns of a failure through
// the shared error string, which its own reader checks before going on to the next event.
void ReadEvent(json_object* object, const std::string& fileName, const std::string& path, ObjectEventRecord* event,
               std::string* error) {
    JsonObjectReader r(object, fileName, path, error);
    r.AllowOnly({"type", "subtype", "with", "code"});
    json_object* type = nullptr;
    if (!json_object_object_get_ex(object, "type", &type)) {
        r.Fail(r.PathOf("type"), "an event needs a type");
        return;
    }
    // The type may be a name or a number. A name goes through the lookup, whose negative result
    // means unknown; a number must lie in 0 to 14. Both end up as the same integer, so later code
    // need not know which form the file used.
    if (json_object_is_type(type, json_type_string)) {
        const std::string name = json_object_get_string(type);
        event->type = EventType_FromSourceName(name);
        if (event->type < 0) {
            r.Fail(r.PathOf("type"), "unknown event type '" + name + "'");
            return;
        }
    } else {
        int64_t value = 0;
        if (!Json_Integer(r, "type", 0, 14, &value)) return;
        event->type = int32_t(value);
    }
    int64_t subtype = 0;
    if (Json_Integer(r, "subtype", 0, INT32_MAX, &subtype)) event->subtype = int32_t(subtype);
    r.String("with", &event->collisionWith, false);
    // Type 4 is the collision event, whether it came as a name or as the number 4. The test must
    // follow the type's decoding above, and an event that has already failed skips it.
    if (r.Ok() && !event->collisionWith.empty() && event->type != 4) {
        r.Fail(r.PathOf("with"), "only collision events name another object");
    }
    r.String("code", &event->code, false);
}

// One entry of a room's "layers": the common keys and those of its kind.
void ReadLayer(JsonObjectReader& l, RoomSourceRecord* room) {
    RoomLayerRecord layer;
    // The id is the layer's position in the list: the first gets 0, the next 1. The layer that the
    // room parser may add later continues the same numbering.
    layer.id = int32_t(room->layers.size());
    std::string kind;
    // The kind is read before anything else because it decides which keys are allowed. A tiles
    // layer with "sprite", for example, has to be refused, while a background layer may have it.
    if (!l.String("kind", &kind, true)) return;
    if (kind == "instances") {
        l.AllowOnly({"name", "depth", "kind", "visible"});
        layer.kind = 2;
    } else if (kind == "tiles") {
        l.AllowOnly({"name", "depth", "kind", "visible", "x", "y", "tileset", "columns", "rows", "tiles"});
        layer.kind = 4;
    } else if (kind == "background") {
        l.AllowOnly({"name", "depth", "kind", "visible", "sprite", "htiled", "vtiled", "stretch", "hspeed", "vspeed",
                     "x", "y", "colour"});
        layer.kind = 1;
    } else {
        l.Fail(l.PathOf("kind"), "unknown layer kind '" + kind + "' (known: instances, tiles, background)");
        return;
    }
    if (l.String("name", &layer.name, true) && layer.name.empty()) l.Fail(l.PathOf("name"), "a layer needs a name");
    // Names must be unique across all kinds, because instances refer to their layer by name and
    // nothing else. This compares the new name with each earlier layer, so the second of two equal
    // names is the one reported.
    for (const RoomLayerRecord& other : room->layers) {
        if (l.Ok() && other.name == layer.name) l.Fail(l.PathOf("name"), "a layer named '" + layer.name + "' comes before");
    }
    Json_Int32(l, "depth", &layer.depth);
    l.Bool("visible", &layer.visible, false);
    // The offsets are read for all kinds without a branch. An instances layer has neither key in
    // its allowed list, so a layer of that kind that passes keeps the default offsets.
    Json_Float(l, "x", &layer.xOffset);
    Json_Float(l, "y", &layer.yOffset);
    if (layer.kind == 1) {
        RoomLayerBackground& b = layer.background;
        // The background part has its own visible flag, which follows the layer's; the file has
        // one "visible" key for both.
        b.visible = layer.visible;
        l.String("sprite", &b.spriteName, false);
        l.Bool("htiled", &b.htiled, false);
        l.Bool("vtiled", &b.vtiled, false);
        l.Bool("stretch", &b.stretch, false);
        Json_Float(l, "hspeed", &layer.hspeed);
        Json_Float(l, "vspeed", &layer.vspeed);
        Json_Colour(l, "colour", &b.colour);
    } else if (layer.kind == 4) {
        l.String("tileset", &layer.tileSetName, true);
        int64_t columns = 0, rows = 0;
        // Json_Integer also returns false when the key is absent, without setting an error. The
        // Ok() test tells that case from a bad value, which has its own message already, so "needs
        // it" is reported just for a missing key.
        if (!Json_Integer(l, "columns", 1, 1 << 16, &columns) && l.Ok()) l.Fail(l.PathOf("columns"), "a tiles layer needs it");
        if (!Json_Integer(l, "rows", 1, 1 << 16, &rows) && l.Ok()) l.Fail(l.PathOf("rows"), "a tiles layer needs it");
        layer.tilesWide = int32_t(columns);
        layer.tilesHigh = int32_t(rows);
        json_object* tiles = l.Array("tiles", true);
        if (tiles != nullptr && l.Ok()) {
            const size_t count = json_object_array_length(tiles);
            // The tile list must fill the grid exactly: 3 columns and 2 rows need 6 numbers, and 5
            // or 7 fail. The message multiplies the 64-bit values, since two edges of 65536 give
            // 4294967296, which does not fit in 32 bits.
            if (count != size_t(columns) * size_t(rows)) {
                l.Fail(l.PathOf("tiles"), "holds " + std::to_string(count) + " tiles, columns x rows is " +
                                              std::to_string(columns * rows));
                return;
            }
            for (size_t i = 0; i < count; ++i) {
                json_object* item = json_object_array_get_idx(tiles, i);
                // This checks the general range, 19 bits, and refuses fractions and strings by
                // type. Whether the number exists in the chosen tile set is checked at writing
                // time, when the set's tile count is at hand.
                if (!json_object_is_type(item, json_type_int) || json_object_get_int64(item) < 0 ||
                    json_object_get_int64(item) > 0x7FFFF) {
                    l.Fail(l.PathOf("tiles", i), "expected a tile number from 0 to 524287");
                    return;
                }
                layer.tiles.push_back(uint32_t(json_object_get_int64(item)));
            }
        }
    }
    // A layer can get here after a failed key, since most reads above do not return early. That
    // does no harm: the room parser tests the error before using the list and drops the whole
    // room.
    room->layers.push_back(std::move(layer));
}

}  // namespace

// Builds the record in a local variable and hands it to the tree at the end, so a file that fails
// while being read adds no half-filled object. The parent, collision targets and code names are
// stored as written, without checking that they exist.
bool SourceTree_ParseObject(std::string_view text, const std::string& fileName, const std::string& name,
                            SourceTree* tree, std::string* error) {
    error->clear();
    JsonPtr root;
    if (!Json_Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "sprite", "visible", "solid", "depth", "persistent", "managed", "parent", "mask",
                 "physics", "events"});
    ObjectRecord o;
    // The index is optional and passed on to Add as it is, so an object without one is still told
    // apart from an object that asks for index 0.
    const std::optional<uint32_t> index = Json_Index(r);
    Json_Int32(r, "sprite", &o.sprite);
    r.Bool("visible", &o.visible, false);
    r.Bool("solid", &o.solid, false);
    Json_Int32(r, "depth", &o.depth);
    r.Bool("persistent", &o.persistent, false);
    r.Bool("managed", &o.managed, false);
    r.String("parent", &o.parent, false);
    Json_Int32(r, "mask", &o.mask);
    // The physics block has its own reader with a longer path, so messages name the inner key. Its
    // failures reach the final r.Ok() test through the shared error string; nothing else is passed
    // back.
    if (json_object* physics = r.Object("physics", false)) {
        JsonObjectReader p(physics, fileName, r.PathOf("physics"), error);
        p.AllowOnly({"enabled", "sensor", "shape", "density", "restitution", "group", "linear_damping",
                     "angular_damping", "friction", "awake", "kinematic", "points"});
        p.Bool("enabled", &o.usesPhysics, false);
        p.Bool("sensor", &o.sensor, false);
        Json_Int32(p, "shape", &o.shape);
        Json_Float(p, "density", &o.density);
        Json_Float(p, "restitution", &o.restitution);
        Json_Int32(p, "group", &o.collisionGroup);
        Json_Float(p, "linear_damping", &o.linearDamping);
        Json_Float(p, "angular_damping", &o.angularDamping);
        Json_Float(p, "friction", &o.friction);
        p.Bool("awake", &o.awake, false);
        p.Bool("kinematic", &o.kinematic, false);
        if (json_object* points = p.Array("points", false)) {
            for (size_t i = 0; i < json_object_array_length(points) && p.Ok(); ++i) {
                json_object* point = json_object_array_get_idx(points, i);
                // json-c hands out a JSON null as a null pointer, which does not count as an array
                // here, so the length call is not reached for it.
                if (!json_object_is_type(point, json_type_array) || json_object_array_length(point) != 2) {
                    p.Fail(p.PathOf("points", i), "expected [x, y]");
                    break;
                }
                // Points are stored flat, x before y: [[0, 0], [16, 0], [16, 16]] becomes 0, 0,
                // 16, 0, 16, 16. The exact length of 2 checked above keeps the pairs in step.
                for (size_t k = 0; k < 2; ++k) o.points.push_back(float(json_object_get_double(json_object_array_get_idx(point, k))));
            }
        }
    }
    if (json_object* events = r.Array("events", false)) {
        for (size_t i = 0; i < json_object_array_length(events) && r.Ok(); ++i) {
            ObjectEventRecord event;
            ReadEvent(json_object_array_get_idx(events, i), fileName, r.PathOf("events", i), &event, error);
            o.events.push_back(std::move(event));
        }
    }
    if (!r.Ok()) return false;
    return tree->objects.Add(name, std::move(o), index, error);
}

// Works in three steps: read the keys into a local room, stop on any error, then settle which
// layer each instance stands on. The last step needs the complete layer list, so it cannot be done
// while the instances are being read.
bool SourceTree_ParseRoom(std::string_view text, const std::string& fileName, const std::string& name,
                          SourceTree* tree, std::string* error) {
    error->clear();
    JsonPtr root;
    if (!Json_Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "caption", "width", "height", "speed", "persistent", "colour", "show_colour",
                 "creation_code", "views_enabled", "view_show_colour", "clear_display_buffer", "physics",
                 "backgrounds", "views", "instances", "tiles", "layers"});
    RoomSourceRecord room;
    const std::optional<uint32_t> index = Json_Index(r);
    r.String("caption", &room.caption, false);
    Json_Int32(r, "width", &room.width);
    Json_Int32(r, "height", &room.height);
    Json_Int32(r, "speed", &room.speed);
    r.Bool("persistent", &room.persistent, false);
    Json_Colour(r, "colour", &room.colour);
    r.Bool("show_colour", &room.showColour, false);
    r.String("creation_code", &room.creationCode, false);
    r.Bool("views_enabled", &room.viewsEnabled, false);
    r.Bool("view_show_colour", &room.viewShowColour, false);
    r.Bool("clear_display_buffer", &room.clearDisplayBuffer, false);
    if (json_object* physics = r.Object("physics", false)) {
        JsonObjectReader p(physics, fileName, r.PathOf("physics"), error);
        p.AllowOnly({"enabled", "gravity", "pixels_to_metres"});
        p.Bool("enabled", &room.physics, false);
        Json_Pair(p, "gravity", &room.gravityX, &room.gravityY);
        Json_Float(p, "pixels_to_metres", &room.pixelsToMetres);
    }
    // Shared loop for the room's lists. It checks the length before reading any entry, gives each
    // entry a reader whose path includes its position, and stops at the first entry that fails. An
    // absent key leaves the list empty.
    auto each = [&](const char* key, size_t limit, auto read) {
        json_object* array = r.Array(key, false);
        if (array == nullptr) return;
        if (json_object_array_length(array) > limit) {
            r.Fail(r.PathOf(key), "at most " + std::to_string(limit) + " entries");
            return;
        }
        for (size_t i = 0; i < json_object_array_length(array) && r.Ok(); ++i) {
            JsonObjectReader item(json_object_array_get_idx(array, i), fileName, r.PathOf(key, i), error);
            read(item);
        }
    };
    each("backgrounds", 8, [&](JsonObjectReader& b) {
        b.AllowOnly({"visible", "foreground", "index", "x", "y", "tile", "speed", "stretch"});
        RoomBackgroundRecord bg;
        b.Bool("visible", &bg.visible, false);
        b.Bool("foreground", &bg.foreground, false);
        Json_Int32(b, "index", &bg.index);
        Json_Int32(b, "x", &bg.x);
        Json_Int32(b, "y", &bg.y);
        Json_BoolPair(b, "tile", &bg.tileX, &bg.tileY);
        Json_Pair(b, "speed", &bg.hspeed, &bg.vspeed);
        b.Bool("stretch", &bg.stretch, false);
        room.backgrounds.push_back(bg);
    });
    each("views", 8, [&](JsonObjectReader& v) {
        v.AllowOnly({"enabled", "view", "port", "border", "speed", "follow"});
        RoomViewRecord view;
        v.Bool("enabled", &view.enabled, false);
        std::vector<double> rect;
        if (Json_Numbers(v, "view", 4, &rect)) {
            // The numbers arrive as doubles and the casts drop the fraction, so 12.7 becomes 12.
            // When the key is absent the record keeps its default rectangle.
            view.x = int32_t(rect[0]), view.y = int32_t(rect[1]), view.width = int32_t(rect[2]),
            view.height = int32_t(rect[3]);
        }
        if (Json_Numbers(v, "port", 4, &rect)) {
            view.portX = int32_t(rect[0]), view.portY = int32_t(rect[1]), view.portWidth = int32_t(rect[2]),
            view.portHeight = int32_t(rect[3]);
        }
        Json_Pair(v, "border", &view.borderX, &view.borderY);
        Json_Pair(v, "speed", &view.hspeed, &view.vspeed);
        v.String("follow", &view.object, false);
        room.views.push_back(view);
    });
    each("instances", SIZE_MAX, [&](JsonObjectReader& i) {
        i.AllowOnly({"x", "y", "object", "id", "creation_code", "pre_create_code", "scale", "image_speed",
                     "image_index", "colour", "angle", "layer"});
        RoomInstancePlacement placed;
        Json_Int32(i, "x", &placed.x);
        Json_Int32(i, "y", &placed.y);
        i.String("object", &placed.object, true);
        uint64_t id = 0;
        // An absent id leaves the record's default in place instead of storing the local 0, so the
        // later numbering can work from that default.
        if (i.Unsigned("id", UINT32_MAX, &id, false)) placed.id = uint32_t(id);
        i.String("creation_code", &placed.creationCode, false);
        i.String("pre_create_code", &placed.preCreateCode, false);
        Json_Pair(i, "scale", &placed.xscale, &placed.yscale);
        Json_Float(i, "image_speed", &placed.imageSpeed);
        Json_Int32(i, "image_index", &placed.imageIndex);
        Json_Colour(i, "colour", &placed.colour);
        Json_Float(i, "angle", &placed.angle);
        // An empty layer name is refused here because the steps below read an empty string as "no
        // layer named". Without this, "layer": "" would quietly be treated like a missing key.
        if (i.String("layer", &placed.layer, false) && placed.layer.empty()) {
            i.Fail(i.PathOf("layer"), "expected an instances layer's name");
        }
        room.instances.push_back(std::move(placed));
    });
    each("tiles", SIZE_MAX, [&](JsonObjectReader& t) {
        t.AllowOnly({"x", "y", "background", "source", "depth", "id", "scale", "colour"});
        RoomTilePlacement tile;
        Json_Int32(t, "x", &tile.x);
        Json_Int32(t, "y", &tile.y);
        Json_Int32(t, "background", &tile.background);
        std::vector<double> source;
        if (Json_Numbers(t, "source", 4, &source)) {
            tile.sourceLeft = int32_t(source[0]), tile.sourceTop = int32_t(source[1]),
            tile.width = int32_t(source[2]), tile.height = int32_t(source[3]);
        }
        Json_Int32(t, "depth", &tile.depth);
        uint64_t id = 0;
        if (t.Unsigned("id", UINT32_MAX, &id, false)) tile.id = uint32_t(id);
        Json_Pair(t, "scale", &tile.xscale, &tile.yscale);
        Json_Colour(t, "colour", &tile.colour);
        room.tiles.push_back(tile);
    });
    each("layers", SIZE_MAX, [&](JsonObjectReader& l) { ReadLayer(l, &room); });
    // Layers and instances may be incomplete after a failure, so the matching below must not run
    // on them.
    if (!r.Ok()) return false;
    // This asks whether the key is there, not whether the list has entries. A room with "layers":
    // [] therefore still takes this branch and gets a layer made for its instances.
    if (r.Has("layers")) {
        // Every instance stands on an instances layer: those that name none go to the first one, made
        // ("instances", depth 0) when the room lists none.
        std::string fallback;
        for (const RoomLayerRecord& layer : room.layers) {
            // An empty fallback can stand for "none found yet" because ReadLayer refuses layers
            // without a name.
            if (layer.kind == 2 && fallback.empty()) fallback = layer.name;
        }
        for (size_t i = 0; i < room.instances.size(); ++i) {
            RoomInstancePlacement& placed = room.instances[i];
            if (placed.layer.empty()) {
                // At most one layer is made, as the fallback is no longer empty afterwards, and
                // none is made when each instance names its own. In a room with two layers, ids 0
                // and 1, the new one gets id 2. It keeps the record's default kind, which must be
                // the instances kind, 2, for the check below to accept it.
                if (fallback.empty()) {
                    RoomLayerRecord layer;
                    layer.name = fallback = "instances";
                    layer.id = int32_t(room.layers.size());
                    room.layers.push_back(layer);
                }
                placed.layer = fallback;
            }
            // The kind is compared as well as the name, so an instance that names a tiles or
            // background layer fails in the same way as one that names a missing layer.
            const bool found = std::any_of(room.layers.begin(), room.layers.end(), [&](const RoomLayerRecord& layer) {
                return layer.kind == 2 && layer.name == placed.layer;
            });
            if (!found) {
                r.Fail(r.PathOf("instances", i) + ".layer", "no instances layer named '" + placed.layer + "'");
                return false;
            }
        }
    } else {
        // Without "layers" there is nothing an instance could stand on, so a layer name is an
        // error rather than being ignored.
        for (size_t i = 0; i < room.instances.size(); ++i) {
            if (!room.instances[i].layer.empty()) {
                r.Fail(r.PathOf("instances", i) + ".layer", "the room has no \"layers\"");
                return false;
            }
        }
    }
    return tree->rooms.Add(name, std::move(room), index, error);
}

// Stops at the first file that fails, leaving what was read before it in the tree; a caller should
// drop the tree when this returns false.
bool SourceTree_ReadObjectsAndRooms(const std::string& root, SourceTree* tree, std::string* error) {
    const std::filesystem::path base(root);
    std::error_code ec;
    if (std::filesystem::is_regular_file(base / "code.json", ec)) {
        // Set as soon as the file exists, so a code.json with an empty list still differs from a
        // tree that has no code.json.
        tree->codeListed = true;
        const std::string fileName = (base / "code.json").string();
        JsonPtr json;
        if (!Json_ReadFile(fileName, &json, error)) return false;
        JsonObjectReader r(json.get(), fileName, "", error);
        r.AllowOnly({"entries"});
        if (json_object* entries = r.Array("entries", true)) {
            for (size_t i = 0; i < json_object_array_length(entries) && r.Ok(); ++i) {
                json_object* item = json_object_array_get_idx(entries, i);
                if (!json_object_is_type(item, json_type_string) || json_object_get_string_len(item) == 0) {
                    r.Fail(r.PathOf("entries", i), "expected a function name");
                    break;
                }
                const std::string entry = json_object_get_string(item);
                // A name's position in the list is its place in the code table, so a repeated name
                // would have two places. The lookup runs before Add, which makes the second
                // mention the one reported.
                if (tree->code.IndexOf(entry)) {
                    r.Fail(r.PathOf("entries", i), "'" + entry + "' is listed twice");
                    break;
                }
                tree->code.Add(entry);
            }
        }
        if (!r.Ok()) return false;
    }
    std::string text;
    for (const auto& path : Json_FilesOf(base / "objects")) {
        if (!Json_ReadText(path, &text, error)) return false;
        // The asset's name is the file name without its last extension: obj_player.json gives
        // obj_player. The full path is passed along for messages.
        if (!SourceTree_ParseObject(text, path.string(), path.stem().string(), tree, error)) return false;
    }
    for (const auto& path : Json_FilesOf(base / "rooms")) {
        if (!Json_ReadText(path, &text, error)) return false;
        if (!SourceTree_ParseRoom(text, path.string(), path.stem().string(), tree, error)) return false;
    }
    return true;
}

namespace {

// A copy of the rooms whose layers name their sprites and tile sets by index; a name the tree does not
// have, or a tile outside its set, fails naming the room's file and the key.
bool ResolveLayerAssets(const SourceTree& tree, AssetTable<RoomSourceRecord>* rooms, std::string* error) {
    // Resolve works on the table itself and the tree is const, so copies are resolved. They are
    // needed before the loop, which turns names into indexes.
    AssetTable<SpriteSource> sprites = tree.sprites;
    AssetTable<BackgroundSource> tilesets = tree.tilesets;
    if (!sprites.Resolve(error) || !tilesets.Resolve(error)) return false;
    for (const auto& entry : tree.rooms.Entries()) {
        RoomSourceRecord room = entry.value;
        // The path is put together again from the root and the room's name, so that messages at
        // writing time still point to the file.
        const std::string file = (std::filesystem::path(tree.root) / "rooms" / (entry.name + ".json")).string();
        for (size_t l = 0; l < room.layers.size(); ++l) {
            RoomLayerRecord& layer = room.layers[l];
            const std::string where = file + ": layers[" + std::to_string(l) + "].";
            // ReadLayer sets a sprite name just for background layers, so the name alone decides.
            // A background without a sprite is allowed and keeps the record's default index.
            if (!layer.background.spriteName.empty()) {
                const std::optional<uint32_t> index = sprites.IndexOf(layer.background.spriteName);
                if (!index) {
                    *error = where + "sprite: no sprite named '" + layer.background.spriteName + "'";
                    return false;
                }
                layer.background.sprite = int32_t(*index);
            }
            if (layer.kind != 4) continue;
            const std::optional<uint32_t> index = tilesets.IndexOf(layer.tileSetName);
            if (!index) {
                *error = where + "tileset: no tile set named '" + layer.tileSetName + "'";
                return false;
            }
            layer.tileSet = int32_t(*index);
            const int32_t count = tilesets.At(*index)->value.record.tileCount;
            for (size_t t = 0; t < layer.tiles.size(); ++t) {
                // Tile numbers start at 0, so a set of 16 tiles accepts 0 to 15 and refuses 16.
                if (layer.tiles[t] >= uint32_t(count)) {
                    *error = where + "tiles[" + std::to_string(t) + "]: tile " + std::to_string(layer.tiles[t]) +
                             " is outside tile set '" + layer.tileSetName + "' (tiles 0 to " + std::to_string(count - 1) +
                             ")";
                    return false;
                }
            }
        }
        // The pinned index goes along with the copy, so a room that asked for a certain index
        // still does so in the new table. Indexes are settled by the Resolve call after the loop,
        // once all rooms are in.
        if (!rooms->Add(entry.name, std::move(room), entry.pinned, error)) return false;
    }
    return rooms->Resolve(error);
}

}  // namespace

bool SourceTree_WriteObjectsAndRooms(const SourceTree& tree, GameDataBuilder& builder, HeaderRecord* header,
                                     std::string* error) {
    // With neither objects nor rooms, no chunk is written and the header is untouched. If either
    // exists, both writers run, one of them perhaps with an empty table.
    if (tree.objects.Size() == 0 && tree.rooms.Size() == 0) return true;
    AssetTable<ObjectRecord> objects = tree.objects;
    AssetTable<RoomSourceRecord> rooms{"room"};
    // All names of layer assets are resolved before the builder is touched, so a missing sprite or
    // tile set fails with nothing written here. The room writer also takes the resolved object
    // table.
    if (!objects.Resolve(error) || !ResolveLayerAssets(tree, &rooms, error)) return false;
    if (!WriteObjects(builder, objects, tree.code, error)) return false;
    uint32_t lastId = 0;
    if (!WriteRooms(builder, rooms, objects, tree.code, error, &lastId)) return false;
    // The header's value can rise but not fall: 100050 stays when the highest placed id is 100003,
    // and becomes 100070 when that id is 100070.
    header->lastInstanceId = std::max(header->lastInstanceId, lastId);
    return true;
}

}  // namespace gamedata
