// What the sequence games of these tests share: a room whose asset layer "Seq" holds an element of
// sequence 0 beside an instance layer "Things" with the controller, and the application surface read
// back after a draw.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/base/memory_manager.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"

// A room of the size at 60 steps a second: the controller object on "Things" at (0, 0) and an
// element of sequence 0 on the asset layer "Seq" (depth 100).
inline gamedata::RoomSourceRecord SequenceElementRoom(int width, int height, const std::string& controller) {
    gamedata::RoomSourceRecord room;
    room.width = width;
    room.height = height;
    room.speed = 60;
    room.dataLevel = 3;
    gamedata::RoomLayerRecord things, seq;
    things.name = "Things";
    things.id = 1;
    seq.name = "Seq";
    seq.id = 2;
    seq.kind = 3;
    seq.depth = 100;
    gamedata::RoomLayerAsset element;
    element.name = "seq_element";
    element.index = 0;
    seq.sequences = {element};
    room.layers = {things, seq};
    room.instances = {Place(controller, 0, 0, "Things")};
    return room;
}

// The application surface's top-left width x height pixels (empty when it cannot be read).
inline std::vector<uint32_t> ReadApplicationSurface(int width, int height) {
    GRTexture* surface = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(ApplicationSurface_Id()));
    uint8_t* bytes = GRTexture::ReadPixels(surface, 0, 0, width, height);
    std::vector<uint32_t> pixels;
    if (bytes != nullptr) {
        pixels.resize(size_t(width) * size_t(height));
        std::memcpy(pixels.data(), bytes, pixels.size() * 4);
        MemoryManager_Deallocate(bytes);
    }
    return pixels;
}
