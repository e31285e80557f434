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

// A whole number within [min, max].
bool Integer(JsonObjectReader& r, const char* key, int64_t min, int64_t max, int64_t* out) {
    double value = 0;
    if (!r.Number(key, &value, false)) return false;
    if (value != std::floor(value) || value < double(min) || value > double(max)) {
        r.Fail(r.PathOf(key), "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
        return false;
    }
    *out = int64_t(value);
    return true;
}

void Int32(JsonObjectReader& r, const char* key, int32_t* out) {
    int64_t value = 0;
    if (Integer(r, key, INT32_MIN, INT32_MAX, &value)) *out = int32_t(value);
}

void Float(JsonObjectReader& r, const char* key, float* out) {
    double value = 0;
    if (r.Number(key, &value, false)) *out = float(value);
}

void Colour(JsonObjectReader& r, const char* key, uint32_t* out) {
    uint64_t value = 0;
    if (r.Unsigned(key, UINT32_MAX, &value, false)) *out = uint32_t(value);
}

// A fixed-length array of numbers: [a, b, ...].
bool Numbers(JsonObjectReader& r, const char* key, size_t count, std::vector<double>* out) {
    json_object* array = r.Array(key, false);
    if (array == nullptr) return false;
    if (json_object_array_length(array) != count) {
        r.Fail(r.PathOf(key), "expected " + std::to_string(count) + " numbers");
        return false;
    }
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

template <typename T>
void Pair(JsonObjectReader& r, const char* key, T* a, T* b) {
    std::vector<double> values;
    if (!Numbers(r, key, 2, &values)) return;
    *a = T(values[0]);
    *b = T(values[1]);
}

void BoolPair(JsonObjectReader& r, const char* key, bool* a, bool* b) {
    json_object* array = r.Array(key, false);
    if (array == nullptr) return;
    if (json_object_array_length(array) != 2 ||
        !json_object_is_type(json_object_array_get_idx(array, 0), json_type_boolean) ||
        !json_object_is_type(json_object_array_get_idx(array, 1), json_type_boolean)) {
        r.Fail(r.PathOf(key), "expected two booleans");
        return;
    }
    *a = json_object_get_boolean(json_object_array_get_idx(array, 0)) != 0;
    *b = json_object_get_boolean(json_object_array_get_idx(array, 1)) != 0;
}

std::optional<uint32_t> Index(JsonObjectReader& r) {
    uint64_t value = 0;
    if (r.Unsigned("index", kMaxAssetIndex, &value, false)) return uint32_t(value);
    return std::nullopt;
}

void ReadEvent(json_object* object, const std::string& fileName, const std::string& path, ObjectEventRecord* event,
               std::string* error) {
    JsonObjectReader r(object, fileName, path, error);
    r.AllowOnly({"type", "subtype", "with", "code"});
    json_object* type = nullptr;
    if (!json_object_object_get_ex(object, "type", &type)) {
        r.Fail(r.PathOf("type"), "an event needs a type");
        return;
    }
    if (json_object_is_type(type, json_type_string)) {
        const std::string name = json_object_get_string(type);
        event->type = EventType_FromSourceName(name);
        if (event->type < 0) {
            r.Fail(r.PathOf("type"), "unknown event type '" + name + "'");
            return;
        }
    } else {
        int64_t value = 0;
        if (!Integer(r, "type", 0, 14, &value)) return;
        event->type = int32_t(value);
    }
    int64_t subtype = 0;
    if (Integer(r, "subtype", 0, INT32_MAX, &subtype)) event->subtype = int32_t(subtype);
    r.String("with", &event->collisionWith, false);
    if (r.Ok() && !event->collisionWith.empty() && event->type != 4) {
        r.Fail(r.PathOf("with"), "only collision events name another object");
    }
    r.String("code", &event->code, false);
}

bool ReadTextFile(const std::filesystem::path& path, std::string* text, std::string* error) {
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

}  // namespace

bool SourceTree_ParseObject(std::string_view text, const std::string& fileName, const std::string& name,
                            SourceTree* tree, std::string* error) {
    error->clear();
    JsonPtr root;
    if (!Json_Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "sprite", "visible", "solid", "depth", "persistent", "managed", "parent", "mask",
                 "physics", "events"});
    ObjectRecord o;
    const std::optional<uint32_t> index = Index(r);
    Int32(r, "sprite", &o.sprite);
    r.Bool("visible", &o.visible, false);
    r.Bool("solid", &o.solid, false);
    Int32(r, "depth", &o.depth);
    r.Bool("persistent", &o.persistent, false);
    r.Bool("managed", &o.managed, false);
    r.String("parent", &o.parent, false);
    Int32(r, "mask", &o.mask);
    if (json_object* physics = r.Object("physics", false)) {
        JsonObjectReader p(physics, fileName, r.PathOf("physics"), error);
        p.AllowOnly({"enabled", "sensor", "shape", "density", "restitution", "group", "linear_damping",
                     "angular_damping", "friction", "awake", "kinematic", "points"});
        p.Bool("enabled", &o.usesPhysics, false);
        p.Bool("sensor", &o.sensor, false);
        Int32(p, "shape", &o.shape);
        Float(p, "density", &o.density);
        Float(p, "restitution", &o.restitution);
        Int32(p, "group", &o.collisionGroup);
        Float(p, "linear_damping", &o.linearDamping);
        Float(p, "angular_damping", &o.angularDamping);
        Float(p, "friction", &o.friction);
        p.Bool("awake", &o.awake, false);
        p.Bool("kinematic", &o.kinematic, false);
        if (json_object* points = p.Array("points", false)) {
            for (size_t i = 0; i < json_object_array_length(points) && p.Ok(); ++i) {
                json_object* point = json_object_array_get_idx(points, i);
                if (!json_object_is_type(point, json_type_array) || json_object_array_length(point) != 2) {
                    p.Fail(p.PathOf("points", i), "expected [x, y]");
                    break;
                }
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

bool SourceTree_ParseRoom(std::string_view text, const std::string& fileName, const std::string& name,
                          SourceTree* tree, std::string* error) {
    error->clear();
    JsonPtr root;
    if (!Json_Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    r.AllowOnly({"index", "caption", "width", "height", "speed", "persistent", "colour", "show_colour",
                 "creation_code", "views_enabled", "view_show_colour", "clear_display_buffer", "physics",
                 "backgrounds", "views", "instances", "tiles"});
    RoomSourceRecord room;
    const std::optional<uint32_t> index = Index(r);
    r.String("caption", &room.caption, false);
    Int32(r, "width", &room.width);
    Int32(r, "height", &room.height);
    Int32(r, "speed", &room.speed);
    r.Bool("persistent", &room.persistent, false);
    Colour(r, "colour", &room.colour);
    r.Bool("show_colour", &room.showColour, false);
    r.String("creation_code", &room.creationCode, false);
    r.Bool("views_enabled", &room.viewsEnabled, false);
    r.Bool("view_show_colour", &room.viewShowColour, false);
    r.Bool("clear_display_buffer", &room.clearDisplayBuffer, false);
    if (json_object* physics = r.Object("physics", false)) {
        JsonObjectReader p(physics, fileName, r.PathOf("physics"), error);
        p.AllowOnly({"enabled", "gravity", "pixels_to_metres"});
        p.Bool("enabled", &room.physics, false);
        Pair(p, "gravity", &room.gravityX, &room.gravityY);
        Float(p, "pixels_to_metres", &room.pixelsToMetres);
    }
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
        Int32(b, "index", &bg.index);
        Int32(b, "x", &bg.x);
        Int32(b, "y", &bg.y);
        BoolPair(b, "tile", &bg.tileX, &bg.tileY);
        Pair(b, "speed", &bg.hspeed, &bg.vspeed);
        b.Bool("stretch", &bg.stretch, false);
        room.backgrounds.push_back(bg);
    });
    each("views", 8, [&](JsonObjectReader& v) {
        v.AllowOnly({"enabled", "view", "port", "border", "speed", "follow"});
        RoomViewRecord view;
        v.Bool("enabled", &view.enabled, false);
        std::vector<double> rect;
        if (Numbers(v, "view", 4, &rect)) {
            view.x = int32_t(rect[0]), view.y = int32_t(rect[1]), view.width = int32_t(rect[2]),
            view.height = int32_t(rect[3]);
        }
        if (Numbers(v, "port", 4, &rect)) {
            view.portX = int32_t(rect[0]), view.portY = int32_t(rect[1]), view.portWidth = int32_t(rect[2]),
            view.portHeight = int32_t(rect[3]);
        }
        Pair(v, "border", &view.borderX, &view.borderY);
        Pair(v, "speed", &view.hspeed, &view.vspeed);
        v.String("follow", &view.object, false);
        room.views.push_back(view);
    });
    each("instances", SIZE_MAX, [&](JsonObjectReader& i) {
        i.AllowOnly({"x", "y", "object", "id", "creation_code", "pre_create_code", "scale", "image_speed",
                     "image_index", "colour", "angle"});
        RoomInstancePlacement placed;
        Int32(i, "x", &placed.x);
        Int32(i, "y", &placed.y);
        i.String("object", &placed.object, true);
        uint64_t id = 0;
        if (i.Unsigned("id", UINT32_MAX, &id, false)) placed.id = uint32_t(id);
        i.String("creation_code", &placed.creationCode, false);
        i.String("pre_create_code", &placed.preCreateCode, false);
        Pair(i, "scale", &placed.xscale, &placed.yscale);
        Float(i, "image_speed", &placed.imageSpeed);
        Int32(i, "image_index", &placed.imageIndex);
        Colour(i, "colour", &placed.colour);
        Float(i, "angle", &placed.angle);
        room.instances.push_back(std::move(placed));
    });
    each("tiles", SIZE_MAX, [&](JsonObjectReader& t) {
        t.AllowOnly({"x", "y", "background", "source", "depth", "id", "scale", "colour"});
        RoomTilePlacement tile;
        Int32(t, "x", &tile.x);
        Int32(t, "y", &tile.y);
        Int32(t, "background", &tile.background);
        std::vector<double> source;
        if (Numbers(t, "source", 4, &source)) {
            tile.sourceLeft = int32_t(source[0]), tile.sourceTop = int32_t(source[1]),
            tile.width = int32_t(source[2]), tile.height = int32_t(source[3]);
        }
        Int32(t, "depth", &tile.depth);
        uint64_t id = 0;
        if (t.Unsigned("id", UINT32_MAX, &id, false)) tile.id = uint32_t(id);
        Pair(t, "scale", &tile.xscale, &tile.yscale);
        Colour(t, "colour", &tile.colour);
        room.tiles.push_back(tile);
    });
    if (!r.Ok()) return false;
    return tree->rooms.Add(name, std::move(room), index, error);
}

bool SourceTree_ReadObjectsAndRooms(const std::string& root, SourceTree* tree, std::string* error) {
    const std::filesystem::path base(root);
    std::error_code ec;
    if (std::filesystem::is_regular_file(base / "code.json", ec)) {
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
        if (!ReadTextFile(path, &text, error)) return false;
        if (!SourceTree_ParseObject(text, path.string(), path.stem().string(), tree, error)) return false;
    }
    for (const auto& path : Json_FilesOf(base / "rooms")) {
        if (!ReadTextFile(path, &text, error)) return false;
        if (!SourceTree_ParseRoom(text, path.string(), path.stem().string(), tree, error)) return false;
    }
    return true;
}

bool SourceTree_WriteObjectsAndRooms(const SourceTree& tree, GameDataBuilder& builder, HeaderRecord* header,
                                     std::string* error) {
    if (tree.objects.Size() == 0 && tree.rooms.Size() == 0) return true;
    AssetTable<ObjectRecord> objects = tree.objects;
    AssetTable<RoomSourceRecord> rooms = tree.rooms;
    if (!objects.Resolve(error) || !rooms.Resolve(error)) return false;
    if (!WriteObjects(builder, objects, tree.code, error)) return false;
    uint32_t lastId = 0;
    if (!WriteRooms(builder, rooms, objects, tree.code, error, &lastId)) return false;
    header->lastInstanceId = std::max(header->lastInstanceId, lastId);
    return true;
}

}  // namespace gamedata
