// The families of the "Resource.." group that live in their own files; Resource_RegisterFunctions
// calls them where the group's order puts them.
#pragma once

// The sprite built-ins (sprite_set_speed, sprite_get_speed_type and sprite_get_speed only in game
// data of major version 2 and later).
void ResourceSprite_Register(bool format2);
// The font built-ins.
void ResourceFont_Register();
// The asset tag built-ins.
void Tag_Register();
