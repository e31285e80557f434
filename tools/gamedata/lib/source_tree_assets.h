// The source forms of the game's media and scripts (docs/content.md gives every key):
//
//   <root>/sprites/NAME.json   PNG frames, origin, playback speed, collision mask
//   <root>/tilesets/NAME.json  a PNG cut into a grid of tiles (tile 0 is empty), written as BGND
//   <root>/fonts/NAME.json     a face file rendered with FreeType at a size
//   <root>/sounds/NAME.json    a WAV file, kept as it is or Ogg-encoded, in an audio group
//   <root>/shaders/NAME.json   a GLSL vertex and fragment file
//   <root>/scripts/NAME.json   a script bound to a compiled code entry ("cvx_Script_NAME")
//
// Everything is read and checked when the tree is read (images decoded, masks made, fonts rendered,
// sounds encoded), so that every problem names its file and key; writing only lays the chunks out.
#pragma once

#include <string>

#include "source_tree.h"

namespace gamedata {

// Reads the six folders when present.
bool SourceTree_ReadAssets(const std::string& root, SourceTree* tree, std::string* error);

// Parses one file's text (fileName names it in errors, folder is the folder its files lie in).
bool SourceTree_ParseSprite(std::string_view text, const std::string& fileName, const std::string& folder,
                            const std::string& name, SourceTree* tree, std::string* error);
bool SourceTree_ParseTileset(std::string_view text, const std::string& fileName, const std::string& folder,
                             const std::string& name, SourceTree* tree, std::string* error);
bool SourceTree_ParseFont(std::string_view text, const std::string& fileName, const std::string& folder,
                          const std::string& name, SourceTree* tree, std::string* error);
bool SourceTree_ParseSound(std::string_view text, const std::string& fileName, const std::string& folder,
                           const std::string& name, SourceTree* tree, std::string* error);
bool SourceTree_ParseShader(std::string_view text, const std::string& fileName, const std::string& folder,
                            const std::string& name, SourceTree* tree, std::string* error);
bool SourceTree_ParseScript(std::string_view text, const std::string& fileName, const std::string& name,
                            SourceTree* tree, std::string* error);

// Writes TXTR, TPAG, SPRT, FONT, BGND; SOND, AUDO, AGRP (and the audio group and streamed files into
// sideDirectory); SHDR; SCPT, GLOB and CVEN, each only when the tree has assets of that kind.
bool SourceTree_WriteAssets(const SourceTree& tree, GameDataBuilder& builder, const std::string& sideDirectory,
                            std::string* error);

// A WAV file's PCM samples as signed 16-bit little-endian (8-bit samples widened); false with the
// problem named when it is no PCM WAV of 1 or 2 channels, 8 or 16 bits.
bool Wav_ReadPcm16(const std::vector<uint8_t>& file, std::vector<uint8_t>* pcm16, int* channels, int* rate,
                   std::string* error);

}  // namespace gamedata
