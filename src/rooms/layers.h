// Layers and layer elements. A room's contents are arranged in layers kept sorted by depth (larger
// is farther; a new layer goes after the layers of equal depth); each layer holds an ordered list of
// elements: instances, backgrounds, sprites, tilemaps, legacy tiles, particle systems and sequences.
// The room finds layers, elements and the element of an instance through three id maps. Records
// come from pools that grow in doubling batches and are reused; layer and element ids are never
// reused. The layer system runs only for games of the newer data format (Room_GameFormat2).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/robin_hood_map.h"
#include "core/runtime/rvalue.h"

class CInstance;
class CRoom;
class CRoomLayer;
class Layer_GCProxy;

enum LayerElementType : int32_t {
    kElementBackground = 1,
    kElementInstance = 2,
    kElementOldTilemap = 3,
    kElementSprite = 4,
    kElementTilemap = 5,
    kElementParticles = 6,
    kElementTile = 7,
    kElementSequence = 8,
};
constexpr int32_t kElementTypeCount = 8;

// The head every element kind shares.
struct LayerElement {
    int32_t type = 0;
    int32_t id = -1;
    bool prepared = false;
    bool released = false;  // out of its layer, waiting for a walk over the layers to end
    const char* name = nullptr;  // not owned: room data, the layer's name or a saved text
    CRoomLayer* layer = nullptr;
    LayerElement* next = nullptr;
    LayerElement* previous = nullptr;
};

struct BackgroundProperties {
    bool visible = false;
    bool foreground = false;
    int32_t spriteIndex = -1;
    bool htiled = false;
    bool vtiled = false;
    float xscale = 1.0f;
    float yscale = 1.0f;
    bool stretch = false;
    int32_t blend = 0;
    float alpha = 0.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 0.0f;
    int32_t speedType = 0;  // 1 frames per step, otherwise frames per second
};

struct LayerElementBackground : LayerElement {
    BackgroundProperties* properties = nullptr;  // owned
};

struct LayerElementInstance : LayerElement {
    int32_t instanceId = -1;
    CInstance* instance = nullptr;
};

// A tile of the legacy tile list of older room formats.
struct LegacyTile {
    float x = 0, y = 0;
    int32_t spriteIndex = -1;
    int32_t sourceLeft = 0, sourceTop = 0, width = 0, height = 0;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

// The legacy tile list: no operation makes one, but copies, preparation and release handle it.
// Preparation copies the tiles into blocks of 32 drawable tiles.
struct LayerElementOldTilemap : LayerElement {
    std::vector<LegacyTile> tiles;
    std::vector<std::vector<LegacyTile>> blocks;
};

struct LayerElementSprite : LayerElement {
    int32_t spriteIndex = -1;
    float sequenceHead = 0.0f;
    float speedScale = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    int32_t blend = -1;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
};

struct LayerElementTilemap : LayerElement {
    int32_t tileSet = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    float animationTime = 0.0f;
    // width x height tile words, row by row. Either inside the game data image (never written or
    // freed; read with unaligned-safe loads) or owned.
    uint32_t* cells = nullptr;
    bool cellsOwned = false;
    uint32_t mask = 0x7FFFFFFF;

    // The tile word of cell (x, y); the caller checks the bounds.
    uint32_t Cell(int32_t cx, int32_t cy) const;
    // Writes a cell, first taking an owned copy of cells that lie in the game data image.
    void SetCell(int32_t cx, int32_t cy, uint32_t word);
};

struct LayerElementParticles : LayerElement {
    int32_t systemId = -1;
    int32_t assetIndex = -1;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
};

struct LayerElementTile : LayerElement {
    bool visible = false;
    int32_t spriteIndex = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    int32_t blend = -1;
    float alpha = 1.0f;
    int32_t sourceLeft = 0;
    int32_t sourceTop = 0;
};

struct LayerElementSequence : LayerElement {
    int32_t sequenceIndex = -1;
    int32_t instanceId = -1;
    float speedScale = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    int32_t blend = -1;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float headPosition = 0.0f;
    uint32_t changedMask = 0;
    uint32_t forceUpdate = 0;  // non-zero after a script moved the head; the next update clears it
};

// One parameter of a layer's effect description: type 1 holds floats (numbers, colours), type 4 texts.
struct LayerEffectParam {
    std::string name;
    int32_t type = 1;
    std::vector<float> floats;
    std::vector<std::string> texts;
    int32_t ValueCount() const { return type == 4 ? int32_t(texts.size()) : int32_t(floats.size()); }
};

// The effect named in the room data, turned into the layer's effect at room start.
struct LayerEffectInfo {
    std::string type;
    std::vector<LayerEffectParam> params;
    bool singleLayerOnly = true;
};

class CRoomLayer {
public:
    int32_t id = -1;
    int32_t depth = 0;
    float xOffset = 0.0f, yOffset = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    bool beingDestroyed = false;
    bool managed = false;
    bool released = false;  // out of its room, waiting for a walk over the layers to end
    const char* name = nullptr;  // in the game data image, or ownedName
    char* ownedName = nullptr;
    RValue beginScript{};
    RValue endScript{};
    bool effectEnabledThisFrame = true;
    bool effectEnabled = true;
    RValue effect{};
    LayerEffectInfo* effectInfo = nullptr;  // owned
    Layer_GCProxy* gcProxy = nullptr;       // made by the first object value stored above
    int32_t shader = -1;
    LayerElement* firstElement = nullptr;
    LayerElement* lastElement = nullptr;
    int32_t elementCount = 0;
    CRoomLayer* next = nullptr;
    CRoomLayer* previous = nullptr;

    CRoomLayer();
    // Sets an owned copy of the name (null or "": no name).
    void SetOwnedName(const char* text);
    // Frees what the layer owns and puts every field back to its default.
    void Reset();
};

// What a room holds for its layers.
struct RoomLayerState {
    CRoomLayer* first = nullptr;
    CRoomLayer* last = nullptr;
    int32_t count = 0;
    IntPtrMapOf<CRoomLayer> layerMap;
    IntPtrMapOf<LayerElement> elementMap;
    IntPtrMapOf<LayerElementInstance> instanceMap;
    LayerElement* elementCache = nullptr;
    CRoomLayer* layerCache = nullptr;  // the layer Layer_Find last gave; cleared as a layer leaves the map
};

// ---- pools, ids and the manager

// Makes the pools and sets the global tile mask to 0x7FFFFFFF, the first time only.
void Layer_InitPools();
// The global tile mask, AND-ed with each tilemap's own mask into every cell that is tested or drawn.
uint32_t Layer_GetTileMask();
void Layer_SetTileMask(uint32_t mask);
// Layer_ResetManager and Layer_ClearPendingDepthLists (start-up) are declared in rooms_entry.h.
// Frees every pooled record (shutdown). Instances keep a pointer to the element last bound to them
// (CInstance::layerElement), read while they are taken off a layer: no instance may do that afterwards.
void Layer_FreePools();
// A layer record from the pool with its defaults (no id), and a record linked into no room back to the pool.
CRoomLayer* Layer_NewRecord();
void Layer_ReleaseUnlinked(CRoomLayer* layer);
int32_t Layer_LastId();
int32_t Layer_NextElementId();  // the id the next element will get
void Layer_SetDataMaxId(int32_t id);
int32_t Layer_DataMaxId();
// A record of a kind from its pool (with its defaults), and its return to the pool.
LayerElement* Layer_NewElement(int32_t type);
void Layer_FreeElementRecord(LayerElement* element);
LayerElement* Layer_NewParticleElement();
LayerElement* Layer_NewSequenceElement();
// The room the layer built-ins work on: the target room when one is set and exists, else the
// current room.
CRoom* Layer_GetTargetRoom();
void Layer_SetTargetRoom(int32_t roomIndex);
int32_t Layer_TargetRoomIndex();  // -1: the current room

// A walk over the layers that runs events (the room draw pass) holds the next record while an event
// runs: records released meanwhile are flagged, keep their links and go back to their pools only
// when the outermost walk ends. Walks skip flagged records.
void Layer_BeginWalk();
void Layer_EndWalk();
struct LayerWalkScope {
    LayerWalkScope() { Layer_BeginWalk(); }
    ~LayerWalkScope() { Layer_EndWalk(); }
    LayerWalkScope(const LayerWalkScope&) = delete;
    LayerWalkScope& operator=(const LayerWalkScope&) = delete;
};

// ---- layers

CRoomLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
CRoomLayer* Layer_CreateManaged(CRoom* room, int32_t depth);
CRoomLayer* Layer_Find(CRoom* room, int32_t id);
CRoomLayer* Layer_FindByName(CRoom* room, const char* name);
void Layer_Destroy(CRoom* room, int32_t id);
void Layer_SetDepth(CRoom* room, CRoomLayer* layer, int32_t depth, bool mayMerge);
// Links a layer into the room's list after every layer of its depth or less and enters it in the map.
void Layer_LinkByDepth(CRoom* room, CRoomLayer* layer);
// Stores a script or effect value in a layer's field (a counted copy; layer_scripts.cpp).
void Layer_SetBeginScript(CRoomLayer* layer, const RValue& value);
void Layer_SetEndScript(CRoomLayer* layer, const RValue& value);
void Layer_SetEffect(CRoomLayer* layer, const RValue& value);

// ---- elements

int32_t Layer_AddElement(CRoom* room, CRoomLayer* layer, LayerElement* element, bool prepareNow);
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, LayerElement* element, bool prepareNow,
                                bool useManagedLayer);
void Layer_InsertElement(CRoom* room, CRoomLayer* layer, LayerElement* element, bool toEnd);
// Takes an element out of its layer's list only (it stays in the room's maps).
void Layer_UnlinkElement(CRoomLayer* layer, LayerElement* element);
LayerElement* Layer_FindElement(CRoom* room, int32_t id, CRoomLayer** owner);
void Layer_RemoveElement(CRoom* room, int32_t id, bool destroyEmptyManagedLayer, bool destroyInstance);
void Layer_ReleaseElement(CRoom* room, CRoomLayer* layer, LayerElement* element, bool destroyInstance);
void Layer_PrepareElement(CRoom* room, CRoomLayer* layer, LayerElement* element);
void Layer_UnprepareElement(CRoom* room, LayerElement* element);
// Cells a tilemap may hold (width x height formed in 64 bits): 64 M cells, 256 MB of tile words.
constexpr int64_t kTilemapMaxCells = int64_t(1) << 26;
// Resizes a tilemap: sizes below 1 become 1; kept cells stay at their coordinates, added cells are
// empty (0). More than kTilemapMaxCells cells are refused (false, nothing changes).
bool Tilemap_Resize(LayerElementTilemap* tilemap, int32_t width, int32_t height);

// ---- instances on layers

void Layer_PlaceInstance(CRoom* room, CInstance* instance);
void Layer_AddInstanceElement(CRoom* room, CRoomLayer* layer, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CRoomLayer* layer, CInstance* instance);
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance);
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* instance);
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);

// ---- rooms

// Copies the source's layers into the destination (after freeing the destination's).
void Room_CopyLayers(CRoom* destination, const CRoom* source);
void Room_PrepareLayers(CRoom* room);
void Room_UnprepareLayers(CRoom* room);
void Room_FreeLayers(CRoom* room);
