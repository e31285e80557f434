/*
 * Implements the script calls for single tiles on layers and the queries on tile sets. The tile
 * calls preset a result, check the argument count and look the tile up by element id; two
 * templates, given a pointer to the field, do most of the setting and getting, and fields that
 * need a conversion of their own have separate functions. The tile set calls work on background
 * images instead, and leave the result as they found it when the image is missing. The largest of
 * them builds a struct describing the set, with a nested struct of its animated tiles.
 */
#include "rooms/layer_tile_builtins.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "gfx/texture_page_entry.h"
#include "rooms/backgrounds.h"
#include "rooms/layer_builtin_args.h"
#include "rooms/layer_operations.h"
#include "rooms/layers.h"
#include "rooms/rooms_entry.h"

namespace {

using Tile = LayerElementTile;

void Real(RValue& result, double value) {
    RValue_FromReal(result, value);
}

// The count check. Most members name themselves in double quotes; create, destroy and the region
// pair do not.
bool Count(int argc, int want, const char* name, bool quoted) {
    if (argc == want) return true;
    if (quoted) {
        Error_Raise("\"%s\"() - wrong number of arguments", name);
    } else {
        Error_Raise("%s() - wrong number of arguments", name);
    }
    return false;
}

// The cast relies on the lookup being asked for the tile kind; null means the argument names no
// tile.
Tile* TileArg(const RValue* args, int i) {
    return static_cast<Tile*>(Layer_ArgElement(args, i, kElementTile));
}

// A setter: (element, value); only a tile element takes the value. The result is -1.
template <auto Field>
void SetField(RValue& result, int argc, RValue* args, const char* name) {
    Real(result, -1);
    if (!Count(argc, 2, name, true)) return;
    // Without a tile the function ends before the value argument is read, and nothing is reported.
    Tile* tile = TileArg(args, 0);
    if (tile == nullptr) return;
    // Has to be a reference: the assignment below must land in the tile, and the field's type
    // picks the conversion.
    auto& field = tile->*Field;
    using T = std::remove_reference_t<decltype(field)>;
    // Decided at compile time for each field: floats take the float conversion, everything else
    // the 32-bit integer one. A new field of some other type would silently go through the integer
    // branch.
    if constexpr (std::is_same_v<T, float>) {
        field = Arg_GetFloat(args, 1);
    } else {
        field = Arg_GetInt32(args, 1);
    }
}

// A getter: -1, then after the count check the member's default, replaced by the field of a tile.
template <auto Field>
void GetField(RValue& result, int argc, RValue* args, const char* name, double missing) {
    Real(result, -1);
    if (!Count(argc, 1, name, true)) return;
    // Two presets in turn: -1 is left only by a wrong count, while the getter's own default
    // answers for an element that is missing or not a tile.
    Real(result, missing);
    if (const Tile* tile = TileArg(args, 0)) Real(result, static_cast<double>(tile->*Field));
}

// The tile set the argument names, or the script error.
const CBackgroundImage* TilesetArg(const RValue* args, int i) {
    const int32_t index = Arg_GetInt32(args, i);
    // Checked first so that a bad index raises the script error; callers then return on null
    // without writing a result.
    if (!Background_Exists(index)) {
        Error_Raise("Trying to get texture from non-existing background.");
        return nullptr;
    }
    return Background_Get(index);
}

}  // namespace

// ---------------------------------------------------------------- creating, testing, destroying

void F_LayerTileCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 8, "layer_tile_create", false)) return;
    CRoom* room = Layer_GetTargetRoom();
    CRoomLayer* layer = Layer_ArgLayer(room, args, 0);
    if (layer == nullptr || room == nullptr) {
        // A missing layer goes to the debug console and the script carries on with -1, whereas a
        // wrong argument count raises an error.
        DebugConsole().Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    // Converted into locals one after another, since C++ leaves the order open when conversions
    // are written as arguments of a single call.
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const int32_t sprite = Arg_GetInt32(args, 3), left = Arg_GetInt32(args, 4), top = Arg_GetInt32(args, 5);
    const int32_t width = Arg_GetInt32(args, 6), height = Arg_GetInt32(args, 7);
    // The new element's id comes from Layer_CreateTileElement and replaces the preset -1.
    Real(result, Layer_CreateTileElement(room, layer, x, y, sprite, left, top, width, height));
}

// Removes the element of that id whatever its kind; a managed layer left empty goes with it.
void F_LayerTileDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1, "layer_tile_destroy", false)) return;
    const int32_t id = Arg_GetInt32(args, 0);
    if (CRoom* room = Layer_GetTargetRoom()) Layer_RemoveElement(room, id, true, false);
}

// (element): any element of that id in the target room; (layer, element): that layer's first element
// of the id, when it is a tile.
void F_LayerTileExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Both forms start from 0, and a wrong argument count leaves it at 0 after raising the error.
    Real(result, 0);
    if (argc == 1) {
        if (Layer_ArgElement(args, 0, 0) != nullptr) Real(result, 1);
    } else if (argc == 2) {
        const CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
        const LayerElement* element = Layer_FindElementOnLayer(layer, Arg_GetInt32(args, 1));
        if (element != nullptr && element->type == kElementTile) Real(result, 1);
    } else {
        Error_Raise("layer_tile_exists() - takes one or two parameters");
    }
}

// ---------------------------------------------------------------- setters

void F_LayerTileChange(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Swaps the sprite index alone; the source rectangle, position and scale stay, so the same
    // region is taken from the new sprite.
    SetField<&Tile::spriteIndex>(result, argc, args, "layer_tile_change");
}
void F_LayerTileX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetField<&Tile::x>(result, argc, args, "layer_tile_x");
}
void F_LayerTileY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetField<&Tile::y>(result, argc, args, "layer_tile_y");
}
void F_LayerTileXScale(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetField<&Tile::xscale>(result, argc, args, "layer_tile_xscale");
}
void F_LayerTileYScale(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetField<&Tile::yscale>(result, argc, args, "layer_tile_yscale");
}
// The colour's 32 bits are kept as given and read back unsigned.
void F_LayerTileBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetField<&Tile::blend>(result, argc, args, "layer_tile_blend");
}
void F_LayerTileAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Stored without clamping, so values outside 0 to 1 are kept and read back as given.
    SetField<&Tile::alpha>(result, argc, args, "layer_tile_alpha");
}

// Any value other than 0 shows the tile (NaN too).
void F_LayerTileVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2, "layer_tile_visible", true)) return;
    // Read as a float rather than through SetField, so a fraction such as 0.5 is compared with 0
    // as it is and shows the tile.
    if (Tile* tile = TileArg(args, 0)) tile->visible = Arg_GetFloat(args, 1) != 0.0f;
}

void F_LayerTileRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 5, "layer_tile_region", false)) return;
    Tile* tile = TileArg(args, 0);
    if (tile == nullptr) return;
    // The four numbers are stored as given, with no check against the sprite's size. Arguments 16,
    // 0, 32, 32 mean left 16, top 0 and a 32 by 32 area, the order in which layer_tile_get_region
    // returns them.
    tile->sourceLeft = Arg_GetInt32(args, 1);
    tile->sourceTop = Arg_GetInt32(args, 2);
    tile->width = Arg_GetInt32(args, 3);
    tile->height = Arg_GetInt32(args, 4);
}

// ---------------------------------------------------------------- getters

void F_LayerTileGetSprite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The last argument is the answer when there is no such tile: -1 here, 0 for the position and
    // alpha getters, and 1 for the scales, which leaves a size multiplied by it unchanged.
    GetField<&Tile::spriteIndex>(result, argc, args, "layer_tile_get_sprite", -1);
}
void F_LayerTileGetX(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField<&Tile::x>(result, argc, args, "layer_tile_get_x", 0);
}
void F_LayerTileGetY(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField<&Tile::y>(result, argc, args, "layer_tile_get_y", 0);
}
void F_LayerTileGetXScale(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField<&Tile::xscale>(result, argc, args, "layer_tile_get_xscale", 1);
}
void F_LayerTileGetYScale(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField<&Tile::yscale>(result, argc, args, "layer_tile_get_yscale", 1);
}
void F_LayerTileGetAlpha(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    GetField<&Tile::alpha>(result, argc, args, "layer_tile_get_alpha", 0);
}

// Kept apart from GetField because the field is signed: the colour 0xFF0000FF is held as
// -16776961, and the step through uint32_t makes it read back as 4278190335.
void F_LayerTileGetBlend(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1, "layer_tile_get_blend", true)) return;
    Real(result, 0);
    if (const Tile* tile = TileArg(args, 0))
        Real(result, static_cast<double>(static_cast<uint32_t>(tile->blend)));
}

void F_LayerTileGetVisible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1, "layer_tile_get_visible", true)) return;
    // A hidden tile and a missing one both give 0; layer_tile_exists tells them apart.
    Real(result, 0);
    if (const Tile* tile = TileArg(args, 0)) Real(result, tile->visible ? 1 : 0);
}

// [left, top, width, height] of a tile; -1 (not an array) for anything else.
void F_LayerTileGetRegion(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1, "layer_tile_get_region", false)) return;
    if (const Tile* tile = TileArg(args, 0)) {
        Array_FromReals(result, {double(tile->sourceLeft), double(tile->sourceTop), double(tile->width),
                                 double(tile->height)});
    }
}

// ---------------------------------------------------------------- tile sets

// A pointer value holding the tile set image's page entry (an entry the engine issued).
void F_TilesetGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (const CBackgroundImage* tileset = TilesetArg(args, 0))
        RValue_FromPointer(result, tileset->GetTexture().entry);
}

void F_TilesetGetUvs(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CBackgroundImage* tileset = TilesetArg(args, 0);
    if (tileset == nullptr) return;
    // The length has to match both what TPE_GetUVs fills in and the count passed to
    // Array_FromReals; changing one means changing all three.
    double uvs[8];
    TPE_GetUVs(tileset->GetTexture().entry, uvs);
    Array_FromReals(result, 8, uvs);
}

// Passes the index straight on without TilesetArg, so this function raises no error of its own for
// a tile set that does not exist.
void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignText(result, Background_GetName(Arg_GetInt32(args, 0)));
}

namespace {

// Enumerable, so a script that lists the struct's names finds these fields; writable and
// configurable, so it may change or delete them.
constexpr uint32_t kStructProperty = PROPERTY_ENUMERABLE | PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE;

// The animated tiles: for each tile whose frame row starts with a non-zero id, the row's ids up to
// its first 0 and never past the frames per tile, listed under the tile's index unless every id is
// the tile itself.
void PutAnimatedTiles(QPObjectBase* frames, const CBackgroundImage& tileset) {
    // Held in 64 bits so that tile * perTile below is computed in 64 bits too: 70000 tiles of
    // 40000 frames would pass the 32-bit limit.
    const int64_t perTile = tileset.framesPerTile;
    if (perTile <= 0) return;
    for (int64_t tile = 0; tile < tileset.tileCount; ++tile) {
        std::vector<double> ids;
        bool animated = false;
        for (int64_t frame = 0; frame < perTile; ++frame) {
            uint32_t id = 0;
            // The table is laid out tile by tile: with 4 frames per tile, tile 5 owns entries 20
            // to 23. A failed read ends the row just as a 0 does.
            if (!tileset.FrameAt(tile * perTile + frame, &id) || id == 0) break;
            ids.push_back(double(id));
            // For tile 5 the row 5, 5, 5 is still, while 5, 6, 7 is animated; one differing id is
            // enough. The ids are collected either way, because the flag may be set late in the
            // row.
            if (int64_t(id) != tile) animated = true;
        }
        // Also drops empty rows, as the flag cannot be set without an id.
        if (!animated) continue;
        RValue row;
        Array_FromReals(row, int32_t(ids.size()), ids.data());
        // The member name is the tile index in decimal, so tile 5 is found under "5".
        QPObjectBase::SetNamedValue(frames, std::to_string(tile).c_str(), row, kStructProperty);
        // The array is now reachable through the struct; keeping this local reference as well
        // would leak one array per animated tile.
        RValue_Release(row);
    }
}

}  // namespace

void F_TilesetGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const CBackgroundImage* tileset = Background_Get(Arg_GetInt32(args, 0));
    // A missing tile set leaves the result untouched, without the error that TilesetArg raises, so
    // this test has to come before the release below.
    if (tileset == nullptr) return;
    // The old value has to go before the new struct is written over it, or whatever it refers to
    // would be leaked.
    RValue_Release(result);
    RValue_FromNewStruct(result);
    JS_MakePlainObject(&result);
    // Borrowed: the result holds the struct, so this pointer stays good as long as the result is
    // not reassigned.
    QPObjectBase* info = result.object;
    const BackgroundTexture texture = tileset->GetTexture();
    // Everything is widened to double, the script's number type. The texture field takes the page
    // entry's texture when there is an entry and the image's own index otherwise. The frame length
    // is stored in microseconds, so 100000 comes out as 100 ms.
    const struct {
        const char* name;
        double value;
    } fields[] = {
        {"width", double(tileset->GetWidth())},
        {"height", double(tileset->GetHeight())},
        {"texture", double(texture.entry != nullptr ? texture.entry->texture : texture.index)},
        {"tile_width", double(tileset->tileWidth)},
        {"tile_height", double(tileset->tileHeight)},
        {"tile_horizontal_separator", double(tileset->tileSeparatorX)},
        {"tile_vertical_separator", double(tileset->tileSeparatorY)},
        {"tile_columns", double(tileset->tileColumns)},
        {"tile_count", double(tileset->tileCount)},
        {"frame_count", double(tileset->framesPerTile)},
        {"frame_length_ms", double(tileset->frameLength) / 1000.0},
    };
    for (const auto& field : fields) QPObjectBase::SetNamedReal(info, field.name, field.value, kStructProperty);
    // Built even when nothing is animated, so scripts can count on the frames member being there,
    // if empty.
    RValue frames;
    RValue_FromNewStruct(frames);
    JS_MakePlainObject(&frames);
    PutAnimatedTiles(frames.object, *tileset);
    QPObjectBase::SetNamedValue(info, "frames", frames, kStructProperty);
    // Drops the local reference after the struct has been stored in info, as PutAnimatedTiles does
    // for its rows.
    RValue_Release(frames);
}
