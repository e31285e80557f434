// What the frame needs from the graphics device code each frame.
//
// These parts are not built yet; these are their entry points, placed where their code will go.
#pragma once

// Texture groups work: steps the texture load manager (TextureLoadManager::Update).
void TextureLoadManager_Update();
// Effects work: runs the step of every layer effect.
void EffectLayers_Step();

