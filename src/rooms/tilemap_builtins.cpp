/*
 * Implements the script functions that edit tile words, create and query tilemap elements on room
 * layers, read and write their cells, and draw tiles. Each built-in stores a preset result before
 * it reads an argument, so an early return leaves that preset as the script's answer. Elements and
 * layers are looked up in the layer system's target room, which need not be the current room. Cell
 * access then passes a chain of checks: the element is a tilemap, it has cells, the position lies
 * inside, and for single-cell writes the tile index fits the tile set. The at-pixel functions
 * share one lookup that turns a room point into a cell before the same reads and writes.
 */
#include "rooms/tilemap_builtins.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "gfx/display_view.h"
#include "rooms/backgrounds.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"
#include "rooms/rooms_entry.h"
#include "rooms/tilemap_draw.h"

namespace {


// Presets the result and checks the argument count; false (after raising the error) when it is wrong.
bool Begin(RValue& result, double preset, int argc, int wanted, const char* error) {
    // The preset goes in before the count is tested, so it also stands when the count is wrong.
    // Callers must return at once on false, since their argument array may then be shorter than
    // they expect.
    RValue_FromReal(result, preset);
    if (argc == wanted) return true;
    Error_Raise("%s", error);
    return false;
}

// Returns a 32-bit word as a non-negative number: 0x80000000 gives 2147483648, where a cast to
// int32_t would give -2147483648. Cell reads rely on this to keep their -1 failure value distinct
// from every stored word.
void Unsigned(RValue& result, uint32_t word) {
    RValue_FromReal(result, double(word));
}

// A layer argument: a string names a layer (case ignored), anything else is a layer id.
CRoomLayer* LayerArg(CRoom* room, RValue* a, int i) {
    // A missing room yields a null layer, so callers that test only the layer have covered the
    // room as well.
    if (room == nullptr) return nullptr;
    if (RValue_Kind(a[i]) == VALUE_STRING) return Layer_FindByName(room, Arg_GetString(a, i));
    return Layer_Find(room, Arg_GetInt32(a, i));
}

// The tilemap element of that id in the target room; an element of another kind counts as missing.
LayerElementTilemap* FindTilemap(RValue* a, int i) {
    // The kind is checked before the downcast, because an id may belong to any element on a layer
    // and only a tilemap has the fields read afterwards.
    LayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), Arg_GetInt32Inline(a, i), nullptr);
    return e != nullptr && e->type == kElementTilemap ? static_cast<LayerElementTilemap*>(e) : nullptr;
}

// False for a tilemap created with a zero or negative size, whose cell pointer is null. Code that
// indexes cells or clamps to width - 1 and height - 1 must test this first.
bool HasCells(const LayerElementTilemap* map) {
    return map->cells != nullptr && map->width > 0 && map->height > 0;
}

// Whether the index bits of the word, under the tilemap's and the global mask, name a tile of the set.
bool InTileset(const LayerElementTilemap* map, const CBackgroundImage& tileset, uint32_t word) {
    // Bits cleared by either mask do not count, so the test judges the index that remains, not the
    // one stored. Both sides are widened to 64 bits, which keeps the comparison free of signed and
    // unsigned mixing. With 16 tiles, index 15 passes and 16 fails.
    return int64_t(word & map->mask & Layer_GetTileMask() & kTileIndexMask) < int64_t(tileset.tileCount);
}

// The depth draw_tile and draw_tilemap draw at.
float TileDrawDepth(CInstance* self) {
    // A forced depth is used as it is, without the clamp. Otherwise the instance's depth is held
    // to -16000..16000, so 20000 draws at 16000; fmax also turns a NaN depth into -16000.
    if (Layer_IsDrawDepthForced()) return Layer_GetForcedDepth();
    return std::fmin(std::fmax(CInstance::DrawDepth(self), -16000.0f), 16000.0f);
}

}  // namespace

// Gives each built-in the same signature, so the bodies can use result, self, argc and a without
// declaring them. The second instance parameter is unnamed because no body uses it.
#define QP_NATIVE(name) void name(RValue& result, [[maybe_unused]] CInstance* self, CInstance*, int argc, [[maybe_unused]] RValue* a)

// ---- tile words

static int32_t FlagBit(int32_t word, uint32_t bit, float flag) {
    // Sets the bit for a flag above 0.5 and clears it otherwise, so exactly 0.5 clears it, and so
    // does NaN. The work is done unsigned and cast back, which leaves the other 31 bits as they
    // were.
    return int32_t(flag > 0.5f ? uint32_t(word) | bit : uint32_t(word) & ~bit);
}

// Zeroes the index bits and keeps the flag bits, so an emptied cell remembers its orientation. The
// result is signed: 0x80000005 becomes 0x80000000, returned as -2147483648.
QP_NATIVE(F_TileSetEmpty) {
    if (Begin(result, -1, argc, 1, "tile_set_empty() - wrong number of arguments")) {
        RValue_FromReal(result, int32_t(uint32_t(Arg_GetInt32(a, 0)) & ~kTileIndexMask));
    }
}
// The old index is cleared before the new one is ORed in. Without that, replacing index 5 with 2
// would give 7.
QP_NATIVE(F_TileSetIndex) {
    if (Begin(result, -1, argc, 2, "tile_set_index() - wrong number of arguments")) {
        // The index is not masked: one outside 0..0x7FFFF reaches the flag bits.
        const uint32_t word = uint32_t(Arg_GetInt32(a, 0)) & ~kTileIndexMask;
        RValue_FromReal(result, int32_t(word | uint32_t(Arg_GetInt32(a, 1))));
    }
}
QP_NATIVE(F_TileSetMirror) {
    if (Begin(result, -1, argc, 2, "tile_set_mirror() - wrong number of arguments")) {
        RValue_FromReal(result, FlagBit(Arg_GetInt32(a, 0), kTileMirrorBit, Arg_GetFloat(a, 1)));
    }
}
QP_NATIVE(F_TileSetFlip) {
    if (Begin(result, -1, argc, 2, "tile_set_flip() - wrong number of arguments")) {
        RValue_FromReal(result, FlagBit(Arg_GetInt32(a, 0), kTileFlipBit, Arg_GetFloat(a, 1)));
    }
}
QP_NATIVE(F_TileSetRotate) {
    if (Begin(result, -1, argc, 2, "tile_set_rotate() - wrong number of arguments")) {
        RValue_FromReal(result, FlagBit(Arg_GetInt32(a, 0), kTileRotateBit, Arg_GetFloat(a, 1)));
    }
}
// Only the index bits decide: a word that still carries mirror, flip or rotate bits is empty when
// its index is 0.
QP_NATIVE(F_TileGetEmpty) {
    if (Begin(result, -1, argc, 1, "tilemap_tile_get_empty() - wrong number of arguments")) {
        RValue_FromReal(result, (uint32_t(Arg_GetInt32(a, 0)) & kTileIndexMask) == 0 ? 1 : 0);
    }
}
// The flag bits are stripped, so the result lies in 0..0x7FFFF even for a negative word.
QP_NATIVE(F_TileGetIndex) {
    if (Begin(result, -1, argc, 1, "tilemap_tile_get_index() - wrong number of arguments")) {
        RValue_FromReal(result, uint32_t(Arg_GetInt32(a, 0)) & kTileIndexMask);
    }
}
QP_NATIVE(F_TileGetMirror) {
    if (Begin(result, -1, argc, 1, "tilemap_tile_get_mirror() - wrong number of arguments")) {
        RValue_FromReal(result, (uint32_t(Arg_GetInt32(a, 0)) & kTileMirrorBit) != 0 ? 1 : 0);
    }
}
QP_NATIVE(F_TileGetFlip) {
    if (Begin(result, -1, argc, 1, "tilemap_tile_get_flip() - wrong number of arguments")) {
        RValue_FromReal(result, (uint32_t(Arg_GetInt32(a, 0)) & kTileFlipBit) != 0 ? 1 : 0);
    }
}
QP_NATIVE(F_TileGetRotate) {
    if (Begin(result, -1, argc, 1, "tilemap_tile_get_rotate() - wrong number of arguments")) {
        RValue_FromReal(result, (uint32_t(Arg_GetInt32(a, 0)) & kTileRotateBit) != 0 ? 1 : 0);
    }
}

// ---- tilemap elements on layers

QP_NATIVE(F_LayerTilemapCreate) {
    // All checks come before the element is made, so no failure path has one to release. An
    // unknown layer raises an error, while an oversized map only writes to the console; both leave
    // -1.
    if (!Begin(result, -1, argc, 6, "layer_tilemap_create() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerArg(room, a, 0);
    if (layer == nullptr) {
        Error_Raise("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    const float x = Arg_GetFloat(a, 1), y = Arg_GetFloat(a, 2);
    const int32_t tileset = Arg_GetInt32(a, 3);
    // A negative size gives a tilemap without cells.
    const int32_t width = std::max(Arg_GetInt32(a, 4), 0), height = std::max(Arg_GetInt32(a, 5), 0);
    // Multiplied in 64 bits so that the limit test sees the true product: 65536 by 65536 is
    // 4294967296, which does not fit in 32 bits.
    const int64_t cells = int64_t(width) * int64_t(height);
    if (cells > kTilemapMaxCells) {
        DebugConsole().Output("layer_tilemap_create() - tilemap of %d by %d cells is too large\n", width, height);
        return;
    }
    auto* map = static_cast<LayerElementTilemap*>(Layer_NewElement(kElementTilemap));
    map->tileSet = tileset;
    map->x = x;
    map->y = y;
    map->width = width;
    map->height = height;
    map->animationTime = 0.0f;
    // Passes every bit of a cell word except the top one, so the whole tile index takes part until
    // a script sets another mask.
    map->mask = 0x7FFFFFFF;
    // The trailing parentheses zero the array, so each cell starts with index 0, the value
    // tilemap_tile_get_empty reports as empty. A zero area gets a null pointer instead, which
    // HasCells later detects.
    map->cells = cells > 0 ? new uint32_t[size_t(cells)]() : nullptr;
    map->cellsOwned = true;
    // The new element's id replaces the preset -1. The last argument is true only when the target
    // room is also the current room.
    RValue_FromReal(result, Layer_AddElement(room, layer, map, room == Room_Current()));
}
QP_NATIVE(F_LayerTilemapDestroy) {
    if (Begin(result, -1, argc, 1, "layer_tilemap_destroy() - wrong number of arguments")) {
        // What the removal returns is not passed on, so the script gets -1 whether or not an
        // element went away.
        Layer_RemoveElement(Layer_GetTargetRoom(), Arg_GetInt32(a, 0), true, false);
    }
}
QP_NATIVE(F_LayerTilemapExists) {
    if (!Begin(result, 0, argc, 2, "layer_tilemap_exists() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    CRoomLayer* layer = LayerArg(room, a, 0);
    if (layer == nullptr) {
        DebugConsole().Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    const int32_t id = Arg_GetInt32(a, 1);
    // Only the given layer is searched, so a tilemap on another layer answers 0. The first element
    // with the id settles it: one of another kind also answers 0.
    for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
        if (e->id != id) continue;
        if (e->type == kElementTilemap) RValue_FromReal(result, 1);
        return;
    }
}
// Finds the tilemap that bears its layer's own name, which is how a layer is matched to its
// tilemap here. Returns -1 when the layer is missing or unnamed, or when nothing on it matches.
double Layer_TilemapGetId(const RValue& layerArg) {
    CRoom* room = Layer_GetTargetRoom();
    // The helper expects an argument array, so the single value is passed as an array of one, read
    // at index 0.
    CRoomLayer* layer = LayerArg(room, const_cast<RValue*>(&layerArg), 0);
    if (layer == nullptr) {
        DebugConsole().Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return -1;
    }
    if (layer->name == nullptr) return -1;
    for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) {
        // Names are compared without regard to case. The first match ends the search, so an
        // element of another kind that shares the name gives -1 even if a tilemap with that name
        // follows it.
        if (e->name == nullptr || strcasecmp(e->name, layer->name) != 0) continue;
        return e->type == kElementTilemap ? double(e->id) : -1;
    }
    return -1;
}
QP_NATIVE(F_LayerTilemapGetId) {
    if (!Begin(result, -1, argc, 1, "layer_tilemap_get_id() - wrong number of arguments")) return;
    RValue_FromReal(result, Layer_TilemapGetId(a[0]));
}

// ---- tilemap properties

QP_NATIVE(F_TilemapTileset) {
    if (!Begin(result, -1, argc, 2, "tilemap_tileset() - wrong number of arguments")) return;
    // The index is stored without a lookup, and the cells stay as they are. A tile set that does
    // not exist shows up later, when a function such as tilemap_get_tile_width asks for it. The
    // result is -1 on success too, as with the x and y setters below.
    if (LayerElementTilemap* map = FindTilemap(a, 0)) map->tileSet = Arg_GetInt32(a, 1);
}
QP_NATIVE(F_TilemapX) {
    if (!Begin(result, -1, argc, 2, "tilemap_x() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) map->x = Arg_GetFloat(a, 1);
}
QP_NATIVE(F_TilemapY) {
    if (!Begin(result, -1, argc, 2, "tilemap_y() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) map->y = Arg_GetFloat(a, 1);
}
QP_NATIVE(F_TilemapGetTileset) {
    if (!Begin(result, -1, argc, 1, "tilemap_get_tileset() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) RValue_FromReal(result, map->tileSet);
}
QP_NATIVE(F_TilemapGetX) {
    if (!Begin(result, -1, argc, 1, "tilemap_get_x() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) RValue_FromReal(result, map->x);
}
QP_NATIVE(F_TilemapGetY) {
    if (!Begin(result, -1, argc, 1, "tilemap_get_y() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) RValue_FromReal(result, map->y);
}
QP_NATIVE(F_TilemapGetWidth) {
    if (!Begin(result, -1, argc, 1, "tilemap_get_width() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) RValue_FromReal(result, map->width);
}
QP_NATIVE(F_TilemapGetHeight) {
    if (!Begin(result, -1, argc, 1, "tilemap_get_height() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) RValue_FromReal(result, map->height);
}
QP_NATIVE(F_TilemapSetWidth) {
    if (!Begin(result, -1, argc, 2, "tilemap_set_width() - wrong number of arguments")) return;
    // The current height is passed back in, so only the width changes; tilemap_set_height does the
    // reverse.
    if (LayerElementTilemap* map = FindTilemap(a, 0)) Tilemap_Resize(map, Arg_GetInt32(a, 1), map->height);
}
QP_NATIVE(F_TilemapSetHeight) {
    if (!Begin(result, -1, argc, 2, "tilemap_set_height() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) Tilemap_Resize(map, map->width, Arg_GetInt32(a, 1));
}

// Shared body of the two tile size getters; height picks which dimension is returned. An unknown
// tilemap quietly gives -1, but a tilemap whose tile set cannot be found raises an error.
static void TileSize(RValue& result, int argc, RValue* a, const char* name, bool height) {
    // The longest message, for tilemap_get_tile_height, takes 53 characters and a terminator. A
    // longer name would be cut off by snprintf rather than overrun the buffer.
    char error[96];
    std::snprintf(error, sizeof(error), "%s() - wrong number of arguments", name);
    if (!Begin(result, -1, argc, 1, error)) return;
    LayerElementTilemap* map = FindTilemap(a, 0);
    if (map == nullptr) return;
    const CBackgroundImage* tileset = Background_Get(map->tileSet);
    if (tileset == nullptr) {
        Error_Raise("%s() - could not find tileset for this map", name);
        return;
    }
    RValue_FromReal(result, height ? tileset->tileHeight : tileset->tileWidth);
}
QP_NATIVE(F_TilemapGetTileWidth) { TileSize(result, argc, a, "tilemap_get_tile_width", false); }
QP_NATIVE(F_TilemapGetTileHeight) { TileSize(result, argc, a, "tilemap_get_tile_height", true); }

QP_NATIVE(F_TilemapGetFrame) {
    if (!Begin(result, -1, argc, 1, "tilemap_get_frame() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) {
        // The stored time is returned unrounded, and it is 0 for a newly created tilemap.
        RValue_FromReal(result, map->animationTime);
    } else {
        DebugConsole().Output("tilemap_get_frame() - couldn't find specified tilemap\n");
    }
}
QP_NATIVE(F_TilemapSetMask) {
    if (!Begin(result, -1, argc, 2, "tilemap_set_mask() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) {
        // Stored cells are not changed. The mask takes part when a new word is checked against the
        // tile set, while tilemap_get applies no mask of its own.
        map->mask = Arg_GetUInt32(a, 1);
    } else {
        DebugConsole().Output("tilemap_set_mask() - couldn't find specified tilemap\n");
    }
}
QP_NATIVE(F_TilemapGetMask) {
    if (!Begin(result, -1, argc, 1, "tilemap_get_mask() - wrong number of arguments")) return;
    if (LayerElementTilemap* map = FindTilemap(a, 0)) Unsigned(result, map->mask);
}
QP_NATIVE(F_TilemapSetGlobalMask) {
    if (Begin(result, -1, argc, 1, "tilemap_set_global_mask() - wrong number of arguments")) {
        // This one mask applies to all tilemaps, combined by AND with each tilemap's own mask when
        // an index is checked. A bit therefore counts only when both masks have it set.
        Layer_SetTileMask(Arg_GetUInt32(a, 0));
    }
}
QP_NATIVE(F_TilemapGetGlobalMask) {
    if (Begin(result, -1, argc, 0, "tilemap_get_global_mask() - wrong number of arguments")) {
        Unsigned(result, Layer_GetTileMask());
    }
}

// ---- cells

QP_NATIVE(F_TilemapClear) {
    if (!Begin(result, -1, argc, 2, "tilemap_clear() - wrong number of arguments")) return;
    LayerElementTilemap* map = FindTilemap(a, 0);
    if (map == nullptr || map->layer == nullptr) return;
    if (!HasCells(map)) {
        Error_Raise("tilemap_clear() - tilemap element corrupted");
        return;
    }
    // The word goes into every cell as given, without the tile set check that tilemap_set makes.
    const uint32_t word = uint32_t(Arg_GetInt32(a, 1));
    for (int32_t row = 0; row < map->height; ++row) {
        for (int32_t column = 0; column < map->width; ++column) map->SetCell(column, row, word);
    }
}
QP_NATIVE(F_TilemapGet) {
    if (!Begin(result, -1, argc, 3, "tilemap_get() - wrong number of arguments")) return;
    LayerElementTilemap* map = FindTilemap(a, 0);
    if (map == nullptr) {
        DebugConsole().Output("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (!HasCells(map)) {
        Error_Raise("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t column = Arg_GetInt32(a, 1), row = Arg_GetInt32(a, 2);
    // Outside positions return the preset -1 without a message. A script can tell this from a
    // stored word, since 0xFFFFFFFF reads as 4294967295.
    if (column < 0 || column >= map->width || row < 0 || row >= map->height) return;
    Unsigned(result, map->Cell(column, row));
}
QP_NATIVE(F_TilemapSet) {
    // Success is reported as a boolean: false is set first and turns true only after the cell is
    // written. Begin is not used because it presets a real number.
    RValue_FromBool(result, 0);
    if (argc != 4) {
        Error_Raise("tilemap_set() - wrong number of arguments\n");
        return;
    }
    LayerElementTilemap* map = FindTilemap(a, 0);
    if (map == nullptr) {
        DebugConsole().Output("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    if (!HasCells(map)) {
        // A tilemap without cells only gets a console message here, where tilemap_get raises an
        // error for the same state.
        DebugConsole().Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    // The word is argument 1 and the position is arguments 2 and 3, while tilemap_get takes its
    // position from 1 and 2.
    const int32_t column = Arg_GetInt32(a, 2), row = Arg_GetInt32(a, 3);
    if (column < 0 || column >= map->width || row < 0 || row >= map->height) return;
    const uint32_t word = uint32_t(Arg_GetInt32(a, 1));
    const CBackgroundImage* tileset = Background_Get(map->tileSet);
    // The check runs only if the tile set exists; without one, any word is stored. The masks
    // affect the check alone, and the word is stored whole: with 16 tiles and a mask of 0xF, word
    // 16 is checked as 0, passes, and is stored as 16.
    if (tileset != nullptr && !InTileset(map, *tileset, word)) {
        DebugConsole().Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    map->SetCell(column, row, word);
    RValue_FromBool(result, 1);
}

// The messages of one of the pixel built-ins.
namespace {
struct PixelNames {
    // Goes to the console, so the script carries on, whereas the other two texts are raised as
    // errors.
    const char* missing;
    // Also raised for a tilemap created with no cells, since HasCells cannot tell the two apart.
    const char* corrupted;
    const char* noTileset;
};
}  // namespace

// The tilemap a[0] and its tile set, or null after a failure was reported with the built-in's own
// messages.
static LayerElementTilemap* PixelMap(RValue* a, const PixelNames& names, const CBackgroundImage** tileset) {
    LayerElementTilemap* map = FindTilemap(a, 0);
    // A tilemap that is not on a layer counts as missing, because the callers dereference
    // map->layer to place the point.
    if (map == nullptr || map->layer == nullptr) {
        DebugConsole().Output("%s", names.missing);
        return nullptr;
    }
    if (!HasCells(map)) {
        Error_Raise("%s", names.corrupted);
        return nullptr;
    }
    *tileset = Background_Get(map->tileSet);
    // A non-null return therefore guarantees a tile set too, so callers use its tile sizes without
    // another test.
    if (*tileset == nullptr) {
        Error_Raise("%s", names.noTileset);
        return nullptr;
    }
    return map;
}

// The cell under the room point (a[first], a[first + 1]) of the tilemap a[0], all in single
// precision. 1 inside, 0 outside, -1 after a failure was reported.
static int CellAtPixel(RValue* a, int first, const PixelNames& names, LayerElementTilemap** out,
                const CBackgroundImage** tileset, int64_t* column, int64_t* row) {
    // first is 1 for the functions that read and 2 for tilemap_set_at_pixel, whose argument 1 is
    // the tile word. The callers continue only on 1, so a point outside and a reported failure
    // both leave their preset result.
    LayerElementTilemap* map = PixelMap(a, names, tileset);
    if (map == nullptr) return -1;
    *out = map;
    return Tilemap_CellAtPoint(*map, *map->layer, (*tileset)->tileWidth, (*tileset)->tileHeight,
                               Arg_GetFloatInline(a, first), Arg_GetFloatInline(a, first + 1), column, row)
               ? 1
               : 0;
}

// The cell index for reading or writing: the column and row clamped into the tilemap.
static void ClampCell(const LayerElementTilemap* map, int64_t* column, int64_t* row) {
    *column = std::clamp<int64_t>(*column, 0, map->width - 1);
    *row = std::clamp<int64_t>(*row, 0, map->height - 1);
}

// Kept at file scope because the built-in and Tilemap_GetAtPixel both report with these texts.
static const PixelNames kGetAtPixelNames{"tilemap_get_at_pixel() - couldn't find specified tilemap\n",
                                         "tilemap_get_at_pixel() - tilemap element corrupted",
                                         "tilemap_get_at_pixel() - could not find tileset for this map"};

QP_NATIVE(F_TilemapGetAtPixel) {
    if (!Begin(result, -1, argc, 3, "tilemap_get_at_pixel() - wrong number of arguments")) return;
    LayerElementTilemap* map = nullptr;
    const CBackgroundImage* tileset = nullptr;
    int64_t column = 0, row = 0;
    if (CellAtPixel(a, 1, kGetAtPixelNames, &map, &tileset, &column, &row) != 1) return;
    // Clamping comes before the narrowing to 32 bits and the cell access, so neither can leave the
    // map: with 10 columns, column 10 becomes 9. The upper bounds are never below 0, because
    // PixelMap has already refused a map without cells.
    ClampCell(map, &column, &row);
    Unsigned(result, map->Cell(int32_t(column), int32_t(row)));
}
// The same lookup for C++ callers that already hold the point as floats. It goes through PixelMap
// directly, since CellAtPixel reads the point from script arguments, and returns -1 for failures
// and for points outside.
double Tilemap_GetAtPixel(const RValue& tilemap, float x, float y) {
    const CBackgroundImage* tileset = nullptr;
    LayerElementTilemap* map = PixelMap(const_cast<RValue*>(&tilemap), kGetAtPixelNames, &tileset);
    if (map == nullptr) return -1;
    int64_t column = 0, row = 0;
    if (!Tilemap_CellAtPoint(*map, *map->layer, tileset->tileWidth, tileset->tileHeight, x, y, &column, &row))
        return -1;
    ClampCell(map, &column, &row);
    return double(map->Cell(int32_t(column), int32_t(row)));
}
QP_NATIVE(F_TilemapSetAtPixel) {
    RValue_FromBool(result, 0);
    if (argc != 4) {
        Error_Raise("tilemap_set_at_pixel() - wrong number of arguments");
        return;
    }
    static const PixelNames names{"tilemap_set_at_pixel() - couldn't find specified tilemap\n",
                                  "tilemap_set_at_pixel() - tilemap element corrupted\n",
                                  "tilemap_set_at_pixel() - could not find tileset for this map\n"};
    LayerElementTilemap* map = nullptr;
    const CBackgroundImage* tileset = nullptr;
    int64_t column = 0, row = 0;
    // The cell is found before the word is looked at, so a point outside the map returns false
    // silently, even when the tile index is bad as well.
    if (CellAtPixel(a, 2, names, &map, &tileset, &column, &row) != 1) return;
    ClampCell(map, &column, &row);
    const uint32_t word = uint32_t(Arg_GetInt32(a, 1));
    // This check always runs, because the lookup fails without a tile set; tilemap_set skips it in
    // that case.
    if (!InTileset(map, *tileset, word)) {
        DebugConsole().Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    map->SetCell(int32_t(column), int32_t(row), word);
    RValue_FromBool(result, 1);
}
QP_NATIVE(F_TilemapGetCellXAtPixel) {
    if (!Begin(result, -1, argc, 3, "tilemap_get_cell_x_at_pixel() - wrong number of arguments")) return;
    static const PixelNames names{"tilemap_get_cell_x_at_pixel() - couldn't find specified tilemap\n",
                                  "tilemap_get_cell_x_at_pixel() - tilemap element corrupted",
                                  "tilemap_get_cell_x_at_pixel() - could not find tileset for this map"};
    LayerElementTilemap* map = nullptr;
    const CBackgroundImage* tileset = nullptr;
    int64_t column = 0, row = 0;
    // No cell is read, so the column is returned as the lookup computed it, without ClampCell. A
    // point outside the map leaves -1.
    if (CellAtPixel(a, 1, names, &map, &tileset, &column, &row) == 1) RValue_FromReal(result, double(column));
}
QP_NATIVE(F_TilemapGetCellYAtPixel) {
    if (!Begin(result, -1, argc, 3, "tilemap_get_cell_y_at_pixel() - wrong number of arguments")) return;
    static const PixelNames names{"tilemap_get_cell_y_at_pixel() - couldn't find specified tilemap\n",
                                  "tilemap_get_cell_y_at_pixel() - tilemap element corrupted",
                                  "tilemap_get_cell_y_at_pixel() - could not find tileset for this map"};
    LayerElementTilemap* map = nullptr;
    const CBackgroundImage* tileset = nullptr;
    int64_t column = 0, row = 0;
    // The row counterpart of tilemap_get_cell_x_at_pixel, with the same lookup and the same -1 for
    // a point outside.
    if (CellAtPixel(a, 1, names, &map, &tileset, &column, &row) == 1) RValue_FromReal(result, double(row));
}

// ---- drawing

QP_NATIVE(F_DrawTile) {
    if (!Begin(result, -1, argc, 5, "draw_tile() - wrong number of arguments")) return;
    // The first argument is a tile set index, not a tilemap id, so no element or layer is needed.
    const int32_t index = Arg_GetInt32(a, 0);
    const CBackgroundImage* tileset = Background_Get(index);
    if (tileset == nullptr) {
        DebugConsole().Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = uint32_t(Arg_GetInt32(a, 1));
    // Only the index bits are compared, so flag bits cannot make a word look out of range. Neither
    // the global mask nor a tilemap's mask is applied here, unlike in InTileset.
    if (int64_t(word & kTileIndexMask) >= int64_t(tileset->tileCount)) {
        DebugConsole().Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const int32_t frame = Arg_GetInt32(a, 2);
    Tilemap_DrawTileWith(*tileset, word, frame, Arg_GetFloat(a, 3), Arg_GetFloat(a, 4), TileDrawDepth(self));
}
QP_NATIVE(F_DrawTilemap) {
    if (!Begin(result, -1, argc, 3, "draw_tilemap() - wrong number of arguments")) return;
    LayerElementTilemap* map = FindTilemap(a, 0);
    if (map == nullptr) {
        DebugConsole().Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (!HasCells(map)) {
        Error_Raise("draw_tilemap() - tilemap element corrupted");
        return;
    }
    // The currently visible area is copied field by field into the bounds type that tilemap
    // drawing takes.
    const VisibleBounds v = GR_D3D_GetVisibleBounds();
    // Null is passed in the layer's place. The position comes from the script's arguments and the
    // depth from the calling instance or the forced depth.
    Tilemap_Draw(ViewBounds{v.left, v.top, v.right, v.bottom}, nullptr, *map, Arg_GetFloat(a, 1),
                 Arg_GetFloat(a, 2), TileDrawDepth(self));
}

#undef QP_NATIVE
