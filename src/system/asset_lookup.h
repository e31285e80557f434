// Assets by name across every asset kind, and names by kind and index: the common ground of the
// resource built-ins and the tag built-ins.
//
// The kinds below this folder (sprites, sounds, shaders, scripts, fonts, sequences, animation curves,
// particle systems) are asked directly. The kinds of the layers above (objects, paths, timelines,
// rooms, backgrounds and tile sets) are installed by their owners at start-up with
// Asset_SetKindLookup; a kind without a lookup finds nothing.
#pragma once

#include <cstdint>

enum AssetType : int32_t {
    ASSET_NONE = -1,
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_BACKGROUND = 4,  // game data of major version 1
    ASSET_PATH = 5,
    ASSET_SCRIPT = 6,
    ASSET_FONT = 7,
    ASSET_TIMELINE = 8,
    ASSET_TILESET = 9,  // game data of major version 2 and later; the background table
    ASSET_SHADER = 10,
    ASSET_SEQUENCE = 11,
    ASSET_ANIMCURVE = 12,
    ASSET_PARTICLE_SYSTEM = 13,
};

// One kind's lookups: the index of the first asset with exactly that name (-1 none), whether an
// index names an asset, and its name (null or "<undefined>" when none).
struct AssetKindLookup {
    int32_t (*find)(const char* name) = nullptr;
    bool (*exists)(int32_t index) = nullptr;
    const char* (*name)(int32_t index) = nullptr;
};
// Installs the lookups of a kind that lives above this folder (objects, rooms, paths, timelines,
// backgrounds). Another type is ignored.
void Asset_SetKindLookup(AssetType type, const AssetKindLookup& lookup);

// The index of the first asset with that name, trying the kinds in the fixed order objects, sprites,
// sounds, backgrounds or tile sets, paths, fonts, timelines, scripts (100000 + index), rooms,
// shaders, sequences, animation curves, particle systems; the kind through type. -1 (type left
// alone) when no asset has the name.
int32_t Asset_FindIndexByName(const char* name, int32_t* type);
// The name of an existing asset of types 0 to 12 (4 and 9 read the background table, scripts lose
// the compiled-script prefix); null for anything else.
const char* Asset_GetNameByType(int32_t index, int32_t type);
