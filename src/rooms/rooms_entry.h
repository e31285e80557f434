// Entry points of the rooms subsystem that the runner's start-up, chunk walk and shutdown call: the
// background table with its chunk loader, cameras and layers. The room table, its chunk loader
// and the saved room state are room.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"

// Backgrounds (tile set images; backgrounds.cpp): the table emptied before a data file is read, the
// BGND chunk loader (false, with the message on the error console, for a malformed chunk), textures
// once the device is up, and shutdown.
class CBackgroundImage;
void Background_ClearAll();
bool Background_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
void Background_InitTextures();
void Background_Free();
// The background at an index, null outside the table or for an index without one.
CBackgroundImage* Background_Get(int32_t index);
int32_t Background_Count();
// The first index with exactly that name (case matters; -1 none), existence and name ("<undefined>").
int32_t Background_FindByName(const char* name);
bool Background_Exists(int32_t index);
const char* Background_GetName(int32_t index);

// The camera list reset and the default camera recorded (new-format games only).
void Camera_ResetList();
// The layer manager reset (new-format games only).
void Layer_ResetManager();
// The two lists of instances with pending depth changes emptied (start-up).
void Layer_ClearPendingDepthLists();

// Built-in groups: cameras and views (registered at start-up, before the others), layers ("Tamber..").
void Camera_RegisterFunctions();
void Layer_RegisterFunctions();
