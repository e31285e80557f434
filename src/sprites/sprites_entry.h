// Entry points of the sprites subsystem that the runner's start-up, chunk walk and shutdown call.
// The subsystem is not built yet; each routine is placed where its code will go and does nothing
// until it arrives (no sprites, no skeletal-animation errors).
#pragma once

#include <cstdint>
#include <string>

void Sprite_Init();
bool Sprite_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
void Sprite_InitTextures();
void Sprite_FreeAll();
// The skeletal-animation layer's error count and its last error text.
int Skeleton_ErrorCount();
std::string Skeleton_LastError();
