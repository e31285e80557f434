// Tile word, tilemap element and tile drawing built-ins: tile_set_* and tile_get_* build and read tile
// words, layer_tilemap_* create and find tilemap elements, tilemap_* read and write their properties
// and cells (by cell or by room pixel), draw_tile and draw_tilemap draw. The layer registration binds
// its tilemap names to these natives.
#pragma once

#include <cstdint>

#include "core/builtin_list.h"

// Every tilemap native with its script name and argument count.
const BuiltinListEntry* Tilemap_Builtins(int* count);
