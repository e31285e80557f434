// What sprite fonts need of sprites (frame sizes, visible columns, frame drawing), handed to the
// font code below through Font_SetSpriteServices at start-up.
#pragma once

#include "draw/font.h"

FontSpriteServices SpriteFont_Services();
