// Layer data in rooms and saved games: the layer list of a ROOM record (parsed and checked whole
// while the chunk is read, then built into a room's layers), and the saved layer record written with
// a room's state and read back from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRoom;
class CRoomLayer;
class DataChunkReader;
class ValueBuffer;

// One layer record of the room data. Texts and tile words point into the game data image, which
// stays in memory.
struct LayerDataRecord {
    struct EffectParam {
        int32_t kind = 0;  // 0 number, 1 colour, 2 resource name
        uint32_t nameOffset = 0;
        const char* name = "";
        uint32_t valueOffset = 0;  // 0: no value
        const char* value = "";
    };
    struct Background {
        bool visible = false, foreground = false;
        int32_t sprite = -1;
        bool htiled = false, vtiled = false, stretch = false;
        uint32_t colour = 0;
        float imageIndex = 0, imageSpeed = 0;
        int32_t speedType = 0;
    };
    struct Asset {  // a sprite, sequence or particle system record
        const char* name = nullptr;
        int32_t index = -1;
        int32_t x = 0, y = 0;
        float xscale = 1, yscale = 1;
        uint32_t colour = 0;
        float speed = 1;      // sprites: image speed; sequences: speed scale
        int32_t speedType = 0;
        float position = 0;   // sprites: image index; sequences: head position
        float angle = 0;
    };
    struct Tile {
        int32_t x = 0, y = 0, sprite = -1, sourceLeft = 0, sourceTop = 0, width = 0, height = 0;
        float xscale = 1, yscale = 1;
        uint32_t colour = 0;
    };

    const char* name = nullptr;
    int32_t id = 0;
    int32_t kind = 0;  // 1 background, 2 instances, 3 assets, 4 tiles, 6 effect
    int32_t depth = 0;
    float xOffset = 0, yOffset = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    bool effectEnabled = true;
    bool hasEffect = false;
    const char* effectType = nullptr;
    std::vector<EffectParam> params;
    Background background;
    std::vector<int32_t> instanceIds;
    std::vector<Tile> legacyTiles;
    std::vector<Asset> sprites, sequences, particles;
    int32_t tileSet = -1;
    int32_t tilesWide = 0, tilesHigh = 0;
    const uint8_t* tileWords = nullptr;  // in the image, 4-byte words, maybe unaligned
};

// Reads a room's layer list at an absolute offset of the ROOM chunk: every offset, count, text and
// the tile words (W x H checked against the chunk) are checked, and two layers with one id are
// refused. On failure the reader holds an error naming the room, the layer and the field.
bool RoomLayers_Parse(DataChunkReader& r, uint32_t listOffset, const std::string& roomName,
                      std::vector<LayerDataRecord>* out);
// Builds the room's layers from parsed records (the room data's templates: nothing is prepared).
void Room_BuildLayers(CRoom* room, const std::vector<LayerDataRecord>& layers);

// The layer's saved record, and reading one back into the room (null room: the layer is read and
// left unlinked in no room; it is then returned to the pool). False when the record is cut short or
// malformed (a negative or oversized count, tile words past the buffer); the layer is then dropped.
int32_t Room_LayerCount(const CRoom* room);
void Layer_SaveToBuffer(CRoom* room, int32_t position, ValueBuffer& buffer);
bool Layer_LoadFromBuffer(CRoom* room, ValueBuffer& buffer);

// The name under which a persistent instance leaving the room finds its layer in the next room: the
// layer's name when it exists and is not managed, else null.
const char* Layer_NameForCarry(CRoom* room, int32_t layerId);
