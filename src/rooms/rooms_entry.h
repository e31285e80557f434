// Entry points of the rooms subsystem that the runner's start-up, chunk walk and shutdown call:
// the room and background tables with their chunk loaders, the room order, cameras and layers.
//
// The rooms subsystem is not built yet; each routine is placed where its code will go and does
// nothing until it arrives.
#pragma once

#include <cstdint>

// Rooms: the table emptied before a data file is read, the ROOM chunk loader, freed at shutdown.
void Room_Init();
bool Room_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
void Room_FreeAll();
// Reads the room order of the header (its count lies at GameHeader_RoomOrderOffset).
void RoomOrder_Load(const uint32_t* rooms, uint32_t count);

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
