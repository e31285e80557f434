// Entry points of the rooms subsystem that the runner's start-up, chunk walk and shutdown call:
// the room and background tables with their chunk loaders, the room order, cameras and layers.
//
// The rooms subsystem is not built yet; each routine is placed where its code will go and does
// nothing until it arrives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/game_data_container.h"
#include "runner/game_data_records.h"

// Rooms: the table emptied before a data file is read, the ROOM chunk loader (false with *error
// naming the chunk and offset on malformed input), freed at shutdown.
void Room_Init();
bool Room_LoadChunk(const GameDataImage& image, const DataChunk& chunk, const GameDataHeader& header,
                    std::string* error);
void Room_FreeAll();
// The room order of the header.
void Room_SetOrder(const std::vector<uint32_t>& order);

// Backgrounds (tileset images): table, BGND chunk loader, textures after the device is up, shutdown.
void Background_Init();
bool Background_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
void Background_InitTextures();
void Background_FreeAll();

// The camera list reset and the default camera recorded (new-format games only).
void Camera_ResetList();
// The layer manager reset (new-format games only).
void Layer_ResetManager();
// The two lists of instances with pending depth changes emptied (start-up).
void Layer_ClearPendingDepthLists();

// Built-in groups: cameras and views (registered at start-up, before the others), layers ("Tamber..").
void Camera_RegisterFunctions();
void Layer_RegisterFunctions();
