// Object (OBJT) and room (ROOM) records that the builder writes, and the code names they bind to.
//
// Event handlers and creation code refer to entries of the compiled code table by the names of the
// compiled functions ("cvx_Object_obj_player_Step_0"); CodeNameTable gives every name its index in
// the order the names were added, and the writers store those indices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "asset_table.h"
#include "core/runtime/compiled_code.h"
#include "game_data_builder.h"

namespace gamedata {

class CodeNameTable {
public:
    // The names of a compiled module's code table, in table order (the game's own module, so that
    // authors never write the order by hand). Fails on an entry without a name or a name listed twice.
    static bool FromModule(CompiledModuleFillFn fill, CodeNameTable* out, std::string* error);

    // The index of the name, added at the end when new.
    uint32_t Add(std::string_view name);
    std::optional<uint32_t> IndexOf(std::string_view name) const;
    const std::vector<std::string>& Names() const { return m_names; }

private:
    std::vector<std::string> m_names;
    std::unordered_map<std::string, uint32_t> m_index;
};

// Event types by their names in the source tree (create, destroy, alarm, step, collision, keyboard,
// mouse, other, draw, keypress, keyrelease, cleanup, gesture, precreate): the name of a type ("" for
// a number without one), and the type of a name (-1 for an unknown name).
const char* EventType_SourceName(int32_t type);
int32_t EventType_FromSourceName(std::string_view name);

struct ObjectEventRecord {
    int32_t type = 0;
    int32_t subtype = 0;
    std::string collisionWith;  // type 4: the other object's name (sets the subtype)
    std::string code;           // compiled function name; empty: no code (index -1)
};

struct ObjectRecord {
    int32_t sprite = -1;
    bool visible = true;
    bool managed = false;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    std::string parent;  // object name; empty: none
    int32_t mask = -1;
    bool usesPhysics = false;
    bool sensor = false;
    int32_t shape = 1;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t collisionGroup = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<float> points;  // x, y pairs
    std::vector<ObjectEventRecord> events;
};

struct RoomBackgroundRecord {
    bool visible = false, foreground = false;
    int32_t index = -1, x = 0, y = 0;
    bool tileX = true, tileY = true;
    int32_t hspeed = 0, vspeed = 0;
    bool stretch = false;
};

struct RoomViewRecord {
    bool enabled = false;
    int32_t x = 0, y = 0, width = 640, height = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t borderX = 32, borderY = 32, hspeed = -1, vspeed = -1;
    std::string object;  // followed object's name; empty: none
};

struct RoomInstancePlacement {
    int32_t x = 0, y = 0;
    std::string object;
    std::optional<uint32_t> id;  // absent: the next free id from 100000
    std::string creationCode;
    float xscale = 1.0f, yscale = 1.0f, imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0.0f;
    std::string preCreateCode;
    std::string layer;  // name of an instance layer of the room that lists this instance; empty: none
};

struct RoomTilePlacement {
    int32_t x = 0, y = 0, background = -1, sourceLeft = 0, sourceTop = 0, width = 0, height = 0, depth = 0;
    uint32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

// A layer of the room's layer list. Texts left empty are written as "no text" (offset 0).
struct RoomLayerEffectParam {
    int32_t kind = 0;  // 0 number, 1 colour, 2 resource name
    std::string name, value;
};
struct RoomLayerBackground {
    bool visible = true, foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false, stretch = false;
    uint32_t colour = 0xFFFFFFFF;  // blend in the low 24 bits, alpha in the top byte
    float imageIndex = 0, imageSpeed = 1;
    int32_t speedType = 0;
    std::string spriteName;  // source form: the sprite by name, resolved to `sprite` when written
};
struct RoomLayerLegacyTile {
    int32_t x = 0, y = 0, sprite = -1, sourceLeft = 0, sourceTop = 0, width = 0, height = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
};
struct RoomLayerAsset {  // a sprite, sequence or particle system element
    std::string name;
    int32_t index = -1, x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float speed = 1;  // sprites: image speed; sequences: speed scale (not written for particle systems)
    int32_t speedType = 0;
    float position = 0;  // sprites: image index; sequences: head position
    float angle = 0;
};
struct RoomLayerRecord {
    std::string name;
    int32_t id = 0;
    int32_t kind = 2;  // 1 background, 2 instances, 3 assets, 4 tiles, 6 effect
    int32_t depth = 0;
    float xOffset = 0, yOffset = 0, hspeed = 0, vspeed = 0;
    bool visible = true, effectEnabled = true;
    std::string effectType;  // empty: no effect description
    std::vector<RoomLayerEffectParam> params;
    RoomLayerBackground background;             // kind 1
    std::vector<uint32_t> instanceIds;          // kind 2, before the placements naming the layer
    std::vector<RoomLayerLegacyTile> legacyTiles;  // kind 3
    std::vector<RoomLayerAsset> sprites, sequences, particles;
    int32_t tileSet = -1, tilesWide = 0, tilesHigh = 0;  // kind 4
    std::vector<uint32_t> tiles;                         // tilesWide x tilesHigh words, row by row
    std::string tileSetName;  // source form: the tile set by name, resolved to `tileSet` when written
};

struct RoomSourceRecord {
    std::string caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    std::string creationCode;  // compiled function name; empty: none
    bool viewsEnabled = false, viewShowColour = false, clearDisplayBuffer = true;
    uint32_t dataLevel = 2;  // 2 and above: a layer list; 3 and above: a sequence list
    bool physics = false;
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
    std::vector<RoomBackgroundRecord> backgrounds;  // at most 8
    std::vector<RoomViewRecord> views;              // at most 8
    std::vector<RoomInstancePlacement> instances;
    std::vector<RoomTilePlacement> tiles;
    std::vector<RoomLayerRecord> layers;  // written when dataLevel >= 2
    std::vector<int32_t> sequences;       // the sequence list, written when dataLevel >= 3
};

// The first id given to placed instances without one.
constexpr uint32_t kFirstPlacedInstanceId = 100000;

// One event record with a single action running the code index (-1: none): {i32 subtype, u32 action
// count 1, u32 action offset}, the action 32 zero bytes then the i32 code index. Objects' events and
// timelines' moments are written this way.
void WriteEventRecord(ChunkWriter& out, int32_t subtype, int32_t codeIndex);

// Writes the OBJT chunk. Parents and collision partners are resolved by name through the table,
// code names through the code table; an unknown name fails with a message naming the object.
bool WriteObjects(GameDataBuilder& builder, const AssetTable<ObjectRecord>& objects, const CodeNameTable& code,
                  std::string* error, uint8_t formatVersion = kBytecodeVersion);

// Writes the ROOM chunk. Object names resolve through the object table and code names through the
// code table. Placed instances without an id take ids from 100000 up (skipping given ids); *lastId
// (when given) receives the highest placed id, for the header's last instance id.
bool WriteRooms(GameDataBuilder& builder, const AssetTable<RoomSourceRecord>& rooms,
                const AssetTable<ObjectRecord>& objects, const CodeNameTable& code, std::string* error,
                uint32_t* lastId = nullptr, uint8_t formatVersion = kBytecodeVersion);

}  // namespace gamedata
